#pragma once

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CompiledPattern.h"
#include "LineRange.h"
#include "ParallelLoad.h"
#include "ParallelSearch.h"
#include "SearchSupport.h"
#include "Searcher.h"
#include "SequentialSearch.h"
#include "TStrings.h"
#include "TestSupport.h"

// Every line of `lines` as a view, to compare with views.
inline std::vector<std::string_view> ViewsOf(LineRange lines) {
    std::vector<std::string_view> views(lines.Count());
    lines.Views(0, views);
    return views;
}

// The road that a load of a stream with `offer` takes.
inline LoadRoad RoadOf(Offer offer) {
    switch (offer) {
        case Offer::CopiesOnly:
            return LoadRoad::ByReading;
        case Offer::InPlace:
            return LoadRoad::InPlace;
        case Offer::InPlaceCostlyToRead:
            return LoadRoad::InPlaceCutInCopies;
    }
    return LoadRoad::ByReading;
}

// Runs one search through every road that the program may take, and compares each with the lines
// the test expects: Searcher::Search line by line; the interpreter line by line, where the JIT
// took the pattern; Searcher::SearchLines, in blocks where the pattern has a block form;
// SearchAllLines in runs of several sizes; and, given a text, LoadAndSearch in pieces of every
// small size, reading the text and taking its bytes in place (cut there, or in copies). Reports the
// first road that differs, by name, with its first difference.
//
//   EXPECT_TRUE(SearchTester(text, pattern).Finds(expected));
class SearchTester {
  public:
    // The lines of `text`, cut by the line rule; loading it is one of the roads.
    SearchTester(std::string_view text, const CompiledPattern& pattern)
        : text_(text), lines_(CutLines(text)), linesHoldNoBreaks_(true), pattern_(pattern) {}
    // Lines as they are given: parts of one buffer or not, with line breaks in them or not.
    SearchTester(std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                 const CompiledPattern& pattern)
        : lines_(lines.begin(), lines.end()),
          linesHoldNoBreaks_(linesHoldNoBreaks),
          pattern_(pattern) {}

    // The roads that gather the matching lines stop once they no longer fit so many bytes.
    SearchTester& MatchBytesLeft(int64_t bytes) {
        matchBytesLeft_ = bytes;
        return *this;
    }

    // Whether every road finds `expected`: the lines that match or that the search gives up on,
    // in order, as Searcher::SearchLines reports them.
    testing::AssertionResult Finds(const std::vector<LineResult>& expected) const {
        if (testing::AssertionResult bySearcher = FindsBySearcher(expected); !bySearcher) {
            return bySearcher;
        }
        const SearchOutcome outcome = OutcomeWithin(expected, lines_, matchBytesLeft_);
        // The lines as given and, given a text, as a list that cut it holds them: in an index.
        std::vector<std::pair<std::string, LineRange>> sources = {{"views", LineRange(lines_)}};
        LineIndex index;
        if (text_) {
            index.SetText(*text_);
            sources.emplace_back("a line index", LineRange(index));
        }
        const PieceSizes defaults;
        for (const auto& [source, lines] : sources) {
            for (const PieceSizes runs : {PieceSizes{.searchLines = 1},
                                          {.searchLines = 2},
                                          {.searchLines = 7},
                                          defaults,
                                          {.searchBytes = 100}}) {
                Progress progress;
                const SearchOutcome found = SearchAllLines(lines, linesHoldNoBreaks_, pattern_,
                                                           matchBytesLeft_, progress, runs);
                const std::string difference = FirstDifference(found, outcome);
                if (!difference.empty()) {
                    return testing::AssertionFailure()
                           << "SearchAllLines over " << source << ", runs of " << runs.searchLines
                           << " lines and " << runs.searchBytes << " bytes: " << difference;
                }
            }
        }
        if (!text_) return testing::AssertionSuccess();
        for (const Offer offer : kEveryLoadRoad) {
            const bool inPlace = offer != Offer::CopiesOnly;
            // In place, the bytes may only be read, and not a byte past their end.
            const Text bytes = inPlace ? ReadOnlyBytes(*text_) : Text(*text_);
            for (int64_t piece : {1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 64, 1 << 20}) {
                OfferingStream stream(bytes, offer);
                memory::Budget budget(kAnyMemory);
                Progress progress;
                const LoadedText loaded = LoadAndSearch(stream, &pattern_, matchBytesLeft_, budget,
                                                        progress, {.loadBytes = piece});
                std::string difference =
                    loaded.road == RoadOf(offer) ? "" : "takes another road than the offer's";
                if (difference.empty()) difference = FirstDifference(ViewsOf(loaded.lines), lines_);
                if (difference.empty()) difference = FirstDifference(loaded.found, outcome);
                if (difference.empty()) difference = CopiesDiffer(loaded);
                if (difference.empty() && inPlace) difference = CopiedFrom(bytes, loaded);
                if (!difference.empty()) {
                    return testing::AssertionFailure()
                           << "LoadAndSearch " << RoadName(offer) << ", pieces of " << piece
                           << " bytes: " << difference;
                }
            }
        }
        return testing::AssertionSuccess();
    }

    // The same, by the roads of a Searcher alone: quick enough for thousands of patterns.
    testing::AssertionResult FindsBySearcher(const std::vector<LineResult>& expected) const {
        for (const auto& [road, results] : LineRoads()) {
            const std::string difference = FirstDifference(results, expected);
            if (!difference.empty())
                return testing::AssertionFailure() << road << ": " << difference;
        }
        return testing::AssertionSuccess();
    }

  private:
    using Road = std::pair<std::string, std::vector<LineResult>>;

    // What the roads that decide each line report.
    std::vector<Road> LineRoads() const {
        std::vector<Road> roads;
        Searcher searcher;
        std::vector<LineResult> lineByLine;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const SearchResult result = searcher.Search(pattern_, lines_[i]);
            if (result != SearchResult::NoMatch) lineByLine.push_back({i, result});
        }
        roads.emplace_back("Searcher::Search, line by line", std::move(lineByLine));
        if (pattern_.Jit()) roads.emplace_back("the interpreter, line by line", ByInterpreter());
        // A new searcher searches its first block of lines in one call.
        const std::atomic<bool> stop{false};
        for (const bool holdNoBreaks : {linesHoldNoBreaks_, false}) {
            std::vector<LineResult> results;
            const size_t searched =
                Searcher().SearchLines(pattern_, lines_, holdNoBreaks, results, stop);
            EXPECT_EQ(searched, lines_.size());
            roads.emplace_back(holdNoBreaks && pattern_.BlockCode()
                                   ? "Searcher::SearchLines, in blocks"
                                   : "Searcher::SearchLines, each line alone",
                               std::move(results));
            if (!linesHoldNoBreaks_) break;
        }
        return roads;
    }

    // The pattern's code searched without the JIT, with the searcher's options and limits.
    std::vector<LineResult> ByInterpreter() const {
        const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
            pcre2_match_data_create(100, nullptr), pcre2_match_data_free);
        const std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
            pcre2_match_context_create(nullptr), pcre2_match_context_free);
        pcre2_set_match_limit(context.get(), 10'000'000);
        pcre2_set_heap_limit(context.get(), 1024 * 1024);
        std::vector<LineResult> results;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const int result = pcre2_match(
                pattern_.Code(), reinterpret_cast<PCRE2_SPTR>(lines_[i].data()), lines_[i].size(),
                0, PCRE2_NOTEMPTY | PCRE2_NO_JIT, matchData.get(), context.get());
            if (result >= 0) {
                results.push_back({i, SearchResult::Match});
            } else if (result != PCRE2_ERROR_NOMATCH && MayHoldAMatch(lines_[i])) {
                results.push_back({i, SearchResult::GaveUp});
            }
        }
        return results;
    }

    // Where the library gives up, a line that lacks every required run holds no match still.
    bool MayHoldAMatch(std::string_view line) const {
        return pattern_.Required().empty() || ::MayHoldAMatch(pattern_.Required(), line);
    }

    static std::string Printed(const LineResult& line) {
        std::ostringstream out;
        PrintTo(line, &out);
        return out.str();
    }

    static std::string FirstDifference(const std::vector<LineResult>& found,
                                       const std::vector<LineResult>& expected) {
        for (size_t i = 0; i < found.size() || i < expected.size(); ++i) {
            if (i == found.size()) return "misses " + Printed(expected[i]);
            if (i == expected.size()) return "finds " + Printed(found[i]) + " too";
            if (!(found[i] == expected[i])) {
                return "finds " + Printed(found[i]) + " where " + Printed(expected[i]) +
                       " was expected";
            }
        }
        return "";
    }

    static std::string FirstDifference(const SearchOutcome& found, const SearchOutcome& expected) {
        std::ostringstream out;
        for (size_t i = 0; i < found.matching.size() || i < expected.matching.size(); ++i) {
            if (i == found.matching.size()) {
                out << "misses the matching line " << expected.matching[i];
            } else if (i == expected.matching.size()) {
                out << "finds the matching line " << found.matching[i] << " too";
            } else if (found.matching[i] != expected.matching[i]) {
                out << "finds the matching line " << found.matching[i] << " where line "
                    << expected.matching[i] << " was expected";
            }
            if (!out.str().empty()) return out.str();
        }
        if (found.undecided.count != expected.undecided.count ||
            found.undecided.first != expected.undecided.first) {
            out << "gives up on " << found.undecided.count << " lines from line "
                << found.undecided.first << " where " << expected.undecided.count << " from line "
                << expected.undecided.first << " were expected";
        } else if (found.cancelled || found.shrank) {
            out << "says it was cancelled or the text shrank";
        }
        return out.str();
    }

    static std::string FirstDifference(std::span<const std::string_view> found,
                                       std::span<const std::string_view> expected) {
        for (size_t i = 0; i < found.size() || i < expected.size(); ++i) {
            if (i == found.size() || i == expected.size() || found[i] != expected[i]) {
                return "cuts line " + std::to_string(i) + " otherwise";
            }
        }
        return "";
    }

    // Where the copies of the first matching lines differ from those lines: a copy of other
    // bytes, or fewer or more copies than fit the bytes left for matches (the texts here are
    // shorter than the most that a load copies).
    std::string CopiesDiffer(const LoadedText& loaded) const {
        const SearchOutcome& found = loaded.found;
        size_t fit = 0;
        for (int64_t used = 0; fit < found.matching.size(); ++fit) {
            used += JoinedLength(loaded.lines.Line(found.matching[fit]));
            if (used > matchBytesLeft_) break;
        }
        if (found.matchingCopies.size() != fit) {
            return "copies " + std::to_string(found.matchingCopies.size()) +
                   " matching lines where " + std::to_string(fit) + " fit";
        }
        for (size_t i = 0; i < fit; ++i) {
            if (found.matchingCopies[i].View() != loaded.lines.Line(found.matching[i])) {
                return "copies the matching line " + std::to_string(found.matching[i]) +
                       " otherwise";
            }
        }
        return "";
    }

    // What a load in place copied of `bytes`: a line outside them, or an owner other than theirs.
    static std::string CopiedFrom(const Text& bytes, const LoadedText& loaded) {
        const std::string_view within = bytes.View();
        for (LineNumber i = 0; i < loaded.lines.Count(); ++i) {
            const std::string_view line = loaded.lines.Line(i);
            if (line.data() < within.data() ||
                line.data() + line.size() > within.data() + within.size()) {
                return "copies line " + std::to_string(i);
            }
        }
        if (loaded.buffers != ByteOwners{bytes.Owner()}) return "keeps other bytes than the text";
        return "";
    }

    std::optional<std::string_view> text_;
    std::vector<std::string_view> lines_;
    bool linesHoldNoBreaks_;
    const CompiledPattern& pattern_;
    int64_t matchBytesLeft_ = INT64_MAX;
};
