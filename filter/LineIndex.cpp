#include "LineIndex.h"

#include <algorithm>
#include <functional>

#include "LineBreaks.h"
#include "LineSlices.h"

namespace {

// Where the line that starts at `start` ends, when the next line of the same text starts at
// `next`: before the LF, CR or CR LF right before `next`.
const char* LineEndBefore(const char* start, const char* next) {
    if (next[-1] == '\n' && next - start >= 2 && next[-2] == '\r') return next - 2;
    return next - 1;
}

}  // namespace

void LineIndex::SetText(std::string_view text) {
    Clear();
    SplitLines(text, [this, text](std::string_view line) { AppendLine(text, line); });
}

void LineIndex::Append(std::string_view text, std::span<const std::string_view> lines) {
    CheckRoomForLines(starts_.size() + lines.size());
    for (const std::string_view& line : lines) AppendLine(text, line);
}

void LineIndex::Clear() {
    starts_ = {};
    segments_.clear();
}

std::string_view LineIndex::Line(size_t index) const {
    std::string_view line;
    Views(index, std::span(&line, 1));
    return line;
}

void LineIndex::Views(size_t first, std::span<std::string_view> views) const {
    const size_t stop = first + views.size();
    auto out = views.begin();
    for (size_t segment = SegmentOf(first), index = first; index < stop; ++segment) {
        const Segment& run = segments_[segment];
        const size_t runEnd = EndOfSegment(segment);
        for (; index < std::min(runEnd, stop); ++index) {
            const char* start = run.base + starts_[index];
            const char* end =
                index + 1 == runEnd ? run.end : LineEndBefore(start, run.base + starts_[index + 1]);
            *out++ = std::string_view(start, static_cast<size_t>(end - start));
        }
    }
}

void LineIndex::MoveText(std::string_view text, const char* copy) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const std::less_equal<const char*> atOrBefore;
    const auto moved = [begin, copy](const char* at) { return copy + (at - begin); };
    for (Segment& segment : segments_) {
        if (!atOrBefore(begin, segment.base) || !atOrBefore(segment.end, end)) continue;
        segment.base = moved(segment.base);
        segment.end = moved(segment.end);
    }
}

void LineIndex::AppendLine(std::string_view text, std::string_view line) {
    CheckRoomForLines(starts_.size() + 1);
    if (!segments_.empty() && FollowsLastLine(text, line)) {
        Segment& last = segments_.back();
        const auto offset = static_cast<uint64_t>(line.data() - last.base);
        if (offset < segmentBytes_) {
            starts_.push_back(static_cast<uint32_t>(offset));
            last.end = line.data() + line.size();
            return;
        }
    }
    segments_.push_back({line.data(), starts_.size(), line.data() + line.size()});
    starts_.push_back(0);
}

bool LineIndex::FollowsLastLine(std::string_view text, std::string_view line) const {
    const char* end = segments_.back().end;
    // Only the bytes of `text` may be read: the last line may lie in another text.
    if (std::less<const char*>()(end, text.data()) || line.data() <= end) return false;
    switch (line.data() - end) {
        case 1:
            return end[0] == '\n' || end[0] == '\r';
        case 2:
            return end[0] == '\r' && end[1] == '\n';
        default:
            return false;
    }
}

size_t LineIndex::SegmentOf(size_t index) const {
    if (segments_.size() == 1) return 0;
    const auto after = std::upper_bound(
        segments_.begin(), segments_.end(), index,
        [](size_t line, const Segment& segment) { return line < segment.firstLine; });
    return static_cast<size_t>(after - segments_.begin()) - 1;
}

size_t LineIndex::EndOfSegment(size_t segment) const {
    return segment + 1 < segments_.size() ? segments_[segment + 1].firstLine : starts_.size();
}
