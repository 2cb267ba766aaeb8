/*
 * Stores lines as offsets within segments and turns them back into views. A line enters through
 * AppendLine, which joins it to the last segment or opens a new one; only the run form of
 * AppendEveryLine adds entries in bulk, after its first line has gone that way. Reading finds the
 * segment by binary search and rebuilds each line's end from the next entry, or from the segment's
 * stored end for its last line. So starts_ and segments_ must grow together: a segment's first
 * entry is 0, and its firstLine is that entry's index.
 */
#include "LineIndex.h"

#include <algorithm>
#include <functional>

#include "LineBreaks.h"

namespace {

constexpr uint32_t kAfterCrLf = LineIndex::kAfterCrLf;

uint32_t OffsetOf(uint32_t entry) {
    return entry & ~kAfterCrLf;
}

// Where the line before the line of `entry`, which starts at `start`, ends.
const char* EndBefore(const char* start, uint32_t entry) {
    // An entry of 10 with the CR LF bit set puts the end of the line before at offset 8; without
    // the bit, at 9.
    return start - ((entry & kAfterCrLf) != 0 ? 2 : 1);
}

}  // namespace

void LineIndex::SetText(std::string_view text) {
    Clear();
    SplitLines(text, [this, text](std::string_view line) { AppendLine(text, line, true); });
}

void LineIndex::Append(std::string_view text, std::span<const std::string_view> lines) {
    // Checked for the whole batch first, so that too many lines raise the error before a part of
    // them is appended.
    CheckCountable(lines.size());
    for (const std::string_view& line : lines) AppendLine(text, line, false);
}

void LineIndex::AppendEveryLine(std::string_view text, std::span<const std::string_view> lines) {
    CheckCountable(lines.size());
    for (const std::string_view& line : lines) AppendLine(text, line, true);
}

void LineIndex::AppendEveryLine(std::string_view text, std::string_view first,
                                std::span<const uint32_t> following, const char* end) {
    CheckCountable(1 + following.size());
    AppendLine(text, first, true);
    if (following.empty()) return;
    // Looked up only now, as AppendLine may have opened a new segment for `first`.
    Segment& last = segments_.back();
    const auto firstOffset = static_cast<uint64_t>(first.data() - last.base);
    // Offsets rise, so when the last one fits the segment, all do. With `first` at offset 100,
    // entries 10 and 25 become 110 and 125.
    if (firstOffset + OffsetOf(following.back()) < segmentBytes_) {
        // Below 2^31, the sum leaves the CR LF bit as it is.
        const auto shift = static_cast<uint32_t>(firstOffset);
        const size_t from = starts_.size();
        starts_.insert(starts_.end(), following.begin(), following.end());
        for (auto at = starts_.begin() + static_cast<ptrdiff_t>(from); at != starts_.end(); ++at) {
            *at += shift;
        }
        // AppendLine left this at the end of `first`; the next append measures its line break from
        // here.
        last.end = end;
        return;
    }
    // Across a segment's border, line by line: each but the last ends before the next one's
    // line break.
    for (size_t at = 0; at < following.size(); ++at) {
        const char* start = first.data() + OffsetOf(following[at]);
        const char* lineEnd =
            at + 1 < following.size()
                ? EndBefore(first.data() + OffsetOf(following[at + 1]), following[at + 1])
                : end;
        AppendLine(text, std::string_view(start, static_cast<size_t>(lineEnd - start)), true);
    }
}

// The first line gets no entry, since the break before it depends on what was appended last. For
// "ab", CR LF, "c", the second line gives offset 4 with the CR LF bit.
void LineIndex::StartsAfterFirst(std::span<const std::string_view> lines,
                                 std::vector<uint32_t>& following) {
    following.clear();
    for (size_t at = 1; at < lines.size(); ++at) {
        const char* endBefore = lines[at - 1].data() + lines[at - 1].size();
        const bool afterCrLf = lines[at].data() - endBefore == 2;
        following.push_back(static_cast<uint32_t>(lines[at].data() - lines[0].data()) |
                            (afterCrLf ? kAfterCrLf : 0));
    }
}

void LineIndex::Clear() {
    starts_ = {};
    segments_.clear();
}

std::string_view LineIndex::Line(LineNumber index) const {
    std::string_view line;
    Views(index, std::span(&line, 1));
    return line;
}

void LineIndex::Views(LineNumber first, std::span<std::string_view> views) const {
    const size_t stop = first + views.size();
    auto out = views.begin();
    // With empty `views` the loop does not run, so what SegmentOf gives for an empty index is not
    // used.
    for (size_t segment = SegmentOf(first), index = first; index < stop; ++segment) {
        const Segment& run = segments_[segment];
        const size_t runEnd = EndOfSegment(segment);
        // Each line but the segment's last ends before the next one's start.
        const size_t ended = std::min(runEnd - 1, stop);
        const char* start = run.base + OffsetOf(starts_[index]);
        for (; index < ended; ++index) {
            const uint32_t entry = starts_[index + 1];
            const char* next = run.base + OffsetOf(entry);
            *out++ = std::string_view(start, static_cast<size_t>(EndBefore(next, entry) - start));
            start = next;
        }
        // True only when the segment's last line is wanted too: its end is stored, as no entry
        // follows it in the segment.
        if (index < stop) {
            *out++ = std::string_view(start, static_cast<size_t>(run.end - start));
            ++index;
        }
    }
}

// `lines` must be at least 1, as the first line is counted whatever its length. For offsets 0, 10,
// 25, 40 and 20 bytes, only 10 lies below 20, so the run takes two lines, which span 25 bytes.
LineNumber LineIndex::RunLength(LineNumber first, LineNumber lines, uint64_t bytes) const {
    const auto begin = starts_.begin() + first;
    const auto last = begin + std::min<ptrdiff_t>(lines, EndOfSegment(SegmentOf(first)) - first);
    // The lines after `first` that start less than `bytes` past it; offsets rise in a segment.
    const uint32_t firstStart = OffsetOf(*begin);
    const auto end = std::partition_point(begin + 1, last, [firstStart, bytes](uint32_t entry) {
        return OffsetOf(entry) - firstStart < bytes;
    });
    return LineNumberOf(end - begin);
}

void LineIndex::MoveText(std::string_view text, const char* copy) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Segments may lie in unrelated texts, where only the library's comparison objects give
    // pointers a dependable order.
    const std::less_equal<const char*> atOrBefore;
    const auto moved = [begin, copy](const char* at) { return copy + (at - begin); };
    for (Segment& segment : segments_) {
        if (!atOrBefore(begin, segment.base) || !atOrBefore(segment.end, end)) continue;
        // The entries stay as they are, since they count from the base.
        segment.base = moved(segment.base);
        segment.end = moved(segment.end);
    }
}

void LineIndex::AppendLine(std::string_view text, std::string_view line, bool everyLine) {
    CheckCountable(1);
    if (!segments_.empty()) {
        Segment& last = segments_.back();
        const size_t lineBreak = BreakBefore(text, line, everyLine);
        const auto offset = static_cast<uint64_t>(line.data() - last.base);
        // A line too far from the base opens a segment even when it directly follows the last one.
        if (lineBreak != 0 && offset < segmentBytes_) {
            starts_.push_back(static_cast<uint32_t>(offset) | (lineBreak == 2 ? kAfterCrLf : 0));
            last.end = line.data() + line.size();
            return;
        }
    }
    // firstLine is taken before the entry is pushed, so that it is the new line's own index.
    segments_.push_back({line.data(), starts_.size(), line.data() + line.size()});
    starts_.push_back(0);
}

size_t LineIndex::BreakBefore(std::string_view text, std::string_view line, bool everyLine) const {
    const char* end = segments_.back().end;
    // Only the bytes of `text` may be read: the last line may lie in another text.
    if (std::less<const char*>()(end, text.data()) || line.data() <= end) return 0;
    // Between two lines next to each other, one or two bytes are one break, and two are CR LF:
    // two breaks would have an empty line between them.
    if (everyLine) return line.data() - end <= 2 ? static_cast<size_t>(line.data() - end) : 0;
    // Lines may have been left out here, so the bytes decide: two LFs are a gap of 2 with an empty
    // line missing between them, and the line starts a new segment.
    switch (line.data() - end) {
        case 1:
            return end[0] == '\n' || end[0] == '\r' ? 1 : 0;
        case 2:
            return end[0] == '\r' && end[1] == '\n' ? 2 : 0;
        default:
            return 0;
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
