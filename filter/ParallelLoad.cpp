#include "ParallelLoad.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "LineBreaks.h"
#include "Memory.h"
#include "TStringList.h"

namespace {

// Room past the guessed size, so that the end of a stream of exactly that size shows without a
// second buffer.
constexpr int64_t kMargin = 64 << 10;

using LineViews = std::vector<std::string_view>;

// A piece of the text, read, cut and searched by one thread.
struct Piece {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t got = 0;
    // Where the first line that starts inside the piece starts; null when none surely does.
    const char* firstLineStart = nullptr;
    // Where the line that the piece's end leaves unfinished starts.
    const char* tail = nullptr;
    // The lines that start and end inside the piece, and what searching them found.
    LineViews lines;
    RunResults found;
    // The lines that began in earlier pieces and end in this one, and what searching them found.
    LineViews across;
    RunResults acrossFound;
    // The index in the whole text of the first of `across` and of `lines`.
    int32_t acrossFirst = 0;
    int32_t linesFirst = 0;
    // It comes after the end of a text that shrank while it was read: nothing of it counts.
    bool pastTheEnd = false;
};

// Progress counts the bytes of the text; lines whose bytes it counted already bring nothing more.
void CountedAlready(size_t /*lines*/) {}

// Moves the progress of a load in step with the search of a piece's lines: each line decided
// brings its share of the piece's bytes, so that slow lines move it too.
class PieceProgress {
  public:
    PieceProgress(Progress& progress, int64_t bytes, size_t lines)
        : progress_(progress), bytes_(bytes), lines_(lines) {}

    void Decided(size_t lines) {
        const size_t before = decided_.fetch_add(lines, std::memory_order_relaxed);
        progress_.Advance(Share(before + lines) - Share(before));
    }
    // Counts what the search did not: the whole piece when there was none.
    void Finish() { progress_.Advance(bytes_ - Share(decided_.load(std::memory_order_relaxed))); }

  private:
    int64_t Share(size_t lines) const {
        return lines_ == 0 ? 0
                           : bytes_ * static_cast<int64_t>(lines) / static_cast<int64_t>(lines_);
    }

    Progress& progress_;
    const int64_t bytes_;
    const size_t lines_;
    std::atomic<size_t> decided_{0};
};

// The lines in the order of the text, and what searching them found.
class LineCollector {
  public:
    LineCollector(const CompiledPattern* pattern, int64_t room, Progress& progress)
        : pattern_(pattern), merger_(room), progress_(progress) {}

    bool SearchWanted() const { return pattern_ && !merger_.Full(); }
    // Searches `lines`, when a search is wanted; `decided` hears how far it has come.
    RunResults Search(std::span<const std::string_view> lines, const LinesDecided& decided) {
        if (!SearchWanted()) return {};
        return SearchRun(searchers_, *pattern_, lines, true, progress_.CancelFlag(), decided);
    }
    // Appends the next lines of the text and returns the index of the first.
    int32_t Append(std::span<const std::string_view> lines) {
        TStringList::CheckRoomFor(lines_.size() + lines.size());
        const auto first = static_cast<int32_t>(lines_.size());
        lines_.insert(lines_.end(), lines.begin(), lines.end());
        return first;
    }
    // Takes what searching `lines`, from index `first` on, found, in the order of the text.
    void Merge(int32_t first, std::span<const std::string_view> lines, const RunResults& found) {
        if (pattern_) merger_.Take(first, lines, found);
    }
    // Searches lines whose bytes progress has counted already, and appends them.
    void SearchAndAppend(std::span<const std::string_view> lines) {
        const RunResults found = Search(lines, CountedAlready);
        Merge(Append(lines), lines, found);
    }
    // Room for about as many lines, and matching lines, as the first piece predicts for a text
    // of `total` bytes: `sample` bytes holding `linesInSample` lines, `matchesInSample` of them
    // matching. Pages that stay unused take no memory.
    void Expect(int64_t sample, size_t linesInSample, size_t matchesInSample, int64_t total) {
        if (sample <= 0) return;
        const auto predict = [&](size_t inSample) {
            const double predicted = static_cast<double>(inSample) * static_cast<double>(total) /
                                     static_cast<double>(sample) * 1.25;
            return static_cast<size_t>(
                std::min(predicted, static_cast<double>(std::numeric_limits<int32_t>::max())));
        };
        lines_.reserve(predict(linesInSample));
        if (pattern_) merger_.Expect(predict(matchesInSample));
    }

    TStringList::Lines TakeLines() { return std::move(lines_); }
    SearchOutcome Finish() { return std::move(merger_).Finish(false); }

  private:
    const CompiledPattern* pattern_;
    OutcomeMerger merger_;
    Progress& progress_;
    SearcherPool searchers_;
    TStringList::Lines lines_;
};

SearchOutcome Cancelled() {
    SearchOutcome outcome;
    outcome.cancelled = true;
    return outcome;
}

}  // namespace

SearchOutcome LoadAndSearch(TStream& stream, TStringList& into, const CompiledPattern* pattern,
                            int64_t room, Progress& progress, const PieceSizes& sizes) {
    const int64_t guess = std::max<int64_t>(0, stream.Remaining());
    progress.Begin(guess);
    int64_t capacity = guess + kMargin;
    std::shared_ptr<char[]> bytes = memory::AllocateBytes(capacity);
    char* start = bytes.get();
    TStringList::Owners buffers;
    LineCollector collector(pattern, room, progress);
    const char* unended = start;  // where the first line that has not ended yet starts
    int64_t filled = 0;           // how many bytes of `bytes` hold the text
    bool ended = false;           // the stream ended before the guessed size

    // The guessed size, a piece at a time on every core, merged in the order of the text.
    int64_t nextPiece = 0;
    tbb::parallel_pipeline(
        static_cast<size_t>(2 * tbb::info::default_concurrency()),
        tbb::make_filter<void, std::shared_ptr<Piece>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> std::shared_ptr<Piece> {
                if (nextPiece >= guess || ended || progress.Cancelled()) {
                    control.stop();
                    return nullptr;
                }
                auto piece = std::make_shared<Piece>();
                piece->offset = nextPiece;
                piece->size = std::min(sizes.loadBytes, guess - nextPiece);
                nextPiece += piece->size;
                return piece;
            }) &
            tbb::make_filter<std::shared_ptr<Piece>, std::shared_ptr<Piece>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<Piece> piece) {
                    char* at = start + piece->offset;
                    piece->got = stream.ReadAt(piece->offset, at, piece->size);
                    const char* end = at + piece->got;
                    // The text's first byte starts a line; elsewhere the bytes before the piece
                    // would tell, so its lines start after its first line end.
                    piece->firstLineStart = piece->offset == 0 ? at : FirstLineStart(at, end);
                    if (piece->firstLineStart) {
                        // Room for lines of 64 bytes on average: growing the list a line at a
                        // time would copy it over and over into fresh memory.
                        piece->lines.reserve(static_cast<size_t>(piece->got / 64));
                        piece->tail = CutEndedLines(
                            piece->firstLineStart, end, false,
                            [&](std::string_view line) { piece->lines.push_back(line); });
                    }
                    PieceProgress share(progress, piece->got, piece->lines.size());
                    piece->found = collector.Search(
                        piece->lines, [&share](size_t lines) { share.Decided(lines); });
                    share.Finish();
                    return piece;
                }) &
            tbb::make_filter<std::shared_ptr<Piece>, std::shared_ptr<Piece>>(
                tbb::filter_mode::serial_in_order,
                [&](std::shared_ptr<Piece> piece) {
                    if (ended) {
                        piece->pastTheEnd = true;
                        return piece;
                    }
                    if (piece->offset == 0) {
                        collector.Expect(piece->got, piece->lines.size(),
                                         piece->found.decided.size(), guess);
                    }
                    if (piece->firstLineStart) {
                        // The lines that began in earlier pieces and end in this one: all of
                        // them end before the piece's first line start, a CR there included.
                        CutEndedLines(
                            unended, piece->firstLineStart, true,
                            [&](std::string_view line) { piece->across.push_back(line); });
                        piece->acrossFirst = collector.Append(piece->across);
                        piece->linesFirst = collector.Append(piece->lines);
                        unended = piece->tail;
                    }
                    filled = piece->offset + piece->got;
                    if (piece->got < piece->size) ended = true;  // it shrank while it was read
                    return piece;
                }) &
            // Lines across piece borders may be long (a file of a few lines of megabytes): they
            // are searched on every core too.
            tbb::make_filter<std::shared_ptr<Piece>, std::shared_ptr<Piece>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<Piece> piece) {
                    if (!piece->pastTheEnd) {
                        piece->acrossFound = collector.Search(piece->across, CountedAlready);
                    }
                    return piece;
                }) &
            tbb::make_filter<std::shared_ptr<Piece>, void>(
                tbb::filter_mode::serial_in_order, [&](std::shared_ptr<Piece> piece) {
                    if (piece->pastTheEnd) return;
                    collector.Merge(piece->acrossFirst, piece->across, piece->acrossFound);
                    collector.Merge(piece->linesFirst, piece->lines, piece->found);
                }));
    if (progress.Cancelled()) return Cancelled();

    // Past the guessed size (a pseudo-file, a file that grows): on to the end, a piece at a time.
    for (int64_t offset = filled; !ended;) {
        if (progress.Cancelled()) return Cancelled();
        if (filled == capacity) {
            // Go on in a buffer twice as large, taking along the line that has not ended; the
            // lines cut so far stay where they are.
            const auto carried = static_cast<size_t>(start + filled - unended);
            capacity *= 2;
            std::shared_ptr<char[]> larger = memory::AllocateBytes(capacity);
            if (carried > 0) std::memcpy(larger.get(), unended, carried);
            buffers.push_back(std::move(bytes));
            bytes = std::move(larger);
            start = bytes.get();
            unended = start;
            filled = static_cast<int64_t>(carried);
        }
        const int64_t got =
            stream.ReadAt(offset, start + filled, std::min(sizes.loadBytes, capacity - filled));
        if (got == 0) break;
        offset += got;
        filled += got;
        progress.Advance(got);
        LineViews lines;
        unended = CutEndedLines(unended, start + filled, false,
                                [&](std::string_view line) { lines.push_back(line); });
        collector.SearchAndAppend(lines);
    }
    // The last line, when no line break ends it.
    LineViews last;
    SplitLines(std::string_view(unended, static_cast<size_t>(start + filled - unended)),
               [&](std::string_view line) { last.push_back(line); });
    collector.SearchAndAppend(last);
    if (progress.Cancelled()) return Cancelled();

    buffers.push_back(std::move(bytes));
    into.Adopt(collector.TakeLines(), std::move(buffers), true);
    SearchOutcome outcome = collector.Finish();
    // Ended before its size, which has changed since: cut while it was read. A pseudo-file that
    // reports a page and holds less (as sysfs does) still reports that page, and lost nothing.
    outcome.shrank = ended && stream.Remaining() != guess;
    return outcome;
}
