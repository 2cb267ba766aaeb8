#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "LineBreaks.h"
#include "Memory.h"
#include "TStringList.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

struct SplitCase {
    std::string written;
    std::vector<std::string> lines;
    std::string readBack;
};

class SplitAndJoin : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAndJoin, CutsIntoLinesAndJoinsWithCrLf) {
    const SplitCase& c = GetParam();
    TStringList list;
    list.SetText(Text(c.written));
    EXPECT_EQ(LinesOf(list), c.lines);
    EXPECT_EQ(list.GetText().ToString(), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitAndJoin,
                         testing::Values(SplitCase{"", {}, ""}, SplitCase{"a", {"a"}, "a\r\n"},
                                         SplitCase{"a\r\n", {"a"}, "a\r\n"},
                                         SplitCase{"a\n", {"a"}, "a\r\n"},
                                         SplitCase{"a\r", {"a"}, "a\r\n"},
                                         SplitCase{"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
                                         SplitCase{"a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
                                         SplitCase{"\r\n", {""}, "\r\n"},
                                         SplitCase{"\n\n", {"", ""}, "\r\n\r\n"},
                                         SplitCase{"a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
                                         // A NUL byte is an ordinary byte of its line.
                                         SplitCase{"a\0b\r\nc"s, {"a\0b"s, "c"}, "a\0b\r\nc\r\n"s},
                                         SplitCase{"\0a"s, {"\0a"s}, "\0a\r\n"s}));

// Each way of skimming a text for line ends (byte by byte, 16 and 32 bytes at a time) must cut
// exactly as a byte-wise scan: line ends at every offset around block boundaries, and CR LF
// pairs split across two blocks.
struct Skimmer {
    const char* name;
    bool (*available)();
    const char* (*cut)(const char* begin, const char* end, std::vector<std::string>& lines);
    const char* (*firstBreak)(const char* begin, const char* end);
};

template <class Breaks>
const char* CutBy(const char* begin, const char* end, std::vector<std::string>& lines) {
    auto add = [&](std::string_view line) { lines.emplace_back(line); };
    return linebreaks::CutEndedLinesBy<Breaks>(begin, end, true, add);
}

const Skimmer kSkimmers[] = {
    {"ByteWise", [] { return true; }, CutBy<linebreaks::NoBlocks>,
     linebreaks::FirstBreakBy<linebreaks::NoBlocks>},
#if defined(__SSE2__)
    {"Sse2", [] { return true; }, CutBy<linebreaks::BreaksIn16>,
     linebreaks::FirstBreakBy<linebreaks::BreaksIn16>},
#endif
#if defined(LINE_BREAKS_AVX2)
    {"Avx2", linebreaks::HasAvx2,
     [](const char* begin, const char* end, std::vector<std::string>& lines) {
         auto add = [&](std::string_view line) { lines.emplace_back(line); };
         return linebreaks::SkimIn32([&](auto breaks) __attribute__((always_inline)) {
             return linebreaks::CutEndedLinesBy<decltype(breaks)>(begin, end, true, add);
         });
     },
     [](const char* begin, const char* end) {
         return linebreaks::SkimIn32([&](auto breaks) __attribute__((always_inline)) {
             return linebreaks::FirstBreakBy<decltype(breaks)>(begin, end);
         });
     }},
#endif
};

void PrintTo(const Skimmer& skimmer, std::ostream* out) {
    *out << skimmer.name;
}

class SkimmedLines : public testing::TestWithParam<Skimmer> {};

TEST_P(SkimmedLines, AgreeWithByteWiseScanAcrossBlockBoundaries) {
    if (!GetParam().available()) GTEST_SKIP() << "this processor lacks " << GetParam().name;
    const std::string ends[] = {"\n", "\r", "\r\n", "\n\r"};
    for (size_t length = 0; length < 72; ++length) {
        for (const std::string& end : ends) {
            for (size_t at = 0; at <= length; ++at) {
                std::string text(length, 'x');
                text.insert(at, end);
                text.insert(0, std::string(at % 5, 'y') + "\r\n");

                std::vector<std::string> expected;
                std::string line;
                for (size_t i = 0; i < text.size(); ++i) {
                    if (text[i] != '\r' && text[i] != '\n') {
                        line += text[i];
                        continue;
                    }
                    expected.push_back(line);
                    line.clear();
                    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                }

                std::vector<std::string> actual;
                const char* rest = GetParam().cut(text.data(), text.data() + text.size(), actual);
                EXPECT_EQ(
                    std::string_view(rest, static_cast<size_t>(text.data() + text.size() - rest)),
                    line);
                ASSERT_EQ(actual, expected) << "length " << length << " at " << at;

                const char* secondLine = text.data() + at % 5 + 2;  // after the "\r\n" put first
                EXPECT_EQ(GetParam().firstBreak(secondLine, text.data() + text.size()),
                          secondLine + at);
                EXPECT_EQ(GetParam().firstBreak(secondLine, secondLine + at), secondLine + at);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, SkimmedLines, testing::ValuesIn(kSkimmers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TStringList, JoiningThenCuttingGivesTheSameLines) {
    TStringList list;
    for (const char* line : {"one", "", "three", "one"}) list.Add(Text(line));
    TStringList again;
    again.SetText(list.GetText());
    EXPECT_EQ(LinesOf(again), LinesOf(list));
}

TEST(TStringList, IndexOutsideTheListRaises) {
    TStringList list;
    list.Add(Text("a"));
    for (int32_t index : {-1, 1}) {
        try {
            list.Strings(index);
            FAIL() << "no error for index " << index;
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

// Lines handed from one list to another share their bytes, and stay valid after the list they
// came from is cleared.
TEST(TStringList, SharedLinesOutliveTheListTheyCameFrom) {
    TStringList source;
    source.SetText(Text("alpha\nbeta\n"));
    TStringList copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Strings(1).Data(), source.Strings(1).Data());
    source.Clear();
    source.SetText(Text("other"));
    EXPECT_EQ(LinesOf(copy), (std::vector<std::string>{"alpha", "beta"}));
}

// A line handed out shares the owners of its list's bytes; bytes the list takes on afterwards
// must not join them, or the line would keep them alive after the list let go of them.
TEST(TStringList, ALineHandedOutKeepsNoLaterBytesOfItsListAlive) {
    TStringList source;
    source.Add(Text("handed out"));
    TStringList holder;
    holder.Add(source.Strings(0));

    std::weak_ptr<const std::string> laterBytes;
    {
        auto bytes = std::make_shared<const std::string>("added later");
        laterBytes = bytes;
        source.Add(Text(bytes, *bytes));
    }
    source.Clear();

    EXPECT_TRUE(laterBytes.expired());
    EXPECT_EQ(LinesOf(holder), std::vector<std::string>{"handed out"});
}

TEST(TStringList, AddingItsOwnLineKeepsItValid) {
    TStringList list;
    list.Add(Text("first"));
    list.Add(list.Strings(0));
    list.Add(Text("second"));
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first", "first", "second"}));
}

// Lines cut from a text stand in an index; a line added to them may hold any bytes, so the list
// then holds views: the lines it had keep their bytes, and a search may no longer take them for
// lines without breaks until the list is cleared.
TEST(TStringList, AddingToLinesCutFromATextKeepsThem) {
    const Text text("a\r\n\nb");
    TStringList list;
    list.SetText(text);
    list.Add(Text("c\rd"));
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "", "b", "c\rd"}));
    EXPECT_EQ(list.Strings(2).Data(), text.Data() + 4);
    EXPECT_FALSE(list.LinesHoldNoBreaks());
    list.Clear();
    list.SetText(text);
    EXPECT_TRUE(list.LinesHoldNoBreaks());
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "", "b"}));
}

class UpdateCounter : public TStringList {
  public:
    std::vector<bool> states;

  protected:
    void SetUpdateState(bool updating) override { states.push_back(updating); }
};

TEST(TStrings, OnlyTheOutermostBatchIsAnnounced) {
    UpdateCounter list;
    list.BeginUpdate();
    list.Assign(TStringList());
    list.SetText(Text("a\nb"));
    list.EndUpdate();
    EXPECT_EQ(list.states, (std::vector<bool>{true, false}));
}

// A stream is read in chunks of a megabyte: a line end split between two reads still ends
// exactly one line.
TEST(LoadFromStream, LineEndsAcrossReadChunksCutAsAnywhereElse) {
    const size_t chunk = 1 << 20;
    for (size_t offset : {chunk - 2, chunk - 1, chunk, chunk + 1}) {
        for (const std::string end : {"\r\n", "\r", "\n", "\n\r"}) {
            const std::string head(offset, 'a');
            TBytesStream stream(Text(head + end + "tail"));
            TStringList list;
            list.LoadFromStream(stream);
            std::vector<std::string> expected{head};
            if (end == "\n\r") expected.push_back("");
            expected.push_back("tail");
            ASSERT_EQ(LinesOf(list), expected) << "offset " << offset;
        }
    }
}

// A file that shrinks while it is read: only the bytes that were there become lines, and no
// line holds bytes that were never read.
TEST(LoadFromStream, StreamThatEndsEarlyGivesWhatWasRead) {
    MisreportingStream stream(Text("first\r\nsecond"), 13 + 1000);
    TStringList list;
    list.LoadFromStream(stream);
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first", "second"}));
}

// The size a stream reports is a first guess only: everything up to its end is read, also
// when that takes a larger buffer, and a CR LF pair cut by the move to a larger buffer still
// ends one line.
TEST(LoadFromStream, ReadsPastTheReportedSizeToTheEnd) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; bytes.size() < 300'000; ++i) {
        expected.push_back("line " + std::to_string(i) + std::string(i % 97, '.'));
        bytes += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    expected.push_back(std::string(200'000, 'z'));  // a last line longer than the margin
    bytes += expected.back();
    for (int64_t reported : {int64_t{0}, int64_t{1}, int64_t{65'535}, int64_t(bytes.size() / 2)}) {
        MisreportingStream stream(Text(bytes), reported);
        TStringList list;
        list.LoadFromStream(stream);
        EXPECT_EQ(LinesOf(list), expected) << "reported " << reported;
    }
}

// The lines of a mapped file move into memory of the list's own when another program is about to
// change the file; lines of other texts stay where they are.
TEST(CopyLinesWithin, MovesTheLinesOfTheRegionIntoACopyAndLetsGoOfItsOwner) {
    const Text mapped = ReadOnlyBytes("first\r\nsecond\n\nlast");
    const Text other("other");
    TStringList list;
    list.SetText(mapped);
    list.Add(other);
    std::optional<Text> readBefore = list.Strings(1);
    memory::Budget budget(kAnyMemory);
    Progress progress;

    EXPECT_TRUE(list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress));
    EXPECT_EQ(progress.Fraction(), 1.0);

    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first", "second", "", "last", "other"}));
    const char* copy = list.Strings(0).Data();
    EXPECT_NE(copy, mapped.Data());
    for (const auto& [index, offset] : {std::pair{1, 7}, {2, 14}, {3, 15}}) {
        EXPECT_EQ(list.Strings(index).Data(), copy + offset) << "line " << index;
    }
    EXPECT_EQ(list.Strings(4).Data(), other.Data());
    // A line read out before still reads the old bytes, and keeps them alive alone.
    EXPECT_EQ(readBefore->View(), "second");
    EXPECT_EQ(readBefore->Data(), mapped.Data() + 7);
    EXPECT_EQ(mapped.Owner().use_count(), 2);
    readBefore.reset();
    EXPECT_EQ(mapped.Owner().use_count(), 1);
}

// A list of lines cut from the mapped text alone keeps them in its line index: they move all the
// same, and still count as lines without breaks.
TEST(CopyLinesWithin, MovesLinesCutFromTheRegionAlone) {
    const Text mapped = ReadOnlyBytes("first\r\nsecond\n\nlast");
    TStringList list;
    list.SetText(mapped);
    memory::Budget budget(kAnyMemory);
    Progress progress;

    EXPECT_TRUE(list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress));

    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first", "second", "", "last"}));
    const char* copy = list.Strings(0).Data();
    EXPECT_NE(copy, mapped.Data());
    for (const auto& [index, offset] : {std::pair{1, 7}, {2, 14}, {3, 15}}) {
        EXPECT_EQ(list.Strings(index).Data(), copy + offset) << "line " << index;
    }
    EXPECT_EQ(mapped.Owner().use_count(), 1);
    EXPECT_TRUE(list.LinesHoldNoBreaks());
}

// A region of tens of megabytes is copied in steps on every core: each step lands in its place.
TEST(CopyLinesWithin, CopiesALargeRegionWhole) {
    std::string text;
    for (int i = 0; text.size() < (40 << 20); ++i) {
        text.append(1023, static_cast<char>('a' + i % 26)).push_back('\n');
    }
    const Text mapped = ReadOnlyBytes(text);
    TStringList list;
    list.SetText(mapped);
    memory::Budget budget(kAnyMemory);
    Progress progress;

    EXPECT_TRUE(list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress));

    EXPECT_EQ(progress.Fraction(), 1.0);
    const char* copy = list.Strings(0).Data();
    EXPECT_NE(copy, mapped.Data());
    EXPECT_TRUE(std::string_view(copy, text.size()) == text);
    EXPECT_EQ(mapped.Owner().use_count(), 1);
}

// Cancelled, the copy stops and the list stays as it was, on the old bytes.
TEST(CopyLinesWithin, CancelledChangesNothing) {
    const Text mapped = ReadOnlyBytes("first\r\nsecond");
    TStringList list;
    list.SetText(mapped);
    memory::Budget budget(kAnyMemory);
    Progress progress;
    progress.Cancellation().Cancel();

    EXPECT_FALSE(list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress));

    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(list.Strings(0).Data(), mapped.Data());
    EXPECT_TRUE(list.Holds(mapped.Owner()));
}

// A budget without the headroom for the copy refuses it before any byte is copied.
TEST(CopyLinesWithin, WithoutHeadroomInTheBudgetRaisesAndChangesNothing) {
    const Text mapped = ReadOnlyBytes("first\r\nsecond");
    TStringList list;
    list.SetText(mapped);
    memory::Budget budget(memory::Budget::kSpareBytes + mapped.Length() - 1);
    Progress progress;

    EXPECT_THROW(list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress),
                 std::bad_alloc);

    EXPECT_EQ(progress.Fraction(), 0.0);
    EXPECT_EQ(list.Strings(0).Data(), mapped.Data());
    EXPECT_TRUE(list.Holds(mapped.Owner()));
}

// A folder of its own for each test.
class LoadFromFile : public testing::Test {
  protected:
    TempFolder folder_;
};

TEST_F(LoadFromFile, KeepsEveryByteOfEveryLine) {
    std::string binary;
    for (int byte = 0; byte < 256; ++byte) binary += static_cast<char>(byte);
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\0b\r\nc"s, {"a\0b"s, "c"}},
        {"\0\0\0\nafter the NULs\n"s, {"\0\0\0"s, "after the NULs"}},
        {"\xEF\xBB\xBF"
         "first\r\nsecond",
         {"\xEF\xBB\xBF"
          "first",
          "second"}},
        {"\xFF\xFEh\0i\0"s, {"\xFF\xFEh\0i\0"s}},
        {"dup\n\ndup\n", {"dup", "", "dup"}},
        {binary, {binary.substr(0, 10), binary.substr(11, 2), binary.substr(14)}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.Add(Text("old"));
        list.LoadFromFile(folder_.Write("file", c.bytes));
        EXPECT_EQ(LinesOf(list), c.lines);
    }
}

TEST_F(LoadFromFile, LoadsOneHundredMegabyteLine) {
    const std::string line(100 << 20, 'q');
    TStringList list;
    list.LoadFromFile(folder_.Write("long", line + "\r\n"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0).View(), line);
}

// Only ordinary files load: a folder, a pipe without a writer (which would block) and an endless
// device are refused at once.
TEST_F(LoadFromFile, NameThatIsNotAnOrdinaryFileRaisesAndKeepsTheList) {
    std::vector<std::string> names = NamesOfNoOrdinaryFile(folder_.Path());
    names.push_back(folder_.PathOf("missing"));
    for (const std::string& name : names) {
        TStringList list;
        list.Add(Text("kept"));
        try {
            list.LoadFromFile(name);
            FAIL() << "no error for " << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + name);
        }
        EXPECT_EQ(LinesOf(list), std::vector<std::string>{"kept"});
    }
}

}  // namespace
