#include "LoadPieces.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "LineIndex.h"
#include "PieceBorders.h"
#include "SearchInOrder.h"

namespace {

// The lines that start and end inside a piece, cut on its core, and what searching them found.
struct OwnLines {
    // Where they were cut (the piece's bytes as brought): searched there, and their matches
    // copied from there.
    LineViews views;
    // For the index, in the text: the first of them, the starts of the others as
    // LineIndex::StartsAfterFirst gives them, and where the last ends. Set where `views` holds
    // any.
    std::string_view first;
    std::vector<uint32_t> following;
    const char* end = nullptr;
    RunResults found;
};

// A piece of the text on its way through the load. Each step fills in a part of its own, which
// only the steps after it read.
struct Piece {
    // From the source: which bytes.
    int64_t offset = 0;
    int64_t size = 0;
    // From the core that cut it (CutAndSearch): how many bytes it got, what holds them where
    // the road lent memory for them, its edges, and its own lines.
    int64_t got = 0;
    std::unique_ptr<Lent> bytesLent;
    PieceEdges edges;
    OwnLines own;
    // From the step in order (TextSoFar::Place): it lies past the end of a stream that ended
    // before its guessed size, and nothing of it counts; the lines across its borders, in the
    // text; the number in the whole text of the first of them and of its own lines.
    bool pastTheEnd = false;
    LineViews across;
    LineNumber acrossFirst = 0;
    LineNumber ownFirst = 0;
    // From the search of the lines across its borders (SearchAcross): where they were searched,
    // and what it found.
    LinesToSearch acrossSearched;
    RunResults acrossFound;
};

// Lists for the pieces' own lines, taken again as pieces finish: they stay warm in the cache and
// need no first touch of fresh memory, which is slow on virtual machines. They keep the lines of
// the piece before, which the next cut replaces.
class LineLists {
  public:
    OwnLines Take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        OwnLines lists = std::move(free_.back());
        free_.pop_back();
        return lists;
    }
    // Keeps the lists only, not what searching them found.
    void Give(OwnLines&& lists) {
        lists.found = {};
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(lists));
    }

  private:
    std::mutex mutex_;
    std::vector<OwnLines> free_;
};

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

// The capacity reserved for the index of a text's lines and for its matching lines (LineCollector::
// ExpectLines, ExpectMatches) is what the first piece foretells of the whole text, and this much
// more. Capacity that stays unused takes no memory; an index that outgrows its capacity is copied
// into one twice as large, and weighed twice over meanwhile. The first 192 KiB of the bench's log
// (bench/make_corpus log 256) foretell 0.9935 of its 1786471 lines, so with no spare its index
// outgrows its capacity at the very end; those of the log with long lines foretell 5.5 times its
// lines. With no spare (1.0), the open and filter of the log took 7% longer on 13 threads, 2% on
// one, and of the long lines as long (medians of the bench's rows, 5 runs each in turns). To
// repeat: count the line ends of the whole corpus and of its first piece, and time a build with 1.0
// beside this one (bench/run.py build-bench --against OTHER_BUILD).
constexpr double kPredictionSpare = 1.25;

// How many lines (or matching lines) a text of `total` bytes holds, with kPredictionSpare, when a
// sample of its first `sample` bytes holds `inSample` of them; no more than a list holds.
LineNumber Predict(size_t inSample, int64_t sample, int64_t total) {
    if (sample <= 0) return 0;
    const double predicted = static_cast<double>(inSample) * static_cast<double>(total) /
                             static_cast<double>(sample) * kPredictionSpare;
    return static_cast<LineNumber>(std::min(predicted, double{kMostLines}));
}

// A piece's list of its own lines has the capacity for lines of this many bytes on average before
// the piece is cut. Grown a line at a time, the list was copied a dozen times into fresh memory,
// which alone took more than a third of a load on one core (when the capacity was first reserved).
// The bench's logs have lines of 150 bytes on average, and of 808 with the long lines, so the
// capacity is seldom outgrown; a list that was, serves the pieces after it as grown. To repeat:
// divide a corpus's bytes by its line ends, and time a build with another average beside this one
// (bench/run.py build-bench --against OTHER_BUILD).
constexpr int64_t kReservedLineBytes = 64;

// Brings `piece`'s bytes, cuts the lines that start and end inside it and searches them, on
// whichever core is free; the lines across its borders are left to the step in order, which
// knows where they start.
void CutAndSearch(const PieceBytes& bytes, LineLists& lists, LineCollector& collector,
                  Progress& progress, Piece& piece) {
    Brought brought = bytes.Bring(piece.offset, piece.size);
    piece.got = brought.got;
    piece.bytesLent = std::move(brought.lent);
    OwnLines& own = piece.own = lists.Take();
    own.views.reserve(static_cast<size_t>(piece.got / kReservedLineBytes));
    piece.edges = CutPiece(brought.at, brought.at + brought.got, brought.inText, piece.offset == 0,
                           own.views, own.following);
    if (!own.views.empty()) {
        const auto inText = [&brought](const char* at) {
            return brought.inText + (at - brought.at);
        };
        own.first = {inText(own.views.front().data()), own.views.front().size()};
        own.end = inText(own.views.back().data() + own.views.back().size());
    }
    PieceProgress share(progress, piece.got, own.views.size());
    own.found = collector.Search(own.views, [&share](size_t lines) { share.Decided(lines); });
    share.Finish();
}

// How many pieces of a stretch the step in order placed, and how many of them lay wholly inside
// a line.
struct StretchCount {
    int64_t pieces = 0;
    int64_t insideALine = 0;
};

// The text as far as the pieces placed in its order make it. The step in order alone changes it,
// a piece at a time (Place); the source asks whether the stream has ended from another core
// meanwhile, and LoadPieces reads the rest between runs of the pipeline.
class TextSoFar {
  public:
    // The guessed bytes `text`, gathered into `collector`.
    TextSoFar(std::string_view text, LineCollector& collector)
        : text_(text), collector_(collector), borders_(text.data()) {}

    // Puts `piece`, the next in the order of the text, in its place: takes the lines across its
    // borders, and appends those and its own lines to the text's.
    void Place(Piece& piece) {
        if (ended_) {
            piece.pastTheEnd = true;
            return;
        }
        if (piece.offset == 0) {
            collector_.ExpectLines(
                Predict(piece.own.views.size(), piece.got, static_cast<int64_t>(text_.size())));
        }
        ++stretch_.pieces;
        if (borders_.Take(piece.edges, piece.across)) {
            piece.acrossFirst = collector_.Append(text_, piece.across);
            if (!piece.own.views.empty()) {
                piece.ownFirst = collector_.AppendEveryLine(text_, piece.own.first,
                                                            piece.own.following, piece.own.end);
            }
        } else {
            ++stretch_.insideALine;
        }
        filled_ = piece.offset + piece.got;
        if (piece.got < piece.size) ended_ = true;  // it shrank while it was read
    }

    // A piece came short: the stream ended before the guessed size. Any core may ask.
    bool Ended() const { return ended_.load(); }
    PiecesLoaded Loaded() const { return {filled_, borders_.Unended(), Ended()}; }
    // What the pieces placed since the last call were.
    StretchCount TakeStretchCount() { return std::exchange(stretch_, {}); }

  private:
    const std::string_view text_;
    LineCollector& collector_;
    PieceBorders borders_;
    // The bytes from the start that the pieces placed hold: up to the last one's end.
    int64_t filled_ = 0;
    // Set once a piece came short; every piece after it lies past the end.
    std::atomic<bool> ended_{false};
    StretchCount stretch_;
};

// The pieces of the guessed bytes still to be made, a stretch at a time: the source alone makes
// them (Next), within the stretch that LoadPieces begins between runs of the pipeline.
class PieceSource {
  public:
    PieceSource(int64_t guess, int64_t pieceBytes) : guess_(guess), pieceBytes_(pieceBytes) {}

    // Whether pieces remain to be made; if so, the next `pieces` of them, at most, are the
    // stretch.
    bool BeginStretch(int64_t pieces) {
        stretchEnd_ = std::min(guess_, next_ + pieces * pieceBytes_);
        return next_ < guess_;
    }
    // The next piece of the stretch, or null at its end.
    std::shared_ptr<Piece> Next() {
        if (next_ >= stretchEnd_) return nullptr;
        auto piece = std::make_shared<Piece>();
        piece->offset = next_;
        piece->size = std::min(pieceBytes_, guess_ - next_);
        next_ += piece->size;
        return piece;
    }

  private:
    const int64_t guess_;
    const int64_t pieceBytes_;
    // Where the next piece starts: next_ <= stretchEnd_ <= guess_.
    int64_t next_ = 0;
    int64_t stretchEnd_ = 0;
};

// Searches the lines across `piece`'s borders, where the road says they are best searched. Lines
// across piece borders may be long (a file of a few lines of megabytes): they are searched on
// every core too.
void SearchAcross(const PieceBytes& bytes, LineCollector& collector, Piece& piece) {
    if (piece.pastTheEnd) return;
    if (!collector.StillSearching()) {
        piece.acrossSearched = {piece.across, nullptr};
        return;
    }
    piece.acrossSearched = bytes.AcrossToSearch(piece.across);
    piece.acrossFound = collector.Search(piece.acrossSearched.lines, CountedAlready);
}

// Takes what searching `piece`'s lines found, in the order of the text; its lists serve the
// pieces after it, and what the road lent it goes back with it.
void MergePiece(LineCollector& collector, LineLists& lists, int64_t guess, Piece& piece) {
    if (!piece.pastTheEnd) {
        if (piece.offset == 0) {
            collector.ExpectMatches(Predict(piece.own.found.decided.size(), piece.got, guess));
        }
        collector.Merge(piece.acrossFirst, piece.acrossSearched.lines, piece.acrossFound);
        collector.Merge(piece.ownFirst, piece.own.views, piece.own.found);
    }
    lists.Give(std::move(piece.own));
}

// The pieces of a stretch of the text are in flight together, and cores idle while a stretch
// drains: a stretch is many rounds of every core's pieces. Stretches of 64 pieces in all were four
// rounds on 15 cores; 32 pieces a core made the open of the bench's 256 MB log 7-13% faster. To
// repeat: time a build with stretches of 64 pieces beside this one (bench/run.py build-bench
// --against OTHER_BUILD).
constexpr int64_t kStretchPiecesPerCore = 32;

// A stretch in which more than this share of the pieces lay wholly inside a line went through
// long lines: the next has kLongLinesPerCore pieces a core in flight, so that the next long line
// is read and cut while one is searched. Through short lines, more pieces only took memory and were
// no faster. 69% of the pieces of the bench's 256 MB log with long lines lie inside a line (59% of
// its 16 MB one), none of the log's. Twice as many pieces in flight took the open and filter of the
// long lines, `status=5\d\d` on 2 threads, from about 110 to 91-97 ms (7 runs, when it was
// chosen); here, on 13 threads, its rows in place and in copies took 3 to 21% less time (median
// 6%), on one thread as long, and read into memory as long within that road's noise (5 runs each
// in turns). To repeat: count the pieces of 192 KiB without a line end in a corpus, and time a
// build that always keeps kItemsInFlightPerCore beside this one (bench/run.py build-bench
// --against OTHER_BUILD).
constexpr double kLongLinesShare = 0.5;
constexpr int kLongLinesPerCore = 2 * kItemsInFlightPerCore;

// Pieces per core in flight in the stretch after `stretch`.
int PiecesInFlightPerCore(const StretchCount& stretch) {
    const bool longLines = static_cast<double>(stretch.insideALine) >
                           kLongLinesShare * static_cast<double>(stretch.pieces);
    return longLines ? kLongLinesPerCore : kItemsInFlightPerCore;
}

}  // namespace

PiecesLoaded LoadPieces(const PieceBytes& bytes, int64_t guess, LineCollector& collector,
                        Progress& progress, int64_t pieceBytes, StepObserver* observer) {
    const CancelFlag& cancel = progress.Cancellation();
    LineLists lists;
    PieceSource pieces(guess, pieceBytes);
    TextSoFar text(std::string_view(bytes.Start(), static_cast<size_t>(guess)), collector);
    const auto source = SerialSource<Piece>([&]() -> std::shared_ptr<Piece> {
                            return text.Ended() || cancel.Cancelled() ? nullptr : pieces.Next();
                        }) &
                        OnEveryCore<Piece>([&](Piece& piece) {
                            CutAndSearch(bytes, lists, collector, progress, piece);
                        }) &
                        InOrder<Piece>([&text](Piece& piece) { text.Place(piece); });
    const auto searchAcross = [&](Piece& piece) { SearchAcross(bytes, collector, piece); };
    const auto merge = [&](Piece& piece) { MergePiece(collector, lists, guess, piece); };
    const int64_t stretchPieces = kStretchPiecesPerCore * tbb::info::default_concurrency();
    int perCore = kItemsInFlightPerCore;
    while (!text.Ended() && !cancel.Cancelled() && pieces.BeginStretch(stretchPieces)) {
        SearchInOrder(source, searchAcross, merge, perCore, observer);
        perCore = PiecesInFlightPerCore(text.TakeStretchCount());
    }
    return text.Loaded();
}
