#include "LineCollector.h"

#include <algorithm>

LineCollector::LineCollector(const CompiledPattern* pattern, int64_t matchBytesLeft,
                             memory::Budget& budget, Progress& progress)
    : pattern_(pattern),
      // The first matching lines are copied as they are searched, while their bytes are in the
      // cache, as many as a view can show: a view never shows more, whatever bytes the caller
      // lets the matching lines take (a bench counts them all). Any more that are shown are read
      // where they lie.
      merger_(matchBytesLeft, std::min(matchBytesLeft, kViewCapacity), &budget),
      budget_(budget),
      progress_(progress) {}

RunResults LineCollector::Search(std::span<const std::string_view> lines,
                                 const LinesDecided& decided) {
    if (!StillSearching()) return {};
    return SearchRun(searchers_, *pattern_, lines, true, progress_.Cancellation(), decided);
}

LineNumber LineCollector::Append(std::string_view text, std::span<const std::string_view> lines) {
    const LineNumber first = lines_.Count();
    lines_.ReserveMore(lines.size(), budget_);
    lines_.AppendEveryLine(text, lines);
    return first;
}

LineNumber LineCollector::AppendEveryLine(std::string_view text, std::string_view first,
                                          std::span<const uint32_t> following, const char* end) {
    const LineNumber number = lines_.Count();
    lines_.ReserveMore(1 + following.size(), budget_);
    lines_.AppendEveryLine(text, first, following, end);
    return number;
}

void LineCollector::Merge(LineNumber first, std::span<const std::string_view> lines,
                          const RunResults& found) {
    if (pattern_) merger_.Take(first, lines, found);
}

void LineCollector::SearchAndAppend(std::string_view text,
                                    std::span<const std::string_view> lines) {
    const RunResults found = Search(lines, CountedAlready);
    Merge(Append(text, lines), lines, found);
}
