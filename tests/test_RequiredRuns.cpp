#include "RequiredRuns.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "CompiledPattern.h"
#include "SearchSupport.h"
#include "Searcher.h"
#include "TestSupport.h"

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

// The runs as a table writes them: alternatives apart by " | ", runs by " ", a place of several
// bytes as "[aA]", a byte outside printable ASCII as "\xHH".
std::string Written(const std::vector<std::vector<RequiredRun>>& alternatives) {
    const auto byte = [](uint8_t b) {
        if (b > ' ' && b < 127 && b != '[' && b != ']' && b != '|') return std::string(1, char(b));
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        return std::string(hex);
    };
    std::string written;
    for (const auto& runs : alternatives) {
        if (!written.empty()) written += " | ";
        for (size_t run = 0; run < runs.size(); ++run) {
            if (run > 0) written += " ";
            for (const PlaceBytes& place : runs[run]) {
                if (place.size() == 1) {
                    written += byte(place[0]);
                    continue;
                }
                written += "[";
                for (const uint8_t b : place) written += byte(b);
                written += "]";
            }
        }
    }
    return written;
}

struct RunsCase {
    const char* name;
    const char* pattern;
    // As Written gives them, in the C locale; "" where there are none.
    const char* runs;
};

class RequiredRunsOf : public testing::TestWithParam<RunsCase> {};

TEST_P(RequiredRunsOf, Pattern) {
    const RunsCase& c = GetParam();
    EXPECT_EQ(Written(RequiredRuns(c.pattern, Tables()->Get())), c.runs) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredRunsOf,
    testing::Values(
        RunsCase{"Literal", "ERROR", "ERROR"},
        RunsCase{"EndsAtAByteType", R"(status=5\d\d)", "status=5"},
        RunsCase{"EndsAtEachItemThatIsNoByte", R"(latency=\d{4}ms.*omega)", "latency= ms omega"},
        RunsCase{"Lookahead", R"(user=(?=a)\w+)", "user="},
        RunsCase{"Caseless", "(?i)caf.", "[Cc][Aa][Ff]"},
        RunsCase{"CaselessOnlyForLetters", "(?i)a-1", "[Aa]-1"},
        RunsCase{"EachAlternative", "(?i)error|warn", "[Ee][Rr][Rr][Oo][Rr] | [Ww][Aa][Rr][Nn]"},
        RunsCase{"OptionLastsIntoLaterAlternatives", "a(?i)b|c", "a [Bb] | [Cc]"},
        RunsCase{"OptionUnset", "(?i)a(?-i)b", "[Aa] b"},
        RunsCase{"OptionGroupIsAGroup", "a(?i:b)c", "a c"},
        RunsCase{"Escapes", R"(\w+@\w+\.com)", "@ .com"},
        RunsCase{"HexadecimalAndControls", R"(\x41\x{42}\t)", "AB\\x09"},
        RunsCase{"OctalEndsARun", R"(a\012b)", "a b"},
        RunsCase{"OptionalByteLeftOut", "ab?c", "a c"}, RunsCase{"StarLeftOut", "ab*c", "a c"},
        RunsCase{"NoneOrMoreLeftOut", "ab{0,3}c", "a c"}, RunsCase{"OnceKept", "ab{1}c", "abc"},
        RunsCase{"RepeatedByteEndsOneRunAndStartsTheNext", "ab+c", "ab bc"},
        RunsCase{"CountedRepeat", "ab{2,3}c", "ab bc"},
        RunsCase{"LazyAndPossessiveAlike", "ab*?c|ab++c", "a c | ab bc"},
        RunsCase{"RepeatOfAGroup", "x(ab)*y", "x y"},
        RunsCase{"RepeatAfterWhatIsDropped", R"(a\Q.b\E*c)", "a. c"},
        RunsCase{"Comment", "a(?#x)b", "ab"}, RunsCase{"MatchStartReset", R"(a\Kb)", "a b"},
        RunsCase{"AnAlternativeWithout", "a|b?", ""}, RunsCase{"AllInAGroup", "(ab|cd)", ""},
        RunsCase{"EmptyAlternative", "ab|", ""}, RunsCase{"Accept", "(a(*ACCEPT))bc", ""},
        RunsCase{"Extended", "(?x)a b", ""}, RunsCase{"ExtendedInAGroup", "(?x:a b)cd", ""},
        RunsCase{"RepeatOfARepeat", "ab{2}{0}c", ""}, RunsCase{"Unicode", "(*UCP)(?i)ab", ""},
        RunsCase{"DoesNotCompile", "ab(", ""}),
    CaseName);

// Each byte's place under a caseless pattern holds every byte that the library's search takes
// for it, its JIT and its interpreter alike, in every locale the machine has of those a test
// takes: the places are made from the tables, and must never hold less.
TEST(RequiredRuns, CaselessPlacesHoldWhatTheLibraryMatches) {
    int locales = 0;
    for (const char* locale : kCaseLocales) {
        const std::shared_ptr<const CharacterTables> tables = TablesOfLocale(locale);
        if (!tables) continue;
        ++locales;
        Searcher searcher;
        for (unsigned byte = 1; byte < 256; ++byte) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "(?i)\\x%02X", byte);
            const auto runs = RequiredRuns(escaped, tables->Get());
            ASSERT_EQ(runs.size(), 1u) << escaped;
            const PlaceBytes& place = runs[0][0][0];
            for (const bool jit : {true, false}) {
                const CompiledPattern pattern(
                    Text(jit ? escaped : std::string("(*NO_JIT)") + escaped), tables);
                for (unsigned other = 0; other < 256; ++other) {
                    const char subject = static_cast<char>(other);
                    if (searcher.Search(pattern, std::string_view(&subject, 1)) !=
                        SearchResult::Match) {
                        continue;
                    }
                    EXPECT_TRUE(std::ranges::binary_search(place, static_cast<uint8_t>(other)))
                        << locale << ": " << escaped << " matches byte " << other
                        << (jit ? " (JIT)" : " (interpreter)");
                }
            }
        }
    }
    EXPECT_GE(locales, 1);
}

// A subject may hold a match only where it holds every run of one alternative, each wholly.
TEST(RequiredRuns, ASubjectMayHoldAMatchOnlyWithEveryRunOfAnAlternative) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool may;
    };
    static const Case kCases[] = {
        {"ab.cd", "xcd ab", true}, {"ab.cd", "xcd a b", false}, {"ab|cd", "c d", false},
        {"ab|cd", "xxcd", true},   {"a.b|c", "a", false},       {"(?i)ab.CD", "AB cd", true},
        {"abc", "ab", false},      {"abc", "", false},          {"x(a+)+$", "aaaa", false},
        {R"(a\.b)", "a.b", true},  {R"(a\.b)", "axb", false},   {"a+b", "ab", true},
    };
    for (const Case& c : kCases) {
        const auto runs = RequiredRuns(c.pattern, Tables()->Get());
        ASSERT_FALSE(runs.empty()) << c.pattern;
        EXPECT_EQ(MayHoldAMatch(runs, c.subject), c.may)
            << c.pattern << " on \"" << c.subject << '"';
    }
}

// Only a pattern that is nothing but its runs, with places that hold what the library matches,
// lets a line that holds a run be taken for a match without a search.
TEST(RequiredRuns, OnlyAPatternOfRunsAloneIsItsRuns) {
    struct Case {
        const char* pattern;
        bool alone;
    };
    static const Case kCases[] = {
        {"ERROR", true},
        {"(?i)error|warn|fatal", true},
        {R"(a\.b|c\x41)", true},
        {R"(\Qa.b\E|c)", true},
        {"(?i)ab|(?-i)CD", true},
        {"a\x00", true},
        {"a+b", false},
        {"ab{1}", false},
        {"ab(?i)cd", false},
        {"(ab)", false},
        {"^ab", false},
        {"a.b", false},
        {"a|", false},
        {"(*LIMIT_MATCH=1)ab", false},
        {"(?x)a b", false},
        {"ab(?#note)c", true},
        {R"(\bab)", false},
        {"(*UCP)(?i)ab", false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(IsAlternationOfRuns(c.pattern), c.alone) << c.pattern;
        EXPECT_EQ(CompiledPattern(Text(c.pattern), Tables()).MatchesAreTheRuns(), c.alone)
            << c.pattern;
    }
}

}  // namespace
