#include "LoadRoads.h"
#include "TextReader.h"

namespace {

// The bytes of the text read into memory of the load's own: each piece, on the core that cuts it,
// into the read buffer for the guessed size, at its offset in the text.
class PiecesReadIntoMemory : public PieceBytes {
  public:
    PiecesReadIntoMemory(const TStream& stream, char* readBuffer)
        : stream_(stream), readBuffer_(readBuffer) {}

    const char* Start() const override { return readBuffer_; }
    Brought Bring(int64_t offset, int64_t size) const override {
        char* at = readBuffer_ + offset;
        return {at, stream_.ReadAt(offset, at, size), at, nullptr};
    }

  private:
    const TStream& stream_;
    char* readBuffer_;
};

// Reads on past the guessed size (a pseudo-file, a file that grows) to the end, a piece at a
// time, and searches the lines as they come.
void LoadPastGuessedSize(TextReader& reader, LineCollector& collector, Progress& progress,
                         int64_t pieceBytes) {
    while (!progress.Cancellation().Cancelled()) {
        const int64_t got = reader.ReadPiece(pieceBytes);
        if (got == 0) break;
        progress.Advance(got);
        collector.SearchAndAppend(reader.Bytes(), reader.EndedLines());
    }
}

}  // namespace

BytesLoaded LoadByReading(TStream& stream, int64_t guess, LineCollector& collector,
                          memory::Budget& budget, Progress& progress, int64_t pieceBytes,
                          StepObserver* observer) {
    TextReader reader(stream, guess, budget);
    const PiecesLoaded loaded = LoadPieces(PiecesReadIntoMemory(stream, reader.ReadBuffer()), guess,
                                           collector, progress, pieceBytes, observer);
    reader.SetFilled(loaded.filled, loaded.unended);
    if (!loaded.ended) LoadPastGuessedSize(reader, collector, progress, pieceBytes);
    if (!progress.Cancellation().Cancelled()) {
        collector.SearchAndAppend(reader.Bytes(), reader.LastLine());
    }
    // Ended before its size, which has changed since: cut while it was read. A pseudo-file that
    // reports a page and holds less (as sysfs does) still reports that page, and lost nothing.
    return {reader.TakeBuffers(), loaded.ended && stream.Remaining() != guess};
}
