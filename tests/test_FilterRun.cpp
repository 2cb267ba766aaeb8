/*
 * Runs RunFilter over a small master list and checks which lines reach the view, how the view is
 * updated, and what happens to both lists on empty input or a faulty pattern. Tests go through the
 * fixture's Run, which filters allLines_ into view_ and hands back the view's lines. The lists and
 * the matcher last for a whole test, so a second Run starts from what the first left behind. The
 * later tests cover ownership of the text's bytes, lines the search gave up on, and the message
 * built from those.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exceptions.h"
#include "FilterRun.h"
#include "TestSupport.h"

namespace {

// Counts the update batches the run opens on the view, and whether each was closed.
class ViewLines : public TStringList {
  public:
    int batchesOpened = 0;
    bool inBatch = false;

  protected:
    void SetUpdateState(bool updating) override {
        // Adds 1 for true and 0 for false, so closing a batch leaves the count alone.
        batchesOpened += updating;
        inBatch = updating;
    }
};

class FilterRun : public testing::Test {
  protected:
    TStringList allLines_;
    ViewLines view_;
    TPerlRegEx matcher_;

    // Five lines, the second of them empty; tests that expect a count of 5 rely on this.
    void SetUp() override { allLines_.SetText(Text("error: disk\n\nwarning\nerror: net\nx\n")); }
    std::vector<std::string> Run(const char* pattern,
                                 EmptyMasterList whenEmpty = EmptyMasterList::TakeOverView) {
        // When RunFilter throws, undecided_ keeps its previous value and no lines are returned, so
        // tests of faulty patterns look at view_ directly.
        undecided_ = RunFilter(Text(pattern), allLines_, view_, matcher_, whenEmpty);
        return LinesOf(view_);
    }
    UndecidedLines undecided_;
};

TEST_F(FilterRun, ShowsTheLinesWithANonEmptyMatchInOrder) {
    using Lines = std::vector<std::string>;
    // The empty pattern shows even the empty line, while "^" shows nothing because it matches only
    // emptily. "x*" can match emptily anywhere, yet only the line "x" gives it a character to
    // take.
    const struct {
        const char* pattern;
        Lines shown;
    } cases[] = {
        {"", {"error: disk", "", "warning", "error: net", "x"}},
        {"error", {"error: disk", "error: net"}},
        {" ", {"error: disk", "error: net"}},
        {".", {"error: disk", "warning", "error: net", "x"}},
        {"^", {}},
        {"x*", {"x"}},
        {"ERROR", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.pattern), c.shown) << c.pattern;
}

TEST_F(FilterRun, RebuildsTheViewInOneBatch) {
    Run("error");
    Run("");
    EXPECT_EQ(view_.batchesOpened, 2);
    EXPECT_FALSE(view_.inBatch);
}

TEST_F(FilterRun, TakesTheViewOverWhenTheMasterListIsEmpty) {
    allLines_.Clear();
    view_.SetText(Text("typed one\ntyped two\n"));
    EXPECT_EQ(Run("two"), std::vector<std::string>{"typed two"});
    EXPECT_EQ(LinesOf(allLines_), (std::vector<std::string>{"typed one", "typed two"}));
}

// After a file without lines was opened, the view's old lines must not pass for the file's.
TEST_F(FilterRun, KeepsAnEmptyMasterListEmptyWhenToldTo) {
    // Leaves two lines in the view, which the next run would find there if it took the view over.
    Run("error");
    allLines_.Clear();
    EXPECT_TRUE(Run("error", EmptyMasterList::KeepEmpty).empty());
    EXPECT_EQ(allLines_.Count(), 0);
}

// Typed text is the user's work: the empty pattern shows it again instead of wiping it.
TEST_F(FilterRun, EmptyPatternTakesTypedTextOverAndShowsIt) {
    allLines_.Clear();
    view_.SetText(Text("typed\r\n\r\nlines"));
    EXPECT_EQ(Run(""), (std::vector<std::string>{"typed", "", "lines"}));
    EXPECT_EQ(LinesOf(allLines_), (std::vector<std::string>{"typed", "", "lines"}));
}

TEST_F(FilterRun, EmptyPatternAfterAnEmptyFileShowsNothing) {
    view_.SetText(Text("shown before\n"));
    allLines_.Clear();
    EXPECT_TRUE(Run("", EmptyMasterList::KeepEmpty).empty());
}

TEST_F(FilterRun, FaultyPatternClearsTheViewClosesTheBatchAndKeepsTheMasterList) {
    Run("error");
    // The second attempt repeats the same pattern on the same matcher, which must fail again
    // although the pattern has not changed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(Run("ab(c"), Exception);
        EXPECT_EQ(view_.Count(), 0);
        EXPECT_FALSE(view_.inBatch);
        EXPECT_EQ(allLines_.Count(), 5);
    }
    // The matcher that just failed must still work with a good pattern.
    EXPECT_EQ(Run("warn"), std::vector<std::string>{"warning"});
}

TEST_F(FilterRun, FaultyPatternWithNothingToSearchReportsNothing) {
    allLines_.Clear();
    EXPECT_NO_THROW(Run("ab(c"));
    EXPECT_EQ(view_.Count(), 0);
}

// Opening another file must not keep the old one in memory through the matcher's last line.
TEST_F(FilterRun, KeepsNoLineAliveOnceTheMasterListIsCleared) {
    for (const char* pattern : {"error", "ab(c"}) {
        auto bytes = std::make_shared<const std::string>("error one\nerror two\n");
        const std::weak_ptr<const std::string> watch = bytes;
        // Read through the weak pointer because arguments may be evaluated in either order, so
        // `bytes` could already be moved from. After this statement the test itself holds no
        // owner.
        allLines_.SetText(Text(std::move(bytes), *watch.lock()));
        try {
            Run(pattern);
        } catch (const Exception&) {
        }
        view_.Clear();
        allLines_.Clear();
        EXPECT_TRUE(watch.expired()) << pattern;
    }
}

// A runaway pattern gives up on a long line: the others are still decided, and the run tells
// how many lines it could not decide and which came first.
TEST_F(FilterRun, CountsTheLinesTheSearchGaveUpOn) {
    // Forty a's without a b can be split among the groups of (a+)+ in 2^39 ways from the first
    // start alone, so the search gives up; ten a's allow only 2^9, so that line is searched to the
    // end and its c is found.
    const std::string runaway(40, 'a');
    allLines_.SetText(Text(runaway + "c\nc\nzzz\naaaaaaaaaac\n" + runaway + "c\n"));
    EXPECT_EQ(Run("(a+)+b|c"), (std::vector<std::string>{"c", "aaaaaaaaaac"}));
    EXPECT_EQ(undecided_.count, 2);
    // Indexes count from 0: the undecided lines are 0 and 4.
    EXPECT_EQ(undecided_.first, 0);

    EXPECT_EQ(Run("c"),
              (std::vector<std::string>{runaway + "c", "c", "aaaaaaaaaac", runaway + "c"}));
    // The result belongs to the latest run alone: nothing undecided gives count 0 and first -1.
    EXPECT_EQ(undecided_.count, 0);
    EXPECT_EQ(undecided_.first, -1);
}

TEST(ReportUndecidedLines, TellsHowManyAndTheFirstLineNumber) {
    const struct {
        UndecidedLines undecided;
        std::string message;
    } cases[] = {
        {{0, -1}, ""},
        {{1, 0},
         "Line 1 could not be searched to the end: the pattern takes too many steps or too much "
         "memory on it. The line is not shown; a simpler pattern avoids this."},
        {{3, 41},
         "3 lines could not be searched to the end, the first of them line 42: the pattern takes "
         "too many steps or too much memory on them. These lines are not shown; a simpler "
         "pattern avoids this."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { ReportUndecidedLines(c.undecided); }), c.message);
    }
}

TEST_F(FilterRun, FindsMatchesAfterANulByte) {
    // The explicit length, 4 + 1 + 4 + 1 + 5 + 1 = 16, keeps the bytes after the NUL; without it
    // the string would end at "head".
    allLines_.SetText(Text(std::string("head\0tail\nother\n", 16)));
    EXPECT_EQ(Run("tail"), std::vector<std::string>{std::string("head\0tail", 9)});
}

}  // namespace
