#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CompiledPattern.h"
#include "Progress.h"
#include "SearchOutcome.h"
#include "SearchSupport.h"
#include "Searcher.h"

// What the parallel load and search must give: the outcome of searching the lines one after the
// other, line by line, as a filter run once did.

// The outcome of a search line by line that found `decided` (as Searcher::SearchLines reports
// it) and stopped at the first matching line that no longer fit `matchBytesLeft` bytes, each line
// taking its line break's two bytes too.
inline SearchOutcome OutcomeWithin(std::span<const LineResult> decided,
                                   std::span<const std::string_view> lines,
                                   int64_t matchBytesLeft) {
    SearchOutcome outcome;
    int64_t used = 0;
    for (const LineResult& line : decided) {
        const LineNumber number = LineNumberOf(line.index);
        if (line.result == SearchResult::Match) {
            outcome.matching.push_back(number);
            used += static_cast<int64_t>(lines[line.index].size()) + 2;
            if (used > matchBytesLeft) break;
        } else if (outcome.undecided.count++ == 0) {
            outcome.undecided.first = number;
        }
    }
    return outcome;
}

inline SearchOutcome SearchOneByOne(std::span<const std::string_view> lines,
                                    const CompiledPattern& pattern, int64_t matchBytesLeft) {
    return OutcomeWithin(EachAlone(pattern, lines), lines, matchBytesLeft);
}

// The same lines matched and left undecided, by a search that ran to its end.
inline void ExpectSameOutcome(const SearchOutcome& actual, const SearchOutcome& expected) {
    EXPECT_EQ(actual.matching, expected.matching);
    EXPECT_EQ(actual.undecided.count, expected.undecided.count);
    EXPECT_EQ(actual.undecided.first, expected.undecided.first);
    EXPECT_FALSE(actual.cancelled);
}

// Lines that take the search a good while each (tens of milliseconds) but are decided: no
// match. Between them, lines that match at once.
inline std::string SlowText(int slowLines) {
    std::string text;
    for (int i = 0; i < slowLines; ++i)
        text += std::string(21, 'a') + "b\nline " + std::to_string(i) + "\n";
    return text;
}
inline constexpr const char* kSlowPattern = "(a+)+$|line";

// Progress seen from another thread while `work` runs: the fractions between none and all.
inline std::set<double> FractionsSeenWhile(const Progress& progress,
                                           const std::function<void()>& work) {
    std::atomic<bool> done = false;
    std::set<double> seen;
    std::thread watcher([&] {
        while (!done) {
            const double fraction = progress.Fraction();
            if (fraction > 0 && fraction < 1) seen.insert(fraction);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    watcher.join();
    return seen;
}
