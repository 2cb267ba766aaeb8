#include "SearchRun.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "TStrings.h"

struct SearcherPool::PerThread {
    tbb::enumerable_thread_specific<Searcher> searchers;
};

SearcherPool::SearcherPool() : perThread_(std::make_unique<PerThread>()) {}
SearcherPool::~SearcherPool() = default;

Searcher& SearcherPool::Local() {
    return perThread_->searchers.local();
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The first slice of a run is one line, so that a line slow to search shows itself at once; each
// next one is four times as large, so that a run of lines quick to search takes few slices, up
// to so many lines (a run has at most PieceSizes::searchLines).
constexpr size_t kSliceGrowth = 4;
constexpr size_t kLargestSlice = 4096;
// A slice that takes longer shows the run's lines to be slow to search.
constexpr Clock::duration kSlowSlice = 20ms;
// Slow lines are searched on every core in parts that take about this long each, as far as
// the slow slice tells: long enough that handing a part to a thread costs little, short enough
// that progress moves many times a second and the cores finish at about the same time.
constexpr Clock::duration kSlowPart = 10ms;

// The fewest bytes that a matching line takes of those left for matches: its line break
// (JoinedLength).
constexpr int64_t kLeastMatchBytes = 2;

// Searches lines [first, end) of `lines` and appends what it finds to `found`, numbered as in
// `lines`; returns how many lines from `first` on were searched.
size_t SearchSlice(Searcher& searcher, const CompiledPattern& pattern,
                   std::span<const std::string_view> lines, size_t first, size_t end,
                   bool linesHoldNoBreaks, std::vector<LineResult>& found,
                   const CancelFlag& cancel) {
    const size_t before = found.size();
    const size_t searched = searcher.SearchLines(pattern, lines.subspan(first, end - first),
                                                 linesHoldNoBreaks, found, cancel.Atomic());
    for (size_t i = before; i < found.size(); ++i) found[i].index += first;
    return searched;
}

// Searches the lines of `run` from `run.searched` on, `partLines` lines at a time on every core,
// and adds what it finds to `run` in the order of the lines.
void SearchSpread(SearcherPool& searchers, const CompiledPattern& pattern,
                  std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                  const CancelFlag& cancel, const LinesDecided& decided, size_t partLines,
                  RunResults& run) {
    struct Part {
        size_t begin = 0;
        size_t end = 0;
        size_t searched = 0;
        std::vector<LineResult> found;
    };
    std::vector<Part> parts;
    for (size_t begin = run.searched; begin < lines.size(); begin += partLines) {
        parts.push_back({begin, std::min(lines.size(), begin + partLines), 0, {}});
    }
    // Isolated, so that a thread waiting here for the parts takes no other run meanwhile, which
    // could hold this one up for long.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(size_t{0}, parts.size(), [&](size_t i) {
            Part& part = parts[i];
            part.searched = SearchSlice(searchers.Local(), pattern, lines, part.begin, part.end,
                                        linesHoldNoBreaks, part.found, cancel);
            if (part.searched > 0) decided(part.searched);
        });
    });
    // Up to the first part that a stop cut short: the lines searched must be the first ones.
    for (const Part& part : parts) {
        run.decided.insert(run.decided.end(), part.found.begin(), part.found.end());
        run.searched += part.searched;
        if (part.begin + part.searched < part.end) break;
    }
}

}  // namespace

RunResults SearchRun(SearcherPool& searchers, const CompiledPattern& pattern,
                     std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                     const CancelFlag& cancel, const LinesDecided& decided, SliceClock now) {
    RunResults run;
    // Capacity for every line to match, as each does in some logs: growing the list instead would
    // copy it into fresh memory again and again. Capacity never touched costs nothing.
    run.decided.reserve(lines.size());
    for (size_t slice = 1; run.searched < lines.size();
         slice = std::min(kSliceGrowth * slice, kLargestSlice)) {
        const size_t end = std::min(lines.size(), run.searched + slice);
        const Clock::time_point started = now();
        const size_t searched = SearchSlice(searchers.Local(), pattern, lines, run.searched, end,
                                            linesHoldNoBreaks, run.decided, cancel);
        const Clock::duration took = now() - started;
        run.searched += searched;
        if (searched > 0) decided(searched);
        if (run.searched < end) break;  // stopped
        if (took > kSlowSlice && run.searched < lines.size()) {
            const auto partLines =
                static_cast<size_t>(static_cast<double>(slice) * kSlowPart / took);
            SearchSpread(searchers, pattern, lines, linesHoldNoBreaks, cancel, decided,
                         std::max<size_t>(1, partLines), run);
            break;
        }
    }
    for (const LineResult& line : run.decided) {
        run.matchingBytes += JoinedLength(lines[line.index]);
        if (line.result != SearchResult::Match) run.allMatch = false;
    }
    return run;
}

void OutcomeMerger::Take(LineNumber first, std::span<const std::string_view> lines,
                         const RunResults& run) {
    if (stopped_) return;
    if (run.allMatch && run.matchingBytes <= matchBytesLeft_) {
        // The common case, in bulk: every line fits and none needs a word of its own.
        ReserveMore(run.decided.size());
        matchBytesLeft_ -= run.matchingBytes;
        for (const LineResult& line : run.decided) {
            outcome_.matching.push_back(LineNumberOf(first + line.index));
        }
        for (size_t i = 0; i < run.decided.size() && copyBytesLeft_ > 0; ++i) {
            Copy(lines[run.decided[i].index]);
        }
    } else {
        TakeOneByOne(first, lines, run.decided);
    }
    if (run.searched < lines.size()) stopped_ = true;
}

void OutcomeMerger::TakeOneByOne(LineNumber first, std::span<const std::string_view> lines,
                                 std::span<const LineResult> decided) {
    for (const LineResult& line : decided) {
        const LineNumber number = LineNumberOf(first + line.index);
        if (line.result == SearchResult::Match) {
            ReserveMore(1);
            outcome_.matching.push_back(number);
            Copy(lines[line.index]);
            matchBytesLeft_ -= JoinedLength(lines[line.index]);
            if (matchBytesLeft_ < 0) {
                stopped_ = true;
                full_.store(true, std::memory_order_relaxed);
                return;
            }
        } else if (outcome_.undecided.count++ == 0) {
            outcome_.undecided.first = number;
        }
    }
}

void OutcomeMerger::Expect(LineNumber lines) {
    // No more than fit the bytes left, and one more, the first that no longer fits: a list of many
    // more would touch a huge page of memory for nothing (where every line matched, 2 MB for a view
    // of 64 KiB). LoadOnEveryRoad.ReservesNoMoreMatchesThanFit holds the list to it; the memory
    // it saves shows in the own peak of `bench/run.py build-bench`.
    const int64_t most = std::max<int64_t>(0, matchBytesLeft_) / kLeastMatchBytes + 1;
    const auto expected = static_cast<size_t>(std::min<int64_t>(lines, most));
    // A guess: where the budget has no headroom for it, the list grows as the lines come.
    if (budget_) {
        memory::ReserveWithin(outcome_.matching, expected, *budget_);
    } else {
        outcome_.matching.reserve(expected);
    }
}

void OutcomeMerger::ReserveMore(size_t more) {
    if (budget_) memory::ReserveMoreWithin(outcome_.matching, more, *budget_);
}

void OutcomeMerger::Copy(std::string_view line) {
    // Only the first lines, with none left out between them.
    if (copyBytesLeft_ <= 0) return;
    copyBytesLeft_ -= JoinedLength(line);
    if (copyBytesLeft_ < 0) return;
    // Without memory for a copy, the lines from here on are shown from where they lie.
    if (budget_ && !budget_->TryTake(static_cast<int64_t>(line.size()))) {
        copyBytesLeft_ = -1;
        return;
    }
    outcome_.matchingCopies.emplace_back(line);
}

SearchOutcome OutcomeMerger::Finish(bool cancelled) && {
    outcome_.cancelled = cancelled;
    return std::move(outcome_);
}
