#include "ParallelSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FirstItemHeldBack.h"
#include "SearchRun.h"
#include "SearchSupport.h"
#include "SearchTester.h"
#include "SequentialSearch.h"
#include "TStringList.h"
#include "TestSupport.h"

namespace {

// The lines of `text`, cut as a loaded file's are.
TStringList ListOf(const std::string& text) {
    TStringList list;
    list.SetText(Text(text));
    return list;
}

TEST(SearchAllLines, FindsWhatASearchLineByLineFindsInTheSameOrder) {
    const std::string text = RandomText(42, 500);
    const std::vector<std::string_view> lines = CutLines(text);
    for (const char* pattern : {"a", "b+c", "^a", "c$", "\\bx", "x?c"}) {
        const CompiledPattern compiled(Text(pattern), Tables());
        const std::vector<LineResult> expected = EachAlone(compiled, lines);
        for (int64_t matchBytes : {int64_t{60}, INT64_MAX}) {
            EXPECT_TRUE(SearchTester(text, compiled).MatchBytesLeft(matchBytes).Finds(expected))
                << pattern << ", bytes for matches " << matchBytes;
        }
    }
}

// Lines added one by one, as typed text that the view hands over may be: the search may not
// take them for lines without line breaks, nor for parts of one buffer.
TEST(SearchAllLines, FindsWhatASearchLineByLineFindsInLinesAddedOneByOne) {
    const std::string text = RandomText(43, 300);
    TStringList list;
    for (const std::string_view line : CutLines(text)) list.Add(Text(line));
    for (const char* pattern : {"a", "^a", "c$", "\\bx"}) {
        const CompiledPattern compiled(Text(pattern), Tables());
        const std::vector<LineResult> expected = EachAlone(compiled, ViewsOf(list.Views()));
        for (int64_t matchBytes : {int64_t{60}, INT64_MAX}) {
            EXPECT_TRUE(SearchTester(ViewsOf(list.Views()), list.LinesHoldNoBreaks(), compiled)
                            .MatchBytesLeft(matchBytes)
                            .Finds(expected))
                << pattern << ", bytes for matches " << matchBytes;
        }
    }
}

// The first run is searched last, as it may be on a loaded machine: its matches still come first.
// Every line matches, so that any run merged before the first puts its match first.
TEST(SearchAllLines, KeepsTheOrderOfTheLinesWhenTheFirstRunIsSearchedLast) {
    const std::string text = "a0\na1\na2\na3\na4\na5\na6\n";
    const TStringList list = ListOf(text);
    const CompiledPattern compiled(Text("a"), Tables());
    Progress progress;
    FirstItemHeldBack heldBack;
    const SearchOutcome outcome =
        SearchAllLines(list.Views(), list.LinesHoldNoBreaks(), compiled, INT64_MAX, progress,
                       {.searchLines = 1}, &heldBack);
    ExpectSameOutcome(outcome, SearchOneByOne(ViewsOf(list.Views()), compiled, INT64_MAX));
}

// Cancelled while it runs, the search ends with the matches of the part searched: the first
// of all the matches, in order. Every third line is a runaway that takes the search a while
// before it gives up, so the cancel comes in the middle.
TEST(SearchAllLines, CancelledEndsWithAnOrderedPrefix) {
    std::string text;
    std::vector<LineNumber> all;
    for (LineNumber i = 0; i < 400; ++i) {
        if (i % 3 == 0) {
            text += std::string(40, 'a') + "b\n";
        } else {
            text += "line " + std::to_string(i) + "\n";
            all.push_back(i);
        }
    }
    const TStringList list = ListOf(text);
    const CompiledPattern compiled(Text("(a+)+$|line"), Tables());
    Progress progress;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        progress.Cancellation().Cancel();
    });
    const SearchOutcome outcome = SearchAllLines(list.Views(), list.LinesHoldNoBreaks(), compiled,
                                                 INT64_MAX, progress, {.searchLines = 4});
    canceller.join();

    EXPECT_TRUE(outcome.cancelled);
    ASSERT_LT(outcome.matching.size(), all.size());
    EXPECT_TRUE(std::equal(outcome.matching.begin(), outcome.matching.end(), all.begin()));
}

// A clock on which every slice of a run takes 100 ms, five times what tells a slow slice: the
// search spreads the rest of the run at once, a line at a time, however fast this machine is.
std::chrono::steady_clock::time_point ClockOfSlowSlices() {
    static std::atomic<int64_t> calls{0};
    return std::chrono::steady_clock::time_point(calls++ * std::chrono::milliseconds(100));
}

// Slow lines are searched on every core, and progress hears of them one part at a time, while
// the run is still being searched; the results are those of a search line by line.
TEST(SearchRun, SpreadsSlowLinesOverEveryCoreAndTellsOfThemAsTheyAreDecided) {
    const std::string text = SlowText(12);
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text(kSlowPattern), Tables());
    SearcherPool searchers;
    std::mutex heard;
    std::condition_variable spreadFurther;
    std::set<std::thread::id> spreadTo;
    std::vector<size_t> steps;
    const bool severalCores = std::thread::hardware_concurrency() > 1;
    const CancelFlag cancel;
    const RunResults run = SearchRun(
        searchers, compiled, lines, false, cancel,
        [&](size_t decided) {
            std::unique_lock<std::mutex> lock(heard);
            steps.push_back(decided);
            if (steps.size() == 1) return;  // the first slice, on this thread alone
            spreadTo.insert(std::this_thread::get_id());
            spreadFurther.notify_all();
            // The first part spread waits for a part on another core: one that no other
            // thread took would be searched here too.
            if (severalCores) {
                spreadFurther.wait_for(lock, std::chrono::minutes(1),
                                       [&] { return spreadTo.size() >= 2; });
            }
        },
        ClockOfSlowSlices);

    EXPECT_EQ(run.searched, lines.size());
    const SearchOutcome expected = SearchOneByOne(lines, compiled, INT64_MAX);
    std::vector<LineNumber> matching;
    for (const LineResult& line : run.decided) matching.push_back(LineNumberOf(line.index));
    EXPECT_TRUE(std::equal(matching.begin(), matching.end(), expected.matching.begin(),
                           expected.matching.end()));
    // The first slice of one line, then every other line a part of its own.
    EXPECT_EQ(steps, std::vector<size_t>(lines.size(), 1));
    if (severalCores) {
        EXPECT_GE(spreadTo.size(), 2U);
    }
}

// One run of slow lines, smaller than the runs the search cuts: the bar still moves.
TEST(SearchAllLines, ProgressMovesWhileSlowLinesAreSearched) {
    const TStringList list = ListOf(SlowText(12));
    const CompiledPattern compiled(Text(kSlowPattern), Tables());
    Progress progress;
    const std::set<double> seen = FractionsSeenWhile(progress, [&] {
        SearchAllLines(list.Views(), list.LinesHoldNoBreaks(), compiled, INT64_MAX, progress);
    });
    EXPECT_GE(seen.size(), 3U);
}

}  // namespace
