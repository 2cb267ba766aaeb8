#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "CancelFlag.h"
#include "CompiledPattern.h"
#include "Memory.h"
#include "SearchOutcome.h"
#include "Searcher.h"

// The two steps that the load and the search of loaded lines share: a run of lines searched on
// the threads, and the runs' results merged, in the order of the lines, into one outcome.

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

// The clock that times the slices of a run, which tells slow lines from quick ones: the steady
// clock, or a test's own, which decides how long each slice took.
using SliceClock = std::chrono::steady_clock::time_point (*)();

// Searches the run `lines` as Searcher::SearchLines does and sums the results up; stops at the
// next line once `cancel` is set. The run goes in slices, each larger than the one before, and
// `decided` hears of each, so that progress moves while the run is searched. Once a slice
// turns out slow (a pattern that backtracks much), the rest of the run is searched a few lines at
// a time on every core.
RunResults SearchRun(SearcherPool& searchers, const CompiledPattern& pattern,
                     std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                     const CancelFlag& cancel, const LinesDecided& decided,
                     SliceClock now = std::chrono::steady_clock::now);

// Merges the results of runs of lines, taken in the order of the lines, into an outcome: stops
// taking them once the matching lines, each with its line break, no longer fit `matchBytesLeft`
// bytes, or at the first run that was not searched to its end. The first matching lines are
// copied too (SearchOutcome::matchingCopies) as long as they fit `copyBytesLeft` bytes. With a
// `budget`, the list of matching lines and the copies are weighed against it before they take
// memory: the list raises std::bad_alloc where it does not fit, the copies stop.
class OutcomeMerger {
  public:
    explicit OutcomeMerger(int64_t matchBytesLeft, int64_t copyBytesLeft = 0,
                           memory::Budget* budget = nullptr)
        : matchBytesLeft_(matchBytesLeft), copyBytesLeft_(copyBytesLeft), budget_(budget) {}

    // The results of the run `lines`, whose first line is the line `first`.
    void Take(LineNumber first, std::span<const std::string_view> lines, const RunResults& run);
    // Capacity for the numbers of up to `lines` matching lines, or of as many as fit the bytes
    // left, so that the list of them never copies itself while it grows; pages that stay unused
    // take no memory.
    void Expect(LineNumber lines);
    // The matching lines no longer fit: no further search is of use. Any thread may ask.
    bool Full() const { return full_.load(std::memory_order_relaxed); }
    SearchOutcome Finish(bool cancelled) &&;

  private:
    // Takes the lines of `decided` one at a time, up to the first that no longer fits.
    void TakeOneByOne(LineNumber first, std::span<const std::string_view> lines,
                      std::span<const LineResult> decided);
    // Copies the matching line `line` while the copies fit the bytes left for them.
    void Copy(std::string_view line);
    // Capacity for `more` matching lines in the list, weighed where there is a budget.
    void ReserveMore(size_t more);

    // The bytes that the matching lines still to come may take, each with its line break
    // (JoinedLength); below 0 once one of them no longer fitted.
    int64_t matchBytesLeft_;
    // The same for the copies of the first matching lines; -1 once the copies stopped.
    int64_t copyBytesLeft_;
    memory::Budget* budget_;
    bool stopped_ = false;
    std::atomic<bool> full_{false};
    SearchOutcome outcome_;
};
