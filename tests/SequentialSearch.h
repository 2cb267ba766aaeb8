#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CompiledPattern.h"
#include "LineBreaks.h"
#include "Progress.h"
#include "SearchOutcome.h"
#include "Searcher.h"

// What the parallel load and search must give: the lines as the line rule cuts them, and the
// outcome of searching them one after the other, line by line, as a filter run once did.

inline std::vector<std::string> CutLines(std::string_view text) {
    std::vector<std::string> lines;
    SplitLines(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

inline SearchOutcome SearchOneByOne(const std::vector<std::string>& lines,
                                    const CompiledPattern& pattern, int64_t room) {
    Searcher searcher;
    SearchOutcome outcome;
    int64_t used = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const SearchResult result = searcher.Search(pattern, lines[i]);
        if (result == SearchResult::Match) {
            outcome.matching.push_back(static_cast<int32_t>(i));
            used += static_cast<int64_t>(lines[i].size()) + 2;
            if (used > room) break;
        } else if (result == SearchResult::GaveUp && outcome.undecided.count++ == 0) {
            outcome.undecided.first = static_cast<int32_t>(i);
        }
    }
    return outcome;
}

// A text of `lines` random lines over a few letters, blanks and NULs, ended by every kind of
// line break (CR LF, CR, LF, LF CR), with empty lines and some lines far longer than the rest.
inline std::string RandomText(uint32_t seed, int lines) {
    std::mt19937 random(seed);
    const std::string bytes = std::string("aabbc x") + '\0';
    const char* const ends[] = {"\r\n", "\r", "\n", "\n\r"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const size_t length = random() % 8 == 0 ? random() % 200 : random() % 12;
        for (size_t j = 0; j < length; ++j) text += bytes[random() % bytes.size()];
        if (i + 1 < lines || random() % 2 == 0) text += ends[random() % 4];
    }
    return text;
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
