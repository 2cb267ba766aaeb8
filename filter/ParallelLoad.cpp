#include "ParallelLoad.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "LineBreaks.h"
#include "SearchInOrder.h"
#include "SearchRun.h"
#include "TextReader.h"

namespace {

using LineViews = std::vector<std::string_view>;

// A piece of the text, read and cut on one core, put in its place in the order of the text, and
// searched on one core.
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

// How many of something a text of `total` bytes holds, with a quarter to spare, when a sample
// of its first `sample` bytes holds `inSample` of them.
size_t Predict(size_t inSample, int64_t sample, int64_t total) {
    if (sample <= 0) return 0;
    const double predicted = static_cast<double>(inSample) * static_cast<double>(total) /
                             static_cast<double>(sample) * 1.25;
    return static_cast<size_t>(
        std::min(predicted, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// The lines in the order of the text, and what searching them found.
class LineCollector {
  public:
    LineCollector(const CompiledPattern* pattern, int64_t room, Progress& progress)
        : pattern_(pattern), merger_(room), progress_(progress) {}

    // Searches `lines`, unless there is no pattern or no room for more matches; `decided` hears
    // how far it has come.
    RunResults Search(std::span<const std::string_view> lines, const LinesDecided& decided) {
        if (!pattern_ || merger_.Full()) return {};
        return SearchRun(searchers_, *pattern_, lines, true, progress_.Cancellation(), decided);
    }
    // Appends the next lines of the text, which lie in `text`, and returns the index of the
    // first.
    int32_t Append(std::string_view text, std::span<const std::string_view> lines) {
        const auto first = static_cast<int32_t>(lines_.Count());
        lines_.Append(text, lines);
        return first;
    }
    // Takes what searching `lines`, from index `first` on, found, in the order of the text.
    void Merge(int32_t first, std::span<const std::string_view> lines, const RunResults& found) {
        if (pattern_) merger_.Take(first, lines, found);
    }
    // Searches lines of `text` whose bytes progress has counted already, and appends them.
    void SearchAndAppend(std::string_view text, std::span<const std::string_view> lines) {
        const RunResults found = Search(lines, CountedAlready);
        Merge(Append(text, lines), lines, found);
    }
    // Room for about so many lines, and matching lines (Predict): pages that stay unused take no
    // memory, where growing would copy the list over and over.
    void ExpectLines(size_t lines) { lines_.Reserve(lines); }
    void ExpectMatches(size_t lines) {
        if (pattern_) merger_.Expect(lines);
    }

    LineIndex TakeLines() { return std::move(lines_); }
    SearchOutcome Finish() { return std::move(merger_).Finish(false); }

  private:
    const CompiledPattern* pattern_;
    OutcomeMerger merger_;
    Progress& progress_;
    SearcherPool searchers_;
    LineIndex lines_;
};

// Reads `piece` into its place in `text` and cuts the lines that start and end inside it.
void ReadAndCut(TStream& stream, char* text, Piece& piece) {
    char* at = text + piece.offset;
    piece.got = stream.ReadAt(piece.offset, at, piece.size);
    const char* end = at + piece.got;
    // The text's first byte starts a line; elsewhere the bytes before the piece would tell, so
    // its lines start after its first line end.
    piece.firstLineStart = piece.offset == 0 ? at : FirstLineStart(at, end);
    if (!piece.firstLineStart) return;
    // Room for lines of 64 bytes on average: growing the list a line at a time would copy it
    // over and over into fresh memory.
    piece.lines.reserve(static_cast<size_t>(piece.got / 64));
    piece.tail = CutEndedLines(piece.firstLineStart, end, false,
                               [&piece](std::string_view line) { piece.lines.push_back(line); });
}

// Reads the first `guess` bytes of the text into the reader's room, a piece on each core, and
// searches their lines on every core; returns whether the stream ended before them.
bool LoadGuessedSize(TStream& stream, int64_t guess, TextReader& reader, LineCollector& collector,
                     Progress& progress, int64_t pieceBytes) {
    char* const text = reader.Room();
    const std::string_view guessed(text, static_cast<size_t>(guess));
    const char* unended = text;  // where the first line that has not ended yet starts
    int64_t filled = 0;          // how many bytes of the room hold the text
    bool ended = false;          // the stream ended before the guessed size
    int64_t nextPiece = 0;
    const auto source =
        SerialSource<Piece>([&]() -> std::shared_ptr<Piece> {
            if (nextPiece >= guess || ended || progress.Cancellation().Cancelled()) return nullptr;
            auto piece = std::make_shared<Piece>();
            piece->offset = nextPiece;
            piece->size = std::min(pieceBytes, guess - nextPiece);
            nextPiece += piece->size;
            return piece;
        }) &
        OnEveryCore<Piece>([&](Piece& piece) { ReadAndCut(stream, text, piece); }) &
        InOrder<Piece>([&](Piece& piece) {
            if (ended) {
                piece.pastTheEnd = true;
                return;
            }
            if (piece.offset == 0)
                collector.ExpectLines(Predict(piece.lines.size(), piece.got, guess));
            if (piece.firstLineStart) {
                // The lines that began in earlier pieces and end in this one: all of them end
                // before the piece's first line start, a CR there included.
                CutEndedLines(unended, piece.firstLineStart, true,
                              [&piece](std::string_view line) { piece.across.push_back(line); });
                piece.acrossFirst = collector.Append(guessed, piece.across);
                piece.linesFirst = collector.Append(guessed, piece.lines);
                unended = piece.tail;
            }
            filled = piece.offset + piece.got;
            if (piece.got < piece.size) ended = true;  // it shrank while it was read
        });
    SearchInOrder(
        source,
        [&](Piece& piece) {
            PieceProgress share(progress, piece.got, piece.lines.size());
            if (!piece.pastTheEnd) {
                // Lines across piece borders may be long (a file of a few lines of megabytes):
                // they are searched on every core too.
                piece.acrossFound = collector.Search(piece.across, CountedAlready);
                piece.found =
                    collector.Search(piece.lines, [&share](size_t lines) { share.Decided(lines); });
            }
            share.Finish();
        },
        [&](Piece& piece) {
            if (piece.pastTheEnd) return;
            if (piece.offset == 0) {
                collector.ExpectMatches(Predict(piece.found.decided.size(), piece.got, guess));
            }
            collector.Merge(piece.acrossFirst, piece.across, piece.acrossFound);
            collector.Merge(piece.linesFirst, piece.lines, piece.found);
        });
    reader.SetFilled(filled, unended);
    return ended;
}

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

LoadedText LoadAndSearch(TStream& stream, const CompiledPattern* pattern, int64_t room,
                         Progress& progress, const PieceSizes& sizes) {
    const int64_t guess = std::max<int64_t>(0, stream.Remaining());
    progress.Begin(guess);
    const CancelFlag& cancel = progress.Cancellation();
    TextReader reader(stream, guess);
    LineCollector collector(pattern, room, progress);
    const bool shortOfGuess =
        LoadGuessedSize(stream, guess, reader, collector, progress, sizes.loadBytes);
    if (!shortOfGuess) LoadPastGuessedSize(reader, collector, progress, sizes.loadBytes);
    if (!cancel.Cancelled()) collector.SearchAndAppend(reader.Bytes(), reader.LastLine());
    if (cancel.Cancelled()) {
        LoadedText none;
        none.found.cancelled = true;
        return none;
    }

    LoadedText loaded{collector.TakeLines(), reader.TakeBuffers(), collector.Finish()};
    // Ended before its size, which has changed since: cut while it was read. A pseudo-file that
    // reports a page and holds less (as sysfs does) still reports that page, and lost nothing.
    loaded.found.shrank = shortOfGuess && stream.Remaining() != guess;
    return loaded;
}
