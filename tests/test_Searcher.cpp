#include "Searcher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CompiledPattern.h"
#include "SearchSupport.h"
#include "SearchTester.h"
#include "TestSupport.h"

namespace {

// Failure reports name a case instead of dumping its bytes.
using ::PrintTo;

// SearchLines to the end, by a new searcher: its first block of lines is searched in one call.
std::vector<LineResult> SearchLines(const CompiledPattern& pattern,
                                    std::span<const std::string_view> lines) {
    Searcher searcher;
    const std::atomic<bool> stop{false};
    std::vector<LineResult> results;
    EXPECT_EQ(searcher.SearchLines(pattern, lines, true, results, stop), lines.size());
    return results;
}

const char* const kPatterns[] = {
    // Taken in blocks.
    "a", "ab", "^a", "b$", "^$", "^", "$", R"(\b)", R"(\bab\b)", R"(\Bb)", R"(\b\W)", ".", "a.b",
    "^.+$", "(?s).", "(?s)a.*b", R"(\s)", R"(a\s+b)", R"(\s*$)", "[^a]", "x[^a]*b", R"(\R)",
    R"(a\Rb)", R"(\v)", R"(\n)", R"(\r)", R"(a\r?$)", R"([\r\n]a)", R"(\x00)", R"(\xE9$)", "[ab]+",
    "a|b$|^x", "x*", "x*y", "(a|b)*x", "(?i)AB", "a{2,}", R"(\w+\W)", R"(\S+)", R"(\N+)", R"(\C)",
    "a.*", ".*b", R"(^\s*\S)", R"(\D)", R"(\H+$)", "(?:ab|b)+$", "(a?)+?y", "(?U)a+", R"(\h)",
    // Refused: searched line by line.
    R"(a(?=\s))", R"((?<=\s)b)", R"(a\z)", R"(\Aa)", R"(b\Z)", R"(a\K\s)", R"(([ab])\1)",
    R"(a\s*+$)", R"(a(?>\s*)$)", "(?m)^a", R"((?-m)^a)", "(*ANYCRLF)a$"};

// One random text a case, each every pattern through every road: the cases run side by side, and
// each stays short where a run is slow (under Wine, under the sanitizers).
class SearchLinesOfRandomText : public testing::TestWithParam<uint64_t> {};

TEST_P(SearchLinesOfRandomText, GivesTheResultsOfEachLineAlone) {
    const uint64_t seed = GetParam();
    const std::string text = RandomText(seed, 150, 400);
    const std::vector<std::string_view> lines = CutLines(text);
    for (const char* patternText : kPatterns) {
        const CompiledPattern pattern(Text(patternText), Tables());
        EXPECT_TRUE(SearchTester(text, pattern).Finds(EachAlone(pattern, lines)))
            << patternText << " on text " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchLinesOfRandomText, testing::Range<uint64_t>(1, 26));

// Several blocks, lines longer than a block, the way of searching chosen anew.
TEST(SearchLines, GivesTheResultsOfEachLineAloneOverManyBlocks) {
    const std::string text = RandomText(99, 20'000, 150'000);
    const std::vector<std::string_view> lines = CutLines(text);
    for (const char* patternText : {"ab", "^a", R"(\bab\b)", "x[^a]*b", R"(\s*$)", "a|b$"}) {
        const CompiledPattern pattern(Text(patternText), Tables());
        ASSERT_NE(pattern.BlockCode(), nullptr) << patternText;
        Searcher searcher;  // one for all passes: each pass goes on with what it measured
        const std::atomic<bool> stop{false};
        const std::vector<LineResult> expected = EachAlone(pattern, lines);
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<LineResult> results;
            EXPECT_EQ(searcher.SearchLines(pattern, lines, true, results, stop), lines.size());
            EXPECT_EQ(results, expected) << patternText << ", pass " << pass;
        }
    }
}

// A runaway line gives up the block search; the lines left are searched alone, and that line
// is reported as given up, exactly as alone.
TEST(SearchLines, ReportsTheLinesASearchGivesUpOn) {
    const std::string runaway = std::string(40, 'a') + "b";
    const std::string text = "aaa\nx\r\n" + runaway + "\naab\rba\n" + runaway + "\na\n";
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern pattern(Text("(a+)+$"), Tables());
    ASSERT_NE(pattern.BlockCode(), nullptr);
    const std::vector<LineResult> expected = {{0, SearchResult::Match},
                                              {2, SearchResult::GaveUp},
                                              {4, SearchResult::Match},
                                              {5, SearchResult::GaveUp},
                                              {6, SearchResult::Match}};
    ASSERT_EQ(EachAlone(pattern, lines), expected);
    EXPECT_EQ(SearchLines(pattern, lines), expected);
}

// A runaway line that holds the required run is searched and given up on, as alone; one that
// lacks it holds no match, and is passed over.
TEST(SearchLines, ReportsTheLinesASearchGivesUpOnWhereRequiredRunsAreLookedForFirst) {
    const std::string runaway = std::string(40, 'a') + "b";
    const std::string text = "xaaa\nx" + runaway + "\n" + runaway + "\nxa\n";
    const std::vector<std::string_view> lines = CutLines(text);
    const std::vector<LineResult> expected = {
        {0, SearchResult::Match}, {1, SearchResult::GaveUp}, {3, SearchResult::Match}};
    for (const Prefilter use : {Prefilter::Always, Prefilter::Never}) {
        const CompiledPattern pattern(Text("x(a+)+$"), Tables(), use);
        ASSERT_EQ(EachAlone(pattern, lines), expected);
        EXPECT_EQ(SearchLines(pattern, lines), expected);
    }
}

// A runaway line that lacks a required run of every alternative holds no match on every road,
// whether the runs are looked for first or the line is searched and the search gives up; one that
// holds every run of an alternative is given up on.
TEST(SearchLines, ALineThatLacksTheRequiredRunsIsNeverGivenUpOn) {
    const std::string runaway = std::string(40, 'a') + "c";
    const std::string text = runaway + "\n" + runaway + " b\nhost\n";
    const std::vector<LineResult> expected = {{1, SearchResult::GaveUp}, {2, SearchResult::Match}};
    for (const Prefilter use : {Prefilter::ByCost, Prefilter::Always, Prefilter::Never}) {
        const CompiledPattern pattern(Text("(a+)+b|host"), Tables(), use);
        EXPECT_EQ(EachAlone(pattern, CutLines(text)), expected);
        EXPECT_TRUE(SearchTester(text, pattern).Finds(expected));
    }
}

// --- Required runs first ------------------------------------------------------------------------

// Every road, with the required runs looked for first on every block and on none: patterns with
// runs and without, with a block form and without, over random texts of every line break.
TEST(SearchLines, GivesTheResultsOfEachLineAloneWithRequiredRunsFirstOrNever) {
    static const char* const kWithRuns[] = {"a",
                                            "ab",
                                            "(?i)AB",
                                            "a|b$|^x",
                                            "x*y",
                                            "a.b",
                                            R"(a\s+b)",
                                            R"(\xE9$)",
                                            "(?i)\xC9",
                                            R"((?<=\s)b)",
                                            R"(a(?=\s))",
                                            R"(\Aa)",
                                            "ab+a",
                                            "x[^a]*b",
                                            "y|(?i)B",
                                            "ab|ba|xa",
                                            "ab|ba|xa|ay|yb|cx|x_|_a",
                                            R"(a\.b|(?i)BB|y-|a\xE9|\xE9y|c\tx|9y|yx|b_)",
                                            R"((?i)ab|\xE9a|y c|a\.b)",
                                            "a\x00",
                                            R"(\bab\b)",
                                            "c|cx|xc"};
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        const std::string text = RandomText(seed, 150, 400);
        const std::vector<std::string_view> lines = CutLines(text);
        for (const char* patternText : kWithRuns) {
            for (const Prefilter use : {Prefilter::Always, Prefilter::Never}) {
                const CompiledPattern pattern(Text(patternText), Tables(), use);
                ASSERT_FALSE(pattern.Required().empty()) << patternText;
                EXPECT_TRUE(SearchTester(text, pattern).Finds(EachAlone(pattern, lines)))
                    << patternText << " on text " << seed
                    << (use == Prefilter::Always ? ", runs first" : ", never");
            }
        }
    }
}

// Random patterns over cased bytes (Latin-1 letters, and Turkish i and I with their dotted and
// dotless twins) and random lines of them, in every locale the machine has of those that the
// case tests take: searched with the runs looked for first, each finds exactly the lines that a
// search of each line alone finds; so do those that are nothing but their runs, whose lines that
// hold one are taken for matches unsearched.
std::string RandomCasedPattern(Random& random, int depth) {
    static const char* const kBytes[] = {"a",    "A",    "i", "I",   "\xFD", "\xDD",
                                         "\xE9", "\xC9", "-", "\\.", "\x69"};
    static const char* const kOthers[] = {".", R"(\w)", "[aI]",  "(?i)", "(?-i)",
                                          "^", "$",     R"(\b)", "\xe9?"};
    static const char* const kRepeats[] = {"?", "*", "+", "{0,2}", "{2}", "{1}", "*?"};
    std::string pattern;
    const uint64_t alternatives = 1 + random.Below(depth == 0 ? 4 : 2);
    for (uint64_t alternative = 0; alternative < alternatives; ++alternative) {
        if (alternative > 0) pattern += '|';
        for (uint64_t items = 1 + random.Below(5); items > 0; --items) {
            const uint64_t kind = random.Below(10);
            if (depth < 1 && kind == 0) {
                pattern += random.Below(2) == 0 ? "(" : "(?i:";
                pattern += RandomCasedPattern(random, depth + 1);
                pattern += ')';
            } else if (kind < 3) {
                pattern += random.Pick(kOthers);
            } else {
                pattern += random.Pick(kBytes);
            }
            if (random.Below(5) == 0) pattern += random.Pick(kRepeats);
        }
    }
    return pattern;
}

TEST(SearchLines, RequiredRunsFirstFindTheLinesOfEachLineAloneInEveryLocale) {
    static const char kLineBytes[] = "aAiI\xFD\xDD\xE9\xC9-. ";
    int locales = 0;
    for (const char* locale : kCaseLocales) {
        const std::shared_ptr<const CharacterTables> tables = TablesOfLocale(locale);
        if (!tables) continue;
        ++locales;
        Random random(35);
        int withRuns = 0;
        int alone = 0;  // patterns that are nothing but their runs
        int matched = 0;
        const int rounds = 2000;
        for (int round = 0; round < rounds; ++round) {
            const std::string patternText = RandomCasedPattern(random, 0);
            std::unique_ptr<CompiledPattern> first, never;
            try {
                first =
                    std::make_unique<CompiledPattern>(Text(patternText), tables, Prefilter::Always);
                never =
                    std::make_unique<CompiledPattern>(Text(patternText), tables, Prefilter::Never);
            } catch (const Exception&) {
                continue;
            }
            if (first->Required().empty()) continue;
            ++withRuns;
            alone += first->MatchesAreTheRuns();
            std::string text;
            for (int line = 0; line < 40; ++line) {
                for (uint64_t length = random.Below(9); length > 0; --length) {
                    text += kLineBytes[random.Below(sizeof kLineBytes - 1)];
                }
                text += '\n';
            }
            const std::vector<LineResult> expected = EachAlone(*never, CutLines(text));
            matched += !expected.empty();
            ASSERT_TRUE(SearchTester(text, *first).FindsBySearcher(expected))
                << locale << ": " << patternText << " on the lines of " << text;
        }
        // Enough of the patterns have runs, and find lines, for the test to tell.
        EXPECT_GT(withRuns, rounds / 2) << locale;
        EXPECT_GT(alone, rounds / 40) << locale;
        EXPECT_GT(matched, withRuns / 4) << locale;
    }
    EXPECT_GE(locales, 1);
}

struct LayoutCase {
    const char* name;
    std::string pattern;
    std::string buffer;
    // Cuts of the buffer: offset and length of each line.
    std::vector<std::pair<size_t, size_t>> lines;
    bool linesHoldNoBreaks;
    std::vector<LineResult> expected;
};

class SearchLinesLayout : public testing::TestWithParam<LayoutCase> {};

// Lines in one call only where the bytes between them are line breaks and no line holds one.
TEST_P(SearchLinesLayout, GivesTheResultsOfEachLineAlone) {
    const LayoutCase& c = GetParam();
    std::vector<std::string_view> lines;
    for (const auto& [offset, length] : c.lines) {
        lines.push_back(std::string_view(c.buffer).substr(offset, length));
    }
    for (const Prefilter use : {Prefilter::ByCost, Prefilter::Always, Prefilter::Never}) {
        const CompiledPattern pattern(Text(c.pattern), Tables(), use);
        ASSERT_NE(pattern.BlockCode(), nullptr);
        EXPECT_TRUE(SearchTester(lines, c.linesHoldNoBreaks, pattern).Finds(c.expected))
            << (use == Prefilter::Always  ? "runs first"
                : use == Prefilter::Never ? "never"
                                          : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchLinesLayout,
    testing::Values(
        // '|' is no line break: "a$" must not fail for want of one.
        LayoutCase{"OtherByteBetween",
                   "a$",
                   "xa|ay|a",
                   {{0, 2}, {3, 2}, {6, 1}},
                   true,
                   {{0, SearchResult::Match}, {2, SearchResult::Match}}},
        LayoutCase{"FarApart",
                   R"(\bb$)",
                   "ab\nb\n\n\nb",
                   {{0, 2}, {3, 1}, {7, 1}},
                   true,
                   {{1, SearchResult::Match}, {2, SearchResult::Match}}},
        // Two breaks around an empty line that the run leaves out.
        LayoutCase{"EmptyLineLeftOut",
                   "b$|^c",
                   "ab\n\ncd\r\rc",
                   {{0, 2}, {4, 2}, {8, 1}},
                   true,
                   {{0, SearchResult::Match}, {1, SearchResult::Match}, {2, SearchResult::Match}}},
        // A run that the bytes of two lines and those between them make is in no line.
        LayoutCase{"RunAcrossTheBytesBetween",
                   R"(a\|a|b\nb)",
                   "xa|ay\nb\nb",
                   {{0, 2}, {3, 2}, {6, 1}, {8, 1}},
                   true,
                   {}},
        // A line that holds a line break is one subject: ^ only at its start.
        LayoutCase{"LinesWithBreaks", "^b", "a\nb\nc", {{0, 3}, {4, 1}}, false, {}},
        // The library's JIT skipped the match " " at offset 1 and found "ba\r" first, so that
        // the first line seemed to hold none (a start-of-match shortcut, and a part that takes no
        // byte).
        LayoutCase{"EarliestStartAfterALineBreak",
                   R"((\S.|)\s+$)",
                   "a \n ba\r\n8\r ",
                   {{0, 2}, {3, 3}, {8, 1}, {10, 1}},
                   true,
                   {{0, SearchResult::Match}, {3, SearchResult::Match}}},
        // The same shortcut, with no part that takes no byte: "ba\r" was found before "( ".
        LayoutCase{"EarliestStartWithoutAnEmptyPart",
                   R"((?:\S.|\N)\s+$)",
                   "( \n ba\r\n8",
                   {{0, 2}, {3, 3}, {8, 1}},
                   true,
                   {{0, SearchResult::Match}}},
        // The library's JIT found nothing at all, in the block as in the line alone: its
        // shortcuts miss a match that takes the shorter alternative and no b.
        LayoutCase{"RepeatAfterAlternatives",
                   "(11|1)b*1",
                   "x\n11\nb1",
                   {{0, 1}, {2, 2}, {5, 2}},
                   true,
                   {{1, SearchResult::Match}}},
        LayoutCase{"RepeatAfterAnEmptyAlternative",
                   "(1|)b*1",
                   "x\n1\nb",
                   {{0, 1}, {2, 1}, {4, 1}},
                   true,
                   {{1, SearchResult::Match}}}),
    CaseName);

// --- Stopping -----------------------------------------------------------------------------------

TEST(SearchLines, StopSetBeforehandSearchesNothing) {
    const std::vector<std::string_view> lines = CutLines("ab\nb\r\nab");
    const std::atomic<bool> stop{true};
    for (const char* patternText : {"b", "(?<=a)b"}) {
        for (const bool linesHoldNoBreaks : {true, false}) {
            const CompiledPattern pattern(Text(patternText), Tables());
            Searcher searcher;
            std::vector<LineResult> results = {{7, SearchResult::Match}};
            EXPECT_EQ(searcher.SearchLines(pattern, lines, linesHoldNoBreaks, results, stop), 0u);
            EXPECT_EQ(results, (std::vector<LineResult>{{7, SearchResult::Match}}));
        }
    }
}

// Whenever the flag is seen, the lines searched are a prefix and their results are all there.
TEST(SearchLines, StopDuringTheRunLeavesTheResultsOfAPrefix) {
    const std::string text = RandomText(3, 400'000, 300);
    const std::vector<std::string_view> lines = CutLines(text);
    for (const char* patternText : {"x[^a]*b", "(?<=a)b"}) {
        const CompiledPattern pattern(Text(patternText), Tables());
        const std::vector<LineResult> all = EachAlone(pattern, lines);
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            stop = true;
        });
        Searcher searcher;
        std::vector<LineResult> results;
        started = true;
        const size_t searched = searcher.SearchLines(pattern, lines, true, results, stop);
        stopper.join();
        ASSERT_LE(searched, lines.size());
        std::vector<LineResult> prefix;
        for (const LineResult& line : all) {
            if (line.index < searched) prefix.push_back(line);
        }
        EXPECT_EQ(results, prefix) << patternText << ", stopped after " << searched << " lines";
    }
}

}  // namespace
