#include "ParallelLoad.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "LineBreaks.h"
#include "Memory.h"
#include "SearchInOrder.h"
#include "SearchRun.h"
#include "TextReader.h"

namespace {

using LineViews = std::vector<std::string_view>;

// Room for bytes that grows to the most asked of it at once. Large rooms lie on huge pages where
// the system has them: the first touch of fresh ordinary pages costs many times more.
class GrowingBuffer {
  public:
    GrowingBuffer() = default;
    // Moved from, it has no room left: a pool tells by its room which buffers hold any.
    GrowingBuffer(GrowingBuffer&& other) noexcept
        : bytes_(std::move(other.bytes_)), room_(std::exchange(other.room_, 0)) {}
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        room_ = std::exchange(other.room_, 0);
        return *this;
    }

    // Room for `bytes`, taken from `budget` where it must grow; null, and the room as it was,
    // where that does not fit.
    char* Of(size_t bytes, memory::Budget& budget) {
        if (room_ < bytes) {
            size_t room = std::max(bytes, 2 * room_);
            if (room > kSmall) {
                room = (room + memory::kLargeBlock - 1) / memory::kLargeBlock * memory::kLargeBlock;
            }
            if (!budget.TryTake(static_cast<int64_t>(room))) return nullptr;
            bytes_ = memory::AllocateBytes(static_cast<int64_t>(room));
            budget.GiveBack(static_cast<int64_t>(std::exchange(room_, room)));
        }
        return bytes_.get();
    }
    size_t Room() const { return room_; }

  private:
    static constexpr size_t kSmall = size_t(64) << 10;
    std::shared_ptr<char[]> bytes_;
    size_t room_ = 0;
};

// A piece of the text, read, cut and searched on one core while its bytes are in the cache, then
// put in its place in the order of the text. The lines across its borders are known only there,
// and are searched after.
struct Piece {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t got = 0;
    // Where the first line that starts inside the piece starts; null when none surely does.
    const char* firstLineStart = nullptr;
    // Where the line break before it begins, in a piece other than the first.
    const char* firstBreak = nullptr;
    // Where the line that the piece's end leaves unfinished starts.
    const char* tail = nullptr;
    // Its last byte is a CR, which the next piece may make a CR LF.
    bool endsWithCr = false;
    // The lines that start and end inside the piece, and what searching them found; the lines
    // after the first as the line index takes them (LineIndex::StartsAfterFirst).
    LineViews lines;
    RunResults found;
    std::vector<uint32_t> following;
    // The lines that began in earlier pieces and end in this one, and what searching them found.
    LineViews across;
    RunResults acrossFound;
    // Where the text lies in place and is cut in copies: `across` read into a copy to be searched
    // (AcrossCopies), and their views there.
    GrowingBuffer acrossCopy;
    LineViews acrossInCopy;
    // The index in the whole text of the first of `across` and of `lines`.
    int32_t acrossFirst = 0;
    int32_t linesFirst = 0;
    // It comes after the end of a text that shrank while it was read: nothing of it counts.
    bool pastTheEnd = false;
    // Where the piece's bytes were read to be cut and searched, when the text lies in place and
    // is cut in copies: `lines` point into the copy, whose first byte lies at `inText` in the
    // text.
    char* copy = nullptr;
    const char* inText = nullptr;

    // Where `at`, which lies in the piece's bytes, lies in the text.
    const char* InText(const char* at) const { return copy ? inText + (at - copy) : at; }
};

// What a piece takes besides the text: the lists of its lines, and a copy of its bytes where the
// text lies in place and is cut in copies. Taken again as pieces finish, they stay warm in the
// cache and need no first touch of fresh memory, which is slow on virtual machines.
struct PieceRoom {
    char* copy = nullptr;
    LineViews lines;
    std::vector<uint32_t> following;
};

class PieceRooms {
  public:
    // Each room with a copy of `copyBytes` bytes; none where 0.
    explicit PieceRooms(int64_t copyBytes) : copyBytes_(static_cast<size_t>(copyBytes)) {}

    PieceRoom Take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return NewRoom();
        PieceRoom room = std::move(free_.back());
        free_.pop_back();
        room.lines.clear();
        return room;
    }
    void Give(PieceRoom room) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(room));
    }

  private:
    // A room of its own for each copy: a huge page for all of them would stay resident as a
    // whole, a large share of the program's memory for a file of tens of megabytes.
    PieceRoom NewRoom() {
        PieceRoom room;
        if (copyBytes_ == 0) return room;
        copies_.push_back(memory::AllocateBytes(static_cast<int64_t>(copyBytes_)));
        room.copy = copies_.back().get();
        return room;
    }

    const size_t copyBytes_;
    std::mutex mutex_;
    std::vector<PieceRoom> free_;
    std::vector<std::shared_ptr<char[]>> copies_;
};

// Copies of the lines across piece borders, where the text lies in place, for the pieces that
// have such lines while they are searched and merged. A piece wholly inside a long line has
// none, so a few copies, each grown to the longest lines it held, serve every piece in flight.
class AcrossCopies {
  public:
    // The copies grow within `budget`.
    explicit AcrossCopies(memory::Budget& budget) : budget_(budget) {}

    // The copy that holds `bytes` with the least room, or else the one with the most, to grow.
    GrowingBuffer Take(size_t bytes) {
        const auto better = [bytes](const GrowingBuffer& one, const GrowingBuffer& other) {
            const bool oneFits = one.Room() >= bytes;
            if (oneFits != (other.Room() >= bytes)) return oneFits;
            return oneFits ? one.Room() < other.Room() : one.Room() > other.Room();
        };
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        const auto best = std::min_element(free_.begin(), free_.end(), better);
        GrowingBuffer copy = std::move(*best);
        free_.erase(best);
        return copy;
    }
    void Give(GrowingBuffer copy) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(copy));
    }
    // Room for `bytes` in `copy`, grown where it must be; null where the budget has none.
    char* RoomIn(GrowingBuffer& copy, size_t bytes) const { return copy.Of(bytes, budget_); }

  private:
    memory::Budget& budget_;
    std::mutex mutex_;
    std::vector<GrowingBuffer> free_;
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

// The lines in the order of the text, and what searching them found; the index of the lines and
// the matching lines grow within `budget`.
class LineCollector {
  public:
    LineCollector(const CompiledPattern* pattern, int64_t room, memory::Budget& budget,
                  Progress& progress)
        : pattern_(pattern),
          merger_(room, std::min(room, kMostCopied), &budget),
          budget_(budget),
          progress_(progress) {}

    // Searches `lines`, unless there is no pattern or no room for more matches; `decided` hears
    // how far it has come.
    RunResults Search(std::span<const std::string_view> lines, const LinesDecided& decided) {
        if (!StillSearching()) return {};
        return SearchRun(searchers_, *pattern_, lines, true, progress_.Cancellation(), decided);
    }
    // Whether a search would find anything: there is a pattern, and room for more matches.
    bool StillSearching() const { return pattern_ && !merger_.Full(); }
    // Appends the next lines of the text, which lie in `text`, and returns the index of the
    // first.
    int32_t Append(std::string_view text, std::span<const std::string_view> lines) {
        const auto first = static_cast<int32_t>(lines_.Count());
        lines_.MakeRoom(lines.size(), budget_);
        lines_.AppendEveryLine(text, lines);
        return first;
    }
    // The same for the lines of `piece`, where they lie in `text`.
    int32_t AppendLinesOf(std::string_view text, const Piece& piece) {
        const auto first = static_cast<int32_t>(lines_.Count());
        if (piece.lines.empty()) return first;
        const std::string_view firstLine = piece.lines.front();
        const std::string_view lastLine = piece.lines.back();
        lines_.MakeRoom(piece.lines.size(), budget_);
        lines_.AppendEveryLine(text, {piece.InText(firstLine.data()), firstLine.size()},
                               piece.following, piece.InText(lastLine.data() + lastLine.size()));
        return first;
    }
    // Takes what searching `lines`, from index `first` on, found, in the order of the text;
    // `lines` as they were searched, where their first matching ones are copied from.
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
    void ExpectLines(size_t lines) { lines_.Reserve(lines, budget_); }
    void ExpectMatches(size_t lines) {
        if (pattern_) merger_.Expect(lines);
    }

    LineIndex TakeLines() { return std::move(lines_); }
    SearchOutcome Finish() { return std::move(merger_).Finish(false); }

  private:
    // The matching lines copied as they are searched: about what a view shows. Any more that
    // are shown are read where they lie.
    static constexpr int64_t kMostCopied = int64_t(64) << 10;

    const CompiledPattern* pattern_;
    OutcomeMerger merger_;
    memory::Budget& budget_;
    Progress& progress_;
    SearcherPool searchers_;
    LineIndex lines_;
};

// Where the bytes of the text lie, each at its offset from the start: read into the reader's
// room a piece at a time, or the stream's own bytes in place, there already and never written.
class TextBytes {
  public:
    // Read into `room`, each piece at its offset.
    TextBytes(TStream& stream, char* room, PieceRooms& rooms)
        : stream_(&stream), room_(room), rooms_(&rooms), start_(room) {}
    // In place, and cut and searched there; or, where a first read of them costs more than a
    // copy, read a piece at a time into a copy of `rooms` to be cut and searched, and the lines
    // across piece borders into one of `acrossCopies`. The lines point into the bytes in place
    // all the same.
    TextBytes(TStream& stream, const BytesInPlace& inPlace, PieceRooms& rooms,
              AcrossCopies& acrossCopies)
        : stream_(&stream),
          rooms_(&rooms),
          acrossCopies_(&acrossCopies),
          start_(inPlace.bytes.data()),
          cutInCopies_(inPlace.firstReadCostsMore) {}

    const char* Start() const { return start_; }
    // Brings the bytes of `piece` to where they are cut; returns where that is, and sets how
    // many there are, fewer than asked only where a stream that is read ends.
    const char* Bring(Piece& piece) const {
        PieceRoom room = rooms_->Take();
        piece.lines = std::move(room.lines);
        piece.following = std::move(room.following);
        if (room_) {
            piece.got = stream_->ReadAt(piece.offset, room_ + piece.offset, piece.size);
            return room_ + piece.offset;
        }
        if (!cutInCopies_) {
            piece.got = piece.size;
            return start_ + piece.offset;
        }
        piece.copy = room.copy;
        piece.got = stream_->ReadAt(piece.offset, piece.copy, piece.size);
        piece.inText = start_ + piece.offset;
        return piece.copy;
    }

    // The lines of `piece` across its borders, where they are best searched: where pieces are
    // cut in copies, a line of megabytes read in place costs more than its copy.
    std::span<const std::string_view> AcrossToSearch(Piece& piece) const {
        if (!cutInCopies_ || piece.across.empty()) return piece.across;
        const char* first = piece.across.front().data();
        const char* end = piece.across.back().data() + piece.across.back().size();
        const auto length = static_cast<size_t>(end - first);
        // Read to where the bytes lie as they do in the file, within the alignment.
        const int64_t offset = first - start_;
        const size_t shift = static_cast<size_t>(offset) % memory::kReadAlignment;
        piece.acrossCopy = acrossCopies_->Take(shift + length);
        char* room = acrossCopies_->RoomIn(piece.acrossCopy, shift + length);
        // Without memory for the copy, they are searched where they lie.
        if (!room) return piece.across;
        char* copy = room + shift;
        const int64_t got = stream_->ReadAt(offset, copy, static_cast<int64_t>(length));
        // Short only where the file was cut regardless of the lease: the text reads zeros there.
        if (got != static_cast<int64_t>(length)) return piece.across;
        for (const std::string_view line : piece.across) {
            piece.acrossInCopy.emplace_back(copy + (line.data() - first), line.size());
        }
        return piece.acrossInCopy;
    }

    // The piece is searched and merged: its room serves the next one.
    void Finished(Piece& piece) const {
        rooms_->Give({piece.copy, std::move(piece.lines), std::move(piece.following)});
        if (piece.acrossCopy.Room() > 0) acrossCopies_->Give(std::move(piece.acrossCopy));
    }

  private:
    TStream* stream_;
    char* room_ = nullptr;
    PieceRooms* rooms_;
    AcrossCopies* acrossCopies_ = nullptr;
    const char* start_;
    bool cutInCopies_ = false;
};

// Pieces start at multiples of their size: the usual one keeps their copies' reads at full speed.
static_assert(PieceSizes{}.loadBytes % static_cast<int64_t>(memory::kReadAlignment) == 0);

// Brings `piece` to its place and cuts the lines that start and end inside it; the lines across
// its borders are left to the one thread that appends, which knows where they start.
void BringAndCut(const TextBytes& bytes, Piece& piece) {
    const char* at = bytes.Bring(piece);
    const char* end = at + piece.got;
    // The text's first byte starts a line; elsewhere the bytes before the piece would tell, so
    // its lines start after its first line end.
    const char* firstLineStart = piece.offset == 0 ? at : FirstLineStart(at, end);
    piece.endsWithCr = piece.got > 0 && end[-1] == '\r';
    if (!firstLineStart) return;
    if (piece.offset != 0) {
        const char* lineBreak = firstLineStart - 1;
        if (*lineBreak == '\n' && lineBreak > at && lineBreak[-1] == '\r') --lineBreak;
        piece.firstBreak = piece.InText(lineBreak);
    }
    // Room for lines of 64 bytes on average: growing the list a line at a time would copy it
    // over and over into fresh memory.
    piece.lines.reserve(static_cast<size_t>(piece.got / 64));
    const char* tail = CutEndedLines(firstLineStart, end, false, [&piece](std::string_view line) {
        piece.lines.push_back(line);
    });
    piece.firstLineStart = piece.InText(firstLineStart);
    piece.tail = piece.InText(tail);
    LineIndex::StartsAfterFirst(piece.lines, piece.following);
}

// How far the bytes of the guessed size took the load.
struct GuessedSizeLoaded {
    // How many bytes from the start hold the text.
    int64_t filled = 0;
    // Where the first line that has not ended yet starts.
    const char* unended = nullptr;
    // The stream ended before the guessed size.
    bool ended = false;
};

// The pieces of a stretch of the text are in flight together. Where most pieces of a stretch lay
// wholly inside lines, the next has twice as many in flight, so that the next long line is read
// and cut while one is searched; where lines are short, more pieces would only take more memory.
// Cores idle while a stretch drains: a stretch is many rounds of every core's pieces.
constexpr int64_t kStretchPiecesPerCore = 32;

// Brings the first `guess` bytes of the text to their place, a piece on each core, and cuts and
// searches their lines on every core.
GuessedSizeLoaded LoadGuessedSize(const TextBytes& bytes, int64_t guess, LineCollector& collector,
                                  Progress& progress, int64_t pieceBytes, StepObserver* observer) {
    const std::string_view guessed(bytes.Start(), static_cast<size_t>(guess));
    const char* unended = bytes.Start();  // where the first line that has not ended yet starts
    bool crSinceUnended = false;          // a piece since then ended with a CR
    int64_t filled = 0;                   // how many bytes from the start hold the text
    // The stream ended before the guessed size: set by the in-order step, read by the source,
    // which may run at the same time on another thread.
    std::atomic<bool> ended{false};
    int64_t nextPiece = 0;
    int64_t stretchEnd = 0;
    int64_t piecesInStretch = 0;
    int64_t piecesInsideALine = 0;
    const auto source =
        SerialSource<Piece>([&]() -> std::shared_ptr<Piece> {
            if (nextPiece >= stretchEnd || ended || progress.Cancellation().Cancelled()) {
                return nullptr;
            }
            auto piece = std::make_shared<Piece>();
            piece->offset = nextPiece;
            piece->size = std::min(pieceBytes, guess - nextPiece);
            nextPiece += piece->size;
            return piece;
        }) &
        OnEveryCore<Piece>([&](Piece& piece) {
            BringAndCut(bytes, piece);
            PieceProgress share(progress, piece.got, piece.lines.size());
            piece.found =
                collector.Search(piece.lines, [&share](size_t lines) { share.Decided(lines); });
            share.Finish();
        }) &
        InOrder<Piece>([&](Piece& piece) {
            if (ended) {
                piece.pastTheEnd = true;
                return;
            }
            if (piece.offset == 0)
                collector.ExpectLines(Predict(piece.lines.size(), piece.got, guess));
            ++piecesInStretch;
            if (piece.firstLineStart) {
                // The lines that began in earlier pieces and end in this one: all of them end
                // before the piece's first line start, a CR there included. The pieces between
                // hold no line break but a CR at their ends, so without one it is a single line,
                // which need not be read again (a line of megabytes spans many pieces).
                if (piece.firstBreak && !crSinceUnended) {
                    piece.across.emplace_back(unended,
                                              static_cast<size_t>(piece.firstBreak - unended));
                } else {
                    CutEndedLines(
                        unended, piece.firstLineStart, true,
                        [&piece](std::string_view line) { piece.across.push_back(line); });
                }
                piece.acrossFirst = collector.Append(guessed, piece.across);
                piece.linesFirst = collector.AppendLinesOf(guessed, piece);
                unended = piece.tail;
                crSinceUnended = piece.endsWithCr;
            } else {
                ++piecesInsideALine;
                crSinceUnended = crSinceUnended || piece.endsWithCr;
            }
            filled = piece.offset + piece.got;
            if (piece.got < piece.size) ended = true;  // it shrank while it was read
        });
    // Lines across piece borders may be long (a file of a few lines of megabytes): they are
    // searched on every core too.
    const auto searchAcross = [&](Piece& piece) {
        if (!piece.pastTheEnd && collector.StillSearching()) {
            piece.acrossFound = collector.Search(bytes.AcrossToSearch(piece), CountedAlready);
        }
    };
    const auto merge = [&](Piece& piece) {
        if (!piece.pastTheEnd) {
            if (piece.offset == 0) {
                collector.ExpectMatches(Predict(piece.found.decided.size(), piece.got, guess));
            }
            collector.Merge(piece.acrossFirst,
                            piece.acrossInCopy.empty() ? piece.across : piece.acrossInCopy,
                            piece.acrossFound);
            collector.Merge(piece.linesFirst, piece.lines, piece.found);
        }
        bytes.Finished(piece);
    };
    const int64_t stretchPieces = kStretchPiecesPerCore * tbb::info::default_concurrency();
    int perCore = kItemsInFlightPerCore;
    while (nextPiece < guess && !ended && !progress.Cancellation().Cancelled()) {
        stretchEnd = std::min(guess, nextPiece + stretchPieces * pieceBytes);
        piecesInStretch = 0;
        piecesInsideALine = 0;
        SearchInOrder(source, searchAcross, merge, perCore, observer);
        perCore = 2 * piecesInsideALine > piecesInStretch ? 2 * kItemsInFlightPerCore
                                                          : kItemsInFlightPerCore;
    }
    return {filled, unended, ended.load()};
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

// The bytes that hold a text's lines, and whether the text was cut while it was loaded.
struct BytesLoaded {
    ByteOwners buffers;
    bool shrank = false;
};

// Loads the text from the bytes the stream offers in place: they are the whole stream, so
// nothing is read and no line runs past them. The lines point into them, and their owner keeps
// them.
BytesLoaded LoadInPlace(TStream& stream, const BytesInPlace& inPlace, LineCollector& collector,
                        memory::Budget& budget, Progress& progress, int64_t pieceBytes,
                        StepObserver* observer) {
    const auto size = static_cast<int64_t>(inPlace.bytes.size());
    PieceRooms rooms(inPlace.firstReadCostsMore ? pieceBytes : 0);
    AcrossCopies acrossCopies(budget);
    const GuessedSizeLoaded loaded =
        LoadGuessedSize(TextBytes(stream, inPlace, rooms, acrossCopies), size, collector, progress,
                        pieceBytes, observer);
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
    // A file cut under a mapping: the mapping reads zeros past its new end.
    result.shrank = stream.Remaining() < size;
    return result;
}

// Reads the text into memory of its own, from the size the stream reports on to its end.
BytesLoaded LoadByReading(TStream& stream, int64_t guess, LineCollector& collector,
                          memory::Budget& budget, Progress& progress, int64_t pieceBytes,
                          StepObserver* observer) {
    TextReader reader(stream, guess, budget);
    PieceRooms rooms(0);
    const GuessedSizeLoaded loaded = LoadGuessedSize(TextBytes(stream, reader.Room(), rooms), guess,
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

}  // namespace

LoadedText LoadAndSearch(TStream& stream, const CompiledPattern* pattern, int64_t room,
                         memory::Budget& budget, Progress& progress, const PieceSizes& sizes,
                         StepObserver* observer) {
    const std::optional<BytesInPlace> inPlace = stream.InPlace();
    const int64_t guess = inPlace ? static_cast<int64_t>(inPlace->bytes.size())
                                  : std::max<int64_t>(0, stream.Remaining());
    progress.Begin(guess);
    LineCollector collector(pattern, room, budget, progress);
    BytesLoaded bytes =
        inPlace
            ? LoadInPlace(stream, *inPlace, collector, budget, progress, sizes.loadBytes, observer)
            : LoadByReading(stream, guess, collector, budget, progress, sizes.loadBytes, observer);
    if (progress.Cancellation().Cancelled()) {
        LoadedText none;
        none.found.cancelled = true;
        return none;
    }
    LoadedText loaded{collector.TakeLines(), std::move(bytes.buffers), collector.Finish()};
    loaded.found.shrank = bytes.shrank;
    return loaded;
}
