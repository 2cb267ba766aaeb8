#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LineBreaks.h"
#include "LineIndex.h"
#include "LineNumber.h"
#include "Platform.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

const std::string kTooManyLines = "Too many lines: a list holds at most 2147483647";

std::vector<std::string_view> SplitToViews(std::string_view text) {
    std::vector<std::string_view> lines;
    SplitLines(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

// Every line of the index, read one at a time and then all at once: both must give the views
// that `expected` holds, at the same addresses.
void ExpectLines(const LineIndex& index, const std::vector<std::string_view>& expected) {
    ASSERT_EQ(index.Count(), LineNumberOf(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(index.Line(i).data(), expected[i].data()) << "line " << i;
        EXPECT_EQ(index.Line(i), expected[i]) << "line " << i;
    }
    std::vector<std::string_view> all(index.Count());
    index.Views(0, all);
    EXPECT_EQ(all, expected);
}

struct TextCase {
    const char* name;
    std::string text;
};
using ::PrintTo;

// Every way a line can end, and the NUL that is an ordinary byte of its line.
const TextCase kTexts[] = {
    {"Empty", ""},
    {"OneLineNoBreak", "a"},
    {"CrLf", "a\r\n"},
    {"Lf", "a\n"},
    {"Cr", "a\r"},
    {"LfCr", "a\n\rb"},
    {"CrCrLf", "a\r\r\nb"},
    {"OnlyCrLf", "\r\n"},
    {"TwoLf", "\n\n"},
    {"CrLfCrLf", "a\r\n\r\n"},
    {"NulInLine", "a\0b\r\nc"s},
    {"NulFirst", "\0a"s},
    {"EmptyLinesEveryWay", "\r\r\n\n\r\n\r\r\n\n"},
    {"LastLineUnended", "ab\ncd\r\nef\rgh"},
};

class EveryLineEnd : public testing::TestWithParam<TextCase> {};

TEST_P(EveryLineEnd, ReadsBackTheLinesOfTheLineRule) {
    const std::string& text = GetParam().text;
    LineIndex index;
    index.SetText(text);
    ExpectLines(index, SplitToViews(text));
}

// A segment of a few bytes puts a border at nearly every line and between a line and its break.
TEST_P(EveryLineEnd, ReadsBackTheSameAcrossSegmentBorders) {
    const std::string& text = GetParam().text;
    for (const uint64_t segmentBytes : {1, 2, 3, 5}) {
        LineIndex index(segmentBytes);
        index.SetText(text);
        ExpectLines(index, SplitToViews(text));
    }
}

// The lines that a load hands over piece by piece: the first line of a piece continues the
// segment of the piece before. A load that hands over every line tells the breaks from the gaps
// alone.
TEST_P(EveryLineEnd, ReadsBackLinesAppendedOneAtATime) {
    const std::string& text = GetParam().text;
    const std::vector<std::string_view> lines = SplitToViews(text);
    LineIndex index;
    for (const std::string_view& line : lines) index.Append(text, std::span(&line, 1));
    ExpectLines(index, lines);
    LineIndex everyLine;
    for (const std::string_view& line : lines) everyLine.AppendEveryLine(text, std::span(&line, 1));
    ExpectLines(everyLine, lines);
}

// A load's threads cut the lines in a copy of the text and hand over their starts alone.
TEST_P(EveryLineEnd, ReadsBackLinesHandedOverAsStartsCutInACopy) {
    const std::string& text = GetParam().text;
    const std::string copy = text;
    const std::vector<std::string_view> lines = SplitToViews(text);
    if (lines.empty()) return;
    std::vector<uint32_t> following;
    LineIndex::StartsAfterFirst(SplitToViews(copy), following);
    LineIndex index;
    index.AppendEveryLine(text, lines.front(), following,
                          lines.back().data() + lines.back().size());
    ExpectLines(index, lines);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryLineEnd, testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that outgrows its buffer goes on in another: the last line of the first buffer has
// no line break after it to tell where it ends.
TEST(LineIndex, LinesOfSeveralTextsEachEndInTheirOwn) {
    const std::string first = "a\nbc";
    const std::string second = "de\r\nf\r";
    LineIndex index;
    index.Append(first, SplitToViews(first));
    index.Append(second, SplitToViews(second));
    std::vector<std::string_view> expected = SplitToViews(first);
    for (const std::string_view& line : SplitToViews(second)) expected.push_back(line);
    ExpectLines(index, expected);
}

// Lines of one text that do not follow one another: the bytes between them are not one line
// break, so the first line's end cannot be read off the next line's start. Two breaks in a row
// are as long as a CR LF.
TEST(LineIndex, LinesThatSkipPartOfTheirTextEndWhereTheyEnded) {
    const std::string text = "a\nskipped\nc\n\nd\r\re";
    const std::vector<std::string_view> all = SplitToViews(text);
    ASSERT_EQ(all.size(), 7u);
    const std::vector<std::string_view> kept = {all[0], all[2], all[4], all[6]};
    LineIndex index;
    index.Append(text, kept);
    ExpectLines(index, kept);
}

TEST(LineIndex, ClearLeavesNoLinesAndTakesNewOnes) {
    const std::string text = "a\nb";
    const std::vector<std::string_view> lines = SplitToViews(text);
    LineIndex index;
    index.SetText(text);
    index.Clear();
    EXPECT_EQ(index.Count(), 0);
    index.Append(text, std::span(lines).last(1));
    ExpectLines(index, {lines.back()});
}

// The window copies a mapped file's bytes before another program may change them: the lines
// must then read the copy, the bytes they pointed to may change, and the lines of other texts
// stay where they were.
TEST(LineIndex, MovedOntoACopyReadsTheCopy) {
    for (const uint64_t segmentBytes : {uint64_t(3), LineIndex::kSegmentBytes}) {
        std::string moving = "one\r\ntwo\n\nthree\rfour";
        const std::string staying = "five\nsix";
        LineIndex index(segmentBytes);
        index.Append(moving, SplitToViews(moving));
        index.Append(staying, SplitToViews(staying));
        const std::string copy = moving;
        index.MoveText(moving, copy.data());
        std::fill(moving.begin(), moving.end(), '\n');

        std::vector<std::string_view> expected = SplitToViews(copy);
        for (const std::string_view& line : SplitToViews(staying)) expected.push_back(line);
        ExpectLines(index, expected);
    }
}

// A line that starts 2 GiB or more past its segment's first line starts a segment of its own:
// its offset would not fit 31 bits. A mapping that is never touched but for a few bytes takes
// no memory.
TEST(LineIndex, ALineStartingPastTwoGiBStartsASegment) {
    const size_t size = (size_t(1) << 31) + 4096;
    char* bytes = MapPages(size);
    const size_t secondStart = (size_t(1) << 31) + 16;
    bytes[secondStart - 1] = '\n';
    bytes[secondStart] = 'b';
    const std::string_view text(bytes, secondStart + 1);
    const std::vector<std::string_view> lines = {std::string_view(bytes, secondStart - 1),
                                                 std::string_view(bytes + secondStart, 1)};
    LineIndex index;
    index.Append(text, lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(index.Line(i).data(), lines[i].data()) << "line " << i;
        EXPECT_EQ(index.Line(i).size(), lines[i].size()) << "line " << i;
    }
    UnmapPages(bytes, size);
}

// A list counts at most kMostLines lines: the one conversion of a size into a count refuses any
// more, where a cast would wrap (2^32 lines to none).
TEST(LineNumberOf, RefusesMoreLinesThanAListCounts) {
    const auto most = static_cast<size_t>(kMostLines);
    for (const auto& [size, error] : {std::pair{size_t{0}, ""s},
                                      {most, ""s},
                                      {most + 1, kTooManyLines},
                                      {size_t(1) << 32, kTooManyLines},
                                      {SIZE_MAX, kTooManyLines}}) {
        EXPECT_EQ(ErrorOf([size] { LineNumberOf(size); }), error) << size << " lines";
    }
}

// An index refuses a run of lines that would take it past the most lines a list counts before it
// reads or keeps any of them: the run's starts here lie in pages that may not be read.
TEST(LineIndex, RefusesARunPastTheMostLinesBeforeReadingIt) {
    const size_t bytes = static_cast<size_t>(kMostLines) * sizeof(uint32_t);
    char* pages = nullptr;
    try {
        pages = MapPages(bytes);
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "no 8 GiB of pages that take no memory here";
    }
    ProtectPages(pages, bytes, false);
    const std::span<const uint32_t> starts(reinterpret_cast<const uint32_t*>(pages),
                                           static_cast<size_t>(kMostLines));
    const std::string_view text = "a\nb";
    LineIndex index;
    index.SetText(text.substr(0, 1));
    EXPECT_EQ(ErrorOf([&] {
                  index.AppendEveryLine(text, text.substr(2), starts, text.data() + text.size());
              }),
              kTooManyLines);
    ExpectLines(index, {text.substr(0, 1)});
    UnmapPages(pages, bytes);
}

// A search takes runs of lines sized by their bytes, which the offsets tell without the text.
TEST(LineIndex, ARunEndsAtItsBytesItsMostLinesOrItsSegment) {
    const std::string text = "aa\nbbb\r\nc\n\nddddd";  // lines start at 0, 3, 8, 10 and 11
    struct Run {
        uint64_t segmentBytes;
        LineNumber first, lines;
        uint64_t bytes;
        LineNumber length;
    };
    for (const Run run : {Run{LineIndex::kSegmentBytes, 0, 10, 4, 2},
                          {LineIndex::kSegmentBytes, 0, 10, 3, 1},
                          {LineIndex::kSegmentBytes, 0, 10, 1, 1},
                          {LineIndex::kSegmentBytes, 0, 1, 100, 1},
                          {LineIndex::kSegmentBytes, 1, 10, 100, 4},
                          {LineIndex::kSegmentBytes, 2, 2, 100, 2},
                          {5, 0, 10, 100, 2},
                          {5, 2, 10, 100, 3}}) {
        LineIndex index(run.segmentBytes);
        index.SetText(text);
        EXPECT_EQ(index.RunLength(run.first, run.lines, run.bytes), run.length)
            << "from line " << run.first << ", at most " << run.lines << " lines and " << run.bytes
            << " bytes, segments of " << run.segmentBytes << " bytes";
    }
}

// Random texts of line ends, NULs and letters, appended in random runs of lines with random
// segment sizes, and read back in random ranges.
TEST(LineIndex, RandomTextsReadBackAsTheirViews) {
    std::mt19937 random(20261215);
    const std::string bytes = "ab\r\n\0"s;
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, 'a');
        for (char& byte : text) byte = bytes[random() % bytes.size()];
        const uint64_t segmentBytes = round % 2 == 0 ? LineIndex::kSegmentBytes : 1 + random() % 16;
        const std::vector<std::string_view> lines = SplitToViews(text);

        // Appended as views, as every line by its views, or as every line by its starts.
        const int way = round / 2 % 3;

        LineIndex index(segmentBytes);
        for (size_t done = 0; done < lines.size();) {
            const size_t run = std::min<size_t>(1 + random() % 4, lines.size() - done);
            const auto appended = std::span(lines).subspan(done, run);
            if (way == 0) {
                index.Append(text, appended);
            } else if (way == 1) {
                index.AppendEveryLine(text, appended);
            } else {
                std::vector<uint32_t> following;
                LineIndex::StartsAfterFirst(appended, following);
                index.AppendEveryLine(text, appended.front(), following,
                                      appended.back().data() + appended.back().size());
            }
            done += run;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectLines(index, lines)) << "text of round " << round;

        const size_t first = lines.empty() ? 0 : random() % lines.size();
        std::vector<std::string_view> range(random() % (lines.size() - first + 1));
        index.Views(first, range);
        EXPECT_TRUE(std::equal(range.begin(), range.end(), lines.begin() + first))
            << "range from " << first << " in round " << round;
    }
}

}  // namespace
