#include "ParallelSearch.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "SearchInOrder.h"
#include "SearchRun.h"
#include "TStrings.h"

namespace {

// A run of loaded lines, searched as one item. Its lines are views of its own: an index of
// lines has none to point at.
struct Run {
    size_t first = 0;
    std::vector<std::string_view> lines;
    RunResults found;
};

// The lines of a run are taken a few at a time, as the bytes may end it before its most lines.
constexpr size_t kViewsAtATime = 256;

// Fills `run` with the lines from `run.first` on, up to the most lines or bytes of a run.
void FillRun(const LineRange& lines, const PieceSizes& sizes, Run& run) {
    int64_t bytes = 0;
    size_t taken = 0;
    while (run.first + taken < lines.Count() && taken < sizes.searchLines &&
           bytes < sizes.searchBytes) {
        if (taken == run.lines.size()) {
            const size_t more = std::min(
                {kViewsAtATime, sizes.searchLines - taken, lines.Count() - run.first - taken});
            run.lines.resize(taken + more);
            lines.Views(run.first + taken, std::span(run.lines).subspan(taken));
        }
        bytes += JoinedLength(run.lines[taken++]);
    }
    run.lines.resize(taken);
}

}  // namespace

SearchOutcome SearchAllLines(LineRange lines, bool linesHoldNoBreaks,
                             const CompiledPattern& pattern, int64_t room, Progress& progress,
                             const PieceSizes& sizes) {
    progress.Begin(static_cast<int64_t>(lines.Count()));
    const CancelFlag& cancel = progress.Cancellation();
    OutcomeMerger merger(room);
    merger.Expect(lines.Count());
    SearcherPool searchers;
    const LinesDecided advance = [&progress](size_t decided) {
        progress.Advance(static_cast<int64_t>(decided));
    };
    size_t next = 0;
    SearchInOrder(
        SerialSource<Run>([&]() -> std::shared_ptr<Run> {
            if (next == lines.Count() || merger.Full() || cancel.Cancelled()) return nullptr;
            auto run = std::make_shared<Run>();
            run->first = next;
            FillRun(lines, sizes, *run);
            next += run->lines.size();
            return run;
        }),
        [&](Run& run) {
            if (merger.Full()) return;
            run.found =
                SearchRun(searchers, pattern, run.lines, linesHoldNoBreaks, cancel, advance);
        },
        [&](Run& run) { merger.Take(static_cast<int32_t>(run.first), run.lines, run.found); });
    return std::move(merger).Finish(cancel.Cancelled());
}
