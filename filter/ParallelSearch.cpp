#include "ParallelSearch.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "SearchInOrder.h"
#include "SearchRun.h"
#include "TStrings.h"

namespace {

// A run of loaded lines, searched as one item. Its lines are views of its own, made on the
// thread that searches them: an index of lines has no views to point at, and making them reads
// the bytes around each line start, which the search reads next.
struct Run {
    LineNumber first = 0;
    LineNumber count = 0;
    std::vector<std::string_view> lines;
    RunResults found;
};

}  // namespace

SearchOutcome SearchAllLines(LineRange lines, bool linesHoldNoBreaks,
                             const CompiledPattern& pattern, int64_t matchBytesLeft,
                             Progress& progress, const PieceSizes& sizes, StepObserver* observer) {
    progress.Begin(lines.Count());
    const CancelFlag& cancel = progress.Cancellation();
    OutcomeMerger merger(matchBytesLeft);
    merger.Expect(lines.Count());
    SearcherPool searchers;
    const LinesDecided advance = [&progress](size_t decided) {
        progress.Advance(static_cast<int64_t>(decided));
    };
    LineNumber next = 0;
    SearchInOrder(
        SerialSource<Run>([&]() -> std::shared_ptr<Run> {
            if (next == lines.Count() || merger.Full() || cancel.Cancelled()) return nullptr;
            auto run = std::make_shared<Run>();
            run->first = next;
            run->count = lines.RunLength(next, sizes.searchLines, sizes.searchBytes);
            next += run->count;
            return run;
        }),
        [&](Run& run) {
            run.lines.resize(run.count);
            lines.Views(run.first, run.lines);
            if (merger.Full()) return;
            run.found =
                SearchRun(searchers, pattern, run.lines, linesHoldNoBreaks, cancel, advance);
        },
        [&](Run& run) { merger.Take(run.first, run.lines, run.found); }, kItemsInFlightPerCore,
        observer);
    return std::move(merger).Finish(cancel.Cancelled());
}
