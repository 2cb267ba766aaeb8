#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"
#include "Memory.h"
#include "Progress.h"
#include "Searcher.h"

class TStringList;

// The lines of a run that the search gave up on (SearchResult::GaveUp): whether they match is
// unknown, and they are not shown.
struct UndecidedLines {
    int64_t count = 0;
    // Index in the master list of the first of them; -1 when there are none.
    int32_t first = -1;
};

// What searching the master list found, in the order of the list.
struct SearchOutcome {
    // The indices of the matching lines, up to and including the first that no longer fits the
    // room given (whose Add then fails, as it would have in a search line by line). Every line of
    // a large file may match: the indices take large blocks, as the lines themselves do.
    std::vector<int32_t, memory::LargeBlockAllocator<int32_t>> matching;
    // Among the lines up to the last one in `matching`, or all searched lines when all fit.
    UndecidedLines undecided;
    // The user stopped the search: the lines above are those of the part searched.
    bool cancelled = false;
    // The text was cut short while it was read (a log rotated under the reader): the lines are
    // those of the bytes read, the last of them perhaps cut.
    bool shrank = false;
};

// How long work is cut into pieces for the threads: large enough that handing a piece to a
// thread costs little, small enough to spread a file over every core, to keep a piece in the
// cache from its reading to its search, and to stop soon after a cancel. Tests make them tiny,
// to put piece borders everywhere.
struct PieceSizes {
    // Bytes of a text read, cut and searched as one piece.
    int64_t loadBytes = 1 << 20;
    // Lines of a loaded list searched as one piece, and at most so many bytes of them.
    size_t searchLines = 8192;
    int64_t searchBytes = 256 << 10;
};

// What searching a run of lines found, summed up on the thread that searched it, so that
// merging, which runs on one thread, has little left to do.
struct RunResults {
    // As Searcher::SearchLines reports them.
    std::vector<LineResult> decided;
    // How many lines of the run, from the first, were searched: all unless a cancel cut it short.
    size_t searched = 0;
    // The bytes that the matching lines take, each counting its length and 2 for its line break.
    int64_t matchingBytes = 0;
    // Every line of `decided` is a match: the search gave up on none.
    bool allMatch = true;
};

// One Searcher for each thread that searches, made when the thread first needs it.
class SearcherPool {
  public:
    SearcherPool();
    ~SearcherPool();
    SearcherPool(const SearcherPool&) = delete;
    SearcherPool& operator=(const SearcherPool&) = delete;

    // The searcher of the calling thread.
    Searcher& Local();

  private:
    struct PerThread;
    std::unique_ptr<PerThread> perThread_;
};

// Hears, on the thread that searched them, how many more lines of a run are decided.
using LinesDecided = std::function<void(size_t lines)>;

// Searches the run `lines` as Searcher::SearchLines does and sums the results up. The run goes in
// slices, each larger than the one before, and `decided` hears of each, so that progress
// moves while the run is searched. Once a slice turns out slow (a pattern that backtracks much),
// the rest of the run is searched a few lines at a time on every core.
RunResults SearchRun(SearcherPool& searchers, const CompiledPattern& pattern,
                     std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                     const std::atomic<bool>& stop, const LinesDecided& decided);

// Merges the results of runs of lines, taken in the order of the lines, into an outcome: stops
// taking them once the matching lines, each with its line break, no longer fit the room, or at
// the first run that was not searched to its end.
class OutcomeMerger {
  public:
    explicit OutcomeMerger(int64_t room) : room_(room) {}

    // The results of the run `lines`, whose first line has index `first`.
    void Take(int32_t first, std::span<const std::string_view> lines, const RunResults& run);
    // Room for the indices of up to `lines` matching lines, so that the list of them never
    // copies itself while it grows; pages that stay unused take no memory.
    void Expect(size_t lines) { outcome_.matching.reserve(lines); }
    // The matching lines no longer fit: no further search is of use. Any thread may ask.
    bool Full() const { return full_.load(std::memory_order_relaxed); }
    SearchOutcome Finish(bool cancelled) &&;

  private:
    // Takes the lines of `decided` one at a time, up to the first that no longer fits.
    void TakeOneByOne(int32_t first, std::span<const std::string_view> lines,
                      std::span<const LineResult> decided);

    int64_t room_;
    int64_t used_ = 0;
    bool stopped_ = false;
    std::atomic<bool> full_{false};
    SearchOutcome outcome_;
};

// Searches every line of `lines` for `pattern` on all cores; stops once the matching lines do
// not fit `room` bytes (a line counting its length and 2 for its line break), or at the next
// line boundary once `progress` is cancelled. Progress counts lines.
SearchOutcome SearchAllLines(const TStringList& lines, const CompiledPattern& pattern, int64_t room,
                             Progress& progress, const PieceSizes& sizes = {});
