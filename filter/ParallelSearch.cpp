#include "ParallelSearch.h"

#include <memory>

#include "SearchInOrder.h"
#include "SearchRun.h"
#include "TStrings.h"

namespace {

// A run of loaded lines, searched as one item.
struct Run {
    size_t first = 0;
    std::span<const std::string_view> lines;
    RunResults found;
};

// Where the run that starts at line `begin` ends.
size_t RunEnd(std::span<const std::string_view> lines, size_t begin, const PieceSizes& sizes) {
    size_t end = begin;
    int64_t bytes = 0;
    while (end < lines.size() && end - begin < sizes.searchLines && bytes < sizes.searchBytes) {
        bytes += JoinedLength(lines[end++]);
    }
    return end;
}

}  // namespace

SearchOutcome SearchAllLines(std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                             const CompiledPattern& pattern, int64_t room, Progress& progress,
                             const PieceSizes& sizes) {
    progress.Begin(static_cast<int64_t>(lines.size()));
    const CancelFlag& cancel = progress.Cancellation();
    OutcomeMerger merger(room);
    merger.Expect(lines.size());
    SearcherPool searchers;
    const LinesDecided advance = [&progress](size_t decided) {
        progress.Advance(static_cast<int64_t>(decided));
    };
    size_t next = 0;
    SearchInOrder(
        SerialSource<Run>([&]() -> std::shared_ptr<Run> {
            if (next == lines.size() || merger.Full() || cancel.Cancelled()) return nullptr;
            auto run = std::make_shared<Run>();
            run->first = next;
            next = RunEnd(lines, next, sizes);
            run->lines = lines.subspan(run->first, next - run->first);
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
