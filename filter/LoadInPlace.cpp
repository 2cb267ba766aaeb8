#include <string_view>

#include "LineBreaks.h"
#include "LoadRoads.h"
#include "PieceBorders.h"

namespace {

// The bytes that the stream offers in place, cut and searched where they lie: there already, and
// never written.
class PiecesInPlace : public PieceBytes {
  public:
    explicit PiecesInPlace(std::string_view bytes) : start_(bytes.data()) {}

    const char* Start() const override { return start_; }
    Brought Bring(int64_t offset, int64_t size) const override {
        return {start_ + offset, size, start_ + offset, nullptr};
    }

  private:
    const char* start_;
};

}  // namespace

BytesLoaded LoadInPlace(TStream& stream, const BytesInPlace& inPlace, LineCollector& collector,
                        Progress& progress, int64_t pieceBytes, StepObserver* observer) {
    const PiecesLoaded loaded =
        LoadPieces(PiecesInPlace(inPlace.bytes), static_cast<int64_t>(inPlace.bytes.size()),
                   collector, progress, pieceBytes, observer);
    return FinishInPlace(stream, inPlace, loaded, collector, progress);
}

BytesLoaded FinishInPlace(TStream& stream, const BytesInPlace& inPlace, const PiecesLoaded& loaded,
                          LineCollector& collector, Progress& progress) {
    const auto size = static_cast<int64_t>(inPlace.bytes.size());
    if (!progress.Cancellation().Cancelled()) {
        // The last line, when no line break ends it, by the rule of TextReader::LastLine.
        const char* end = inPlace.bytes.data() + size;
        LineViews last;
        SplitLines(std::string_view(loaded.unended, static_cast<size_t>(end - loaded.unended)),
                   [&last](std::string_view line) { last.push_back(line); });
        collector.SearchAndAppend(inPlace.bytes, last);
    }
    BytesLoaded result;
    if (inPlace.owner) result.buffers.push_back(inPlace.owner);
    result.shrank = stream.Remaining() < size;
    return result;
}
