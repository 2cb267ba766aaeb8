#pragma once

// The cases of the text view that hold on every platform, over the TRichEdit of the platform the
// test is built for: each platform's test includes this once and defines the functions below,
// which do what the user does on that platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FilterRun.h"
#include "TPerlRegEx.h"
#include "TRichEdit.h"
#include "TStringList.h"
#include "TestSupport.h"

// Types `text` into the view as the user would, key by key.
void TypeInto(TRichEdit& edit, const char* text);
void PressEnter(TRichEdit& edit);
// Where the caret stands, in characters of ASCII text, a line break counting two.
int CaretPosition(TRichEdit& edit);
// The user's Undo.
void Undo(TRichEdit& edit);
// Shows the view, which paints only while it is on screen.
void PutOnScreen(TRichEdit& edit);
// Whether the view paints itself now: not within an update batch.
bool Paints(TRichEdit& edit);

namespace {

using namespace std::string_literals;
// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

void AddLines(TRichEdit& edit, int count, const std::string& line) {
    for (int i = 0; i < count; ++i) edit.Lines().Add(Text(line));
}

class RichEditTest : public testing::Test {
  protected:
    // What SaveToFile writes: the view's text as a file holds it.
    std::string Saved() {
        const std::string name = FileName("saved.txt");
        edit.Lines().SaveToFile(name);
        return ReadFile(name);
    }
    std::string FileName(const char* name) const { return folder.PathOf(name); }

    TempFolder folder;
    TRichEdit edit{nullptr};
};

// ---- lines after Clear, Add and typing ----

struct OperationsCase {
    const char* name;
    std::function<void(TRichEdit&)> operations;
    std::string saved;  // the view's text, as SaveToFile writes it
    std::vector<std::string> lines;
    std::string text;  // Text: the joining rule
};

class Operations : public RichEditTest, public testing::WithParamInterface<OperationsCase> {};

TEST_P(Operations, GiveTheTextLinesAndCount) {
    const OperationsCase& c = GetParam();
    c.operations(edit);
    EXPECT_EQ(Saved(), c.saved);
    EXPECT_EQ(edit.Lines().Count(), LineNumberOf(c.lines.size()));
    EXPECT_EQ(LinesOf(edit.Lines()), c.lines);
    EXPECT_EQ(edit.Lines().GetText().ToString(), c.text);
    EXPECT_EQ(edit.TextBytes(), static_cast<int64_t>(c.saved.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Operations,
    testing::Values(
        OperationsCase{"empty", [](TRichEdit&) {}, "", {}, ""},
        OperationsCase{"clear_add_a_empty_b",
                       [](TRichEdit& e) {
                           e.Lines().Clear();
                           for (const char* line : {"a", "", "b"}) e.Lines().Add(line);
                       },
                       "a\r\n\r\nb\r\n",
                       {"a", "", "b"},
                       "a\r\n\r\nb\r\n"},
        OperationsCase{"add_a_empty",
                       [](TRichEdit& e) {
                           e.Lines().Add("a");
                           e.Lines().Add("");
                       },
                       "a\r\n\r\n",
                       {"a", ""},
                       "a\r\n\r\n"},
        OperationsCase{"add_a", [](TRichEdit& e) { AddLines(e, 1, "a"); }, "a\r\n", {"a"}, "a\r\n"},
        OperationsCase{
            "typed_abc", [](TRichEdit& e) { TypeInto(e, "abc"); }, "abc", {"abc"}, "abc\r\n"},
        OperationsCase{"typed_abc_add_x",
                       [](TRichEdit& e) {
                           TypeInto(e, "abc");
                           e.Lines().Add("x");
                       },
                       "abc\r\nx",
                       {"abc", "x"},
                       "abc\r\nx\r\n"},
        OperationsCase{"typed_abc_add_x_add_y",
                       [](TRichEdit& e) {
                           TypeInto(e, "abc");
                           e.Lines().Add("x");
                           e.Lines().Add("y");
                       },
                       "abc\r\nx\r\ny",
                       {"abc", "x", "y"},
                       "abc\r\nx\r\ny\r\n"},
        OperationsCase{"typed_a_enter_enter",
                       [](TRichEdit& e) {
                           TypeInto(e, "a");
                           PressEnter(e);
                           PressEnter(e);
                       },
                       "a",
                       {"a"},
                       "a\r\n"},
        OperationsCase{"clear_after_lines",
                       [](TRichEdit& e) {
                           AddLines(e, 3, "abc");
                           e.Lines().Clear();
                       },
                       "",
                       {},
                       ""}),
    CaseName);

TEST_F(RichEditTest, AddReturnsTheCountBeforeAndLeavesTheCaretAfterTheLine) {
    TypeInto(edit, "abc");
    EXPECT_EQ(edit.Lines().Add("x"), 1);
    EXPECT_EQ(CaretPosition(edit), 6);
    EXPECT_EQ(edit.Lines().Add("yz"), 2);
    EXPECT_EQ(CaretPosition(edit), 10);
}

TEST_F(RichEditTest, ReadingOutsideTheLinesRaises) {
    AddLines(edit, 3, "a");
    for (int32_t index : {-1, 3}) {
        EXPECT_EQ(ErrorOf([&] { edit.Lines().Strings(index); }),
                  "List index out of bounds (" + std::to_string(index) + ")");
    }
}

// Lines added by a filter run are no edit of the user's to take back.
TEST_F(RichEditTest, UndoDoesNotTakeAddedLinesBack) {
    AddLines(edit, 2, "a");
    Undo(edit);
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"a", "a"}));

    TStringList master;
    for (const char* line : {"b", "c"}) master.Add(line);
    edit.Lines().Assign(master);
    Undo(edit);
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"b", "c"}));
}

// ---- bytes survive ----

struct BytesCase {
    const char* name;
    std::string line;
};

class Bytes : public RichEditTest, public testing::WithParamInterface<BytesCase> {};

TEST_P(Bytes, SurviveAddThenReadAndSave) {
    const std::string& line = GetParam().line;
    // First and middle line: a leading byte-order mark must survive in the first line too.
    for (const std::string& added : {line, "next"s, line}) edit.Lines().Add(Text(added));
    EXPECT_EQ(edit.Lines().Count(), 3);
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{line, "next", line}));
    EXPECT_EQ(Saved(), line + "\r\nnext\r\n" + line + "\r\n");
    EXPECT_EQ(edit.TextBytes(), static_cast<int64_t>(2 * line.size() + 10));
}

std::string HighBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bytes,
    testing::Values(BytesCase{"high_bytes", HighBytes()},
                    BytesCase{"invalid_utf8", "a\xC3(\xE2\x82 \xF0\x9F\x98 \xC0\xAF \xED\xA0\x80"},
                    BytesCase{"valid_utf8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    BytesCase{"nul", "a\0b\0"s}, BytesCase{"no_break_space", "a\xC2\xA0z"},
                    BytesCase{"line_separator", "a\xE2\x80\xA8z"},
                    BytesCase{"paragraph_separator", "a\xE2\x80\xA9z"},
                    BytesCase{"byte_order_mark",
                              "\xEF\xBB\xBF"
                              "abc"},
                    BytesCase{"cr_and_lf_inside", "a\rb\nc"},
                    BytesCase{"tab_and_controls", "\t\x01\x1B\x7F"}),
    CaseName);

// ---- the capacity ----

constexpr int kLineLength = 99;
constexpr int kLinesThatFit = 648;  // 648 * (99 + 2) = 65,448 bytes; one more makes 65,549

TEST_F(RichEditTest, AssignOverTheCapacityKeepsTheLinesThatFitAndEndsItsBatch) {
    PutOnScreen(edit);
    TStringList master;
    for (int i = 0; i < kLinesThatFit + 50; ++i) {
        master.Add(Text(std::string(kLineLength, static_cast<char>('a' + i % 26))));
    }
    EXPECT_EQ(ErrorOf([&] { edit.Lines().Assign(master); }), "RichEdit line insertion error");

    ASSERT_EQ(edit.Lines().Count(), kLinesThatFit);
    for (int32_t i = 0; i < kLinesThatFit; ++i) {
        ASSERT_EQ(edit.Lines().Strings(i), master.Strings(i));
    }
    EXPECT_EQ(edit.TextBytes(), static_cast<int64_t>(Saved().size()));
    EXPECT_TRUE(Paints(edit));
    // The batch counter is back at 0: a new batch starts one again.
    edit.Lines().BeginUpdate();
    EXPECT_FALSE(Paints(edit));
    edit.Lines().EndUpdate();
    EXPECT_TRUE(Paints(edit));
}

TEST_F(RichEditTest, LinesGoInUpToTheCapacity) {
    const std::string line(kLineLength, 'x');
    AddLines(edit, kLinesThatFit, line);
    EXPECT_EQ(ErrorOf([&] { edit.Lines().Add(Text(line)); }), "RichEdit line insertion error");
    EXPECT_EQ(edit.Lines().Count(), kLinesThatFit);
    EXPECT_EQ(Saved().size(), 65448u);

    // A line that fills the capacity exactly still goes in; after it not even an empty line.
    edit.Lines().Add(Text(std::string(86, 'y')));
    EXPECT_EQ(edit.TextBytes(), kViewCapacity);
    EXPECT_EQ(ErrorOf([&] { edit.Lines().Add(""); }), "RichEdit line insertion error");
    EXPECT_EQ(Saved().size(), 65536u);
}

// Counts the beeps of refused input instead of sounding them, for as long as it lives.
class BeepCounter {
  public:
    BeepCounter() : saved_(RefusalBeep) {
        RefusalBeep = [this] { ++beeps; };
    }
    ~BeepCounter() { RefusalBeep = saved_; }
    BeepCounter(const BeepCounter&) = delete;
    BeepCounter& operator=(const BeepCounter&) = delete;

    int beeps = 0;

  private:
    std::function<void()> saved_;
};

// The user's input against a view with one byte left; each platform has its table of cases.
struct InputCase {
    const char* name;
    std::function<void(TRichEdit&)> input;
    std::string lastLine;  // what the last line holds afterwards; it was "a"
    int beeps;             // one for each refusal
};

class InputAtCapacity : public RichEditTest, public testing::WithParamInterface<InputCase> {};

TEST_P(InputAtCapacity, GoesInOnlyWhenItFits) {
    AddLines(edit, kLinesThatFit, std::string(kLineLength, 'x'));
    edit.Lines().Add(Text(std::string(84, 'y')));  // 65,448 + 86 = 65,534
    TypeInto(edit, "a");                           // 65,534 + 1 = 65,535: one byte left
    ASSERT_EQ(edit.TextBytes(), kViewCapacity - 1);

    BeepCounter counter;
    GetParam().input(edit);
    EXPECT_EQ(counter.beeps, GetParam().beeps);
    EXPECT_EQ(LinesOf(edit.Lines()).back(), GetParam().lastLine);
    EXPECT_LE(edit.TextBytes(), kViewCapacity);
    EXPECT_EQ(edit.TextBytes(), static_cast<int64_t>(Saved().size()));
}

// ---- the master list taken over from the view ----

TEST_F(RichEditTest, ALongLineSurvivesTheTakeOver) {
    const std::string longLine = std::string(4999, 'x') + "y";
    TypeInto(edit, "typed");
    edit.Lines().Add(Text(longLine));
    TStringList master;
    TPerlRegEx matcher;
    RunFilter("xy", master, edit.Lines(), matcher, EmptyMasterList::TakeOverView);
    ASSERT_EQ(master.Count(), 2);
    EXPECT_TRUE(master.Strings(1).ToString() == longLine);
    ASSERT_EQ(edit.Lines().Count(), 1);
    EXPECT_TRUE(edit.Lines().Strings(0).ToString() == longLine);
}

TEST_F(RichEditTest, SaveReplacesALongerFileWhole) {
    const std::string name = FileName("existing.txt");
    WriteFile(name, std::string(1000, 'z'));
    AddLines(edit, 2, "ab");
    edit.Lines().SaveToFile(name);
    EXPECT_EQ(ReadFile(name), "ab\r\nab\r\n");
}

}  // namespace
