#include "ParallelSearch.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <memory>

#include "TStringList.h"

RunResults SearchRun(Searcher& searcher, const CompiledPattern& pattern,
                     std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                     const std::atomic<bool>& stop) {
    RunResults run;
    // Room for every line to match, as each does in some logs: growing the list instead would
    // copy it into fresh memory again and again. Untouched room costs nothing.
    run.decided.reserve(lines.size());
    run.searched = searcher.SearchLines(pattern, lines, linesHoldNoBreaks, run.decided, stop);
    for (const LineResult& line : run.decided) {
        run.matchingBytes += static_cast<int64_t>(lines[line.index].size()) + 2;
        if (line.result != SearchResult::Match) run.allMatch = false;
    }
    return run;
}

void OutcomeMerger::Take(int32_t first, std::span<const std::string_view> lines,
                         const RunResults& run) {
    if (stopped_) return;
    if (run.allMatch && used_ + run.matchingBytes <= room_) {
        // The common case, in bulk: every line fits and none needs a word of its own.
        used_ += run.matchingBytes;
        for (const LineResult& line : run.decided) {
            outcome_.matching.push_back(
                static_cast<int32_t>(first + static_cast<int64_t>(line.index)));
        }
    } else {
        TakeOneByOne(first, lines, run.decided);
    }
    if (run.searched < lines.size()) stopped_ = true;
}

void OutcomeMerger::TakeOneByOne(int32_t first, std::span<const std::string_view> lines,
                                 std::span<const LineResult> decided) {
    for (const LineResult& line : decided) {
        const auto index = static_cast<int32_t>(first + static_cast<int64_t>(line.index));
        if (line.result == SearchResult::Match) {
            outcome_.matching.push_back(index);
            used_ += static_cast<int64_t>(lines[line.index].size()) + 2;
            if (used_ > room_) {
                stopped_ = true;
                full_.store(true, std::memory_order_relaxed);
                return;
            }
        } else if (outcome_.undecided.count++ == 0) {
            outcome_.undecided.first = index;
        }
    }
}

SearchOutcome OutcomeMerger::Finish(bool cancelled) && {
    outcome_.cancelled = cancelled;
    return std::move(outcome_);
}

namespace {

struct Run {
    size_t begin = 0;
    size_t end = 0;
    RunResults found;
};

size_t RunEnd(std::span<const std::string_view> lines, size_t begin, const PieceSizes& sizes) {
    size_t end = begin;
    int64_t bytes = 0;
    while (end < lines.size() && end - begin < sizes.searchLines && bytes < sizes.searchBytes) {
        bytes += static_cast<int64_t>(lines[end++].size()) + 2;
    }
    return end;
}

}  // namespace

SearchOutcome SearchAllLines(const TStringList& lines, const CompiledPattern& pattern, int64_t room,
                             Progress& progress, const PieceSizes& sizes) {
    const std::span<const std::string_view> all = lines.Views();
    progress.Begin(static_cast<int64_t>(all.size()));
    OutcomeMerger merger(room);
    merger.Expect(all.size());
    tbb::enumerable_thread_specific<Searcher> searchers;
    size_t next = 0;
    // A few runs per thread in flight: enough to keep every core busy while the runs are
    // merged in order.
    const auto inFlight = static_cast<size_t>(2 * tbb::info::default_concurrency());
    tbb::parallel_pipeline(
        inFlight,
        tbb::make_filter<void, std::shared_ptr<Run>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> std::shared_ptr<Run> {
                if (next == all.size() || merger.Full() || progress.Cancelled()) {
                    control.stop();
                    return nullptr;
                }
                auto run = std::make_shared<Run>();
                run->begin = next;
                run->end = next = RunEnd(all, next, sizes);
                return run;
            }) &
            tbb::make_filter<std::shared_ptr<Run>, std::shared_ptr<Run>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<Run> run) {
                    if (!merger.Full()) {
                        run->found = SearchRun(searchers.local(), pattern,
                                               all.subspan(run->begin, run->end - run->begin),
                                               lines.LinesHoldNoBreaks(), progress.CancelFlag());
                    }
                    progress.Advance(static_cast<int64_t>(run->found.searched));
                    return run;
                }) &
            tbb::make_filter<std::shared_ptr<Run>, void>(
                tbb::filter_mode::serial_in_order, [&](std::shared_ptr<Run> run) {
                    merger.Take(static_cast<int32_t>(run->begin),
                                all.subspan(run->begin, run->end - run->begin), run->found);
                }));
    return std::move(merger).Finish(progress.Cancelled());
}
