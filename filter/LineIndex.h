#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "LineNumber.h"
#include "Memory.h"

// The lines that the line rule (LineBreaks.h) cut from texts, kept in 4 bytes a line: the offset
// of each line's start from the start of its segment, a run of lines that lie one after another
// in one text within 2 GiB, and in the top bit whether the line break before that start is a
// CR LF. A line ends where that line break begins, so only the end of each segment's last line
// is kept. For a file of many lines this is a quarter of the memory of a view a line, and a
// quarter of its first touches; and making views of the lines reads no byte of the text, which
// would cost more than the search that reads it next.
class LineIndex {
  public:
    // The most bytes that one segment spans, so that every offset fits 31 bits.
    static constexpr uint64_t kSegmentBytes = uint64_t(1) << 31;
    // The top bit of an entry: the line break before the line's start is a CR LF, not one byte.
    static constexpr uint32_t kAfterCrLf = uint32_t(1) << 31;

    // `segmentBytes` other than kSegmentBytes lets a test cross segment borders in a small text.
    explicit LineIndex(uint64_t segmentBytes = kSegmentBytes) : segmentBytes_(segmentBytes) {}

    // Replaces the lines by those cut from `text`.
    void SetText(std::string_view text);
    // Appends `lines`, cut from `text` by the line rule and lying in it, so none holds CR or LF.
    // A line that directly follows the last one appended, within `text`, joins its segment; any
    // other starts a new one. Raises EStringListError when there are more lines than a list
    // can count.
    void Append(std::string_view text, std::span<const std::string_view> lines);
    // As Append, for `lines` that are every line the line rule cut from `text` on from the last
    // one appended: the gap between two lines is their line break, so no byte of `text` is read
    // (a mapped text is several times slower to read than the copy the lines are cut from).
    void AppendEveryLine(std::string_view text, std::span<const std::string_view> lines);
    // The same for a run of lines cut on another thread, without a view a line: `first`, and
    // the others as StartsAfterFirst gave them, the last ending at `end`. Takes little time on
    // the one thread that appends.
    void AppendEveryLine(std::string_view text, std::string_view first,
                         std::span<const uint32_t> following, const char* end);
    // Into `following`, the lines of `lines` after the first, each as its start's offset from
    // the first line's start and whether a CR LF breaks it from the line before: `lines` are
    // every line the line rule cut from a text within 2 GiB, in order, wherever that text lies.
    // Any thread may work it out.
    static void StartsAfterFirst(std::span<const std::string_view> lines,
                                 std::vector<uint32_t>& following);
    // Capacity for about `lines` lines in all, where `budget` has the headroom: pages that stay
    // unused take no memory, where growing would copy the index into fresh memory. None where it
    // has not, as the number is a guess.
    void Reserve(LineNumber lines, memory::Budget& budget) {
        memory::ReserveWithin(starts_, lines, budget);
    }
    // Capacity for `more` lines past Count(), taken from `budget` before it is touched, so that
    // appending them takes no memory that was not weighed (memory::ReserveMoreWithin). Raises
    // std::bad_alloc where it does not fit. Every block of the index must come from one budget.
    void ReserveMore(size_t more, memory::Budget& budget) {
        memory::ReserveMoreWithin(starts_, more, budget);
    }
    void Clear();

    LineNumber Count() const { return LineNumberOf(starts_.size()); }
    // The line at `index`, below Count().
    std::string_view Line(LineNumber index) const;
    // The lines from `first` on into `views`, as many as it holds (first + views.size() must not
    // pass Count()): a search works on runs of views.
    void Views(LineNumber first, std::span<std::string_view> views) const;

    // How many lines from `first` on a run of at most `lines` lines takes when it ends after the
    // line that brings it to `bytes` bytes or more, counted from line start to line start:
    // found from the offsets alone, without reading the text. A run ends at a segment's end.
    LineNumber RunLength(LineNumber first, LineNumber lines, uint64_t bytes) const;

    // The bytes of `text` now stand at `copy` as well, in the same order: every line that lies in
    // `text` reads from the copy from now on, so `text` may go. Takes time by segments, not lines.
    void MoveText(std::string_view text, const char* copy);

  private:
    struct Segment {
        const char* base;  // where its first line starts; the offsets count from here
        size_t firstLine;  // its first line's index in the whole index
        const char* end;   // where its last line ends
    };

    // Raises EStringListError, before anything changes, where `more` lines past Count() would be
    // more than a list holds.
    void CheckCountable(size_t more) const { LineNumberOf(starts_.size() + more); }
    // Appends `line`, which lies in `text`.
    // `everyLine`: see AppendEveryLine.
    void AppendLine(std::string_view text, std::string_view line, bool everyLine);
    // The length of the line break between the last line appended and `line` of `text`, when
    // `line` starts right after it; else 0.
    size_t BreakBefore(std::string_view text, std::string_view line, bool everyLine) const;
    // The segment that holds the line at `index`.
    size_t SegmentOf(size_t index) const;
    // The index one past the last line of segment `segment`.
    size_t EndOfSegment(size_t segment) const;

    uint64_t segmentBytes_;
    std::vector<uint32_t, memory::LargeBlockAllocator<uint32_t>> starts_;
    std::vector<Segment> segments_;
};
