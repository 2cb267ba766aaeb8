#include "TPerlRegEx.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace std::string_literals;

namespace {

bool Matches(const std::string& pattern, const std::string& subject) {
    TPerlRegEx regex;
    regex.SetRegEx(Text(pattern));
    regex.SetSubject(Text(subject));
    return regex.Match();
}

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

const std::string kCompileErrorPrefix = "TPerlRegEx.Compile() - Error in regex at offset ";

// --- What a line matches ------------------------------------------------------------------------

struct MatchCase {
    const char* name;
    std::string pattern;
    std::string subject;
    bool expected;
};

class TPerlRegExMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(TPerlRegExMatch, FindsANonEmptyMatch) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(Matches(c.pattern, c.subject), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TPerlRegExMatch,
    testing::Values(
        // An empty match never counts.
        MatchCase{"Caret", "^", "abc", false}, MatchCase{"Dollar", "$", "abc", false},
        MatchCase{"CaretDollar", "^$", "abc", false},
        MatchCase{"WordBoundary", R"(\b)", "abc", false},
        MatchCase{"LookaheadAlone", "(?=a)", "abc", false},
        MatchCase{"StarWithoutX", "x*", "ab", false}, MatchCase{"StarWithX", "x*", "axb", true},
        MatchCase{"Anywhere", "abc", "xxabcxx", true}, MatchCase{"WholeLine", "^abc$", "abc", true},
        // Case matters unless the pattern says otherwise.
        MatchCase{"CaseSensitive", "abc", "ABC", false},
        MatchCase{"InlineCaseless", "(?i)abc", "ABC", true},
        // NUL is an ordinary byte in subject and pattern.
        MatchCase{"AfterNulInSubject", "b", "a\0b"s, true},
        MatchCase{"DotMatchesNul", "a.b", "a\0b"s, true},
        MatchCase{"EscapedNul", R"(a\x00b)", "a\0b"s, true},
        MatchCase{"RawNulInPattern", "a\0b"s, "xa\0by"s, true},
        MatchCase{"PatternNotCutAtNul", "a\0c"s, "a\0b"s, false},
        // Bytes 0x80-0xFF are single characters, never UTF-8.
        MatchCase{"RawHighByte", "\xE9", "caf\xE9", true},
        MatchCase{"RawHighByteAbsent", "\xE9", "cafe", false},
        MatchCase{"EscapedHighByte", R"(\xe9)", "caf\xE9", true},
        MatchCase{"DotIsOneByte", "^.$", "\xC3\xA9", false},
        MatchCase{"TwoBytesTwoDots", "^..$", "\xC3\xA9", true},
        MatchCase{"HighByteClass", R"([\x80-\xff])", "plain ascii", false},
        // Control bytes are literal too.
        MatchCase{"ControlBytes", "\x01\x1B\\[0m\x7F", "log \x01\x1B[0m\x7F end", true},
        // Patterns with a part that takes no byte, whose matches the library's JIT misses.
        MatchCase{"EmptyAlternative", "(1|)b*1", "1", true},
        MatchCase{"EmptyNonCapturingAlternative", "(?:1|)b*1", "1", true},
        MatchCase{"AssertionAlternative", R"((1|\b|2)b*1)", "1", true}),
    CaseName);

TEST(TPerlRegEx, EmptySubjectNeverMatches) {
    for (const char* pattern : {"^$", "x*", "^", "a?"}) {
        EXPECT_FALSE(Matches(pattern, "")) << pattern;
    }
}

TEST(TPerlRegEx, FilterRunReusesOnePatternOverManyLines) {
    TPerlRegEx regex;
    regex.SetRegEx("fo+$");
    const std::vector<std::pair<std::string, bool>> lines = {
        {"foo", true}, {"", false},  {"bar foo", true}, {"\0foo"s, true},
        {"fo", true},  {"f", false}, {"foo bar", false}};
    for (const auto& [line, expected] : lines) {
        regex.SetSubject(Text(line));
        EXPECT_EQ(regex.Match(), expected) << line;
    }
}

// A match that sets group 100 or higher does not fit the match vector; the line still matches.
TEST(TPerlRegEx, MatchBeyondTheGroupVectorStillCounts) {
    std::string pattern;
    for (int i = 0; i < 101; ++i) pattern += "(a)";
    EXPECT_TRUE(Matches(pattern, std::string(101, 'a')));
    EXPECT_FALSE(Matches(pattern, std::string(100, 'a')));
}

// --- Compiling ----------------------------------------------------------------------------------

struct CompileErrorCase {
    const char* name;
    std::string pattern;
    int offset;
    std::string libraryText;  // PCRE2 10.42's own message
};

class TPerlRegExCompileError : public testing::TestWithParam<CompileErrorCase> {};

TEST_P(TPerlRegExCompileError, RaisesOffsetAndLibraryText) {
    const CompileErrorCase& c = GetParam();
    TPerlRegEx regex;
    regex.SetRegEx(Text(c.pattern));
    regex.SetSubject("abc");
    EXPECT_EQ(ErrorOf([&] { regex.Match(); }),
              kCompileErrorPrefix + std::to_string(c.offset) + ": " + c.libraryText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TPerlRegExCompileError,
    testing::Values(
        CompileErrorCase{"MissingParenthesis", "ab(c", 4, "missing closing parenthesis"},
        // Lines are bytes: a pattern cannot switch to UTF.
        CompileErrorCase{"UtfRefused", "(*UTF)abc", 6, "using UTF is disabled by the application"},
        // Compiled patterns are limited to 64 KB.
        CompileErrorCase{"TooLarge", "(?:" + std::string(100000, 'a') + ")", 100004,
                         "regular expression is too large"}),
    CaseName);

TEST(TPerlRegEx, FaultyPatternRaisesAtEveryMatch) {
    TPerlRegEx regex;
    regex.SetRegEx("ab(c");
    regex.SetSubject("");  // the pattern is checked before the subject
    const std::string first = ErrorOf([&] { regex.Match(); });
    EXPECT_EQ(first.rfind(kCompileErrorPrefix, 0), 0u) << first;
    EXPECT_EQ(ErrorOf([&] { regex.Match(); }), first);
    regex.SetRegEx("ab(c");
    regex.SetSubject("abc");
    EXPECT_EQ(ErrorOf([&] { regex.Match(); }), first);
    EXPECT_FALSE(regex.Compiled());
}

TEST(TPerlRegEx, EmptyPatternRaises) {
    const std::string message =
        "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first";
    TPerlRegEx regex;
    EXPECT_EQ(ErrorOf([&] { regex.Compile(); }), message);
    regex.SetSubject("abc");
    EXPECT_EQ(ErrorOf([&] { regex.Match(); }), message);
}

TEST(TPerlRegEx, SameTextKeepsTheCompiledPattern) {
    TPerlRegEx regex;
    regex.SetRegEx("a+");
    regex.SetSubject("xaax");
    ASSERT_TRUE(regex.Match());
    ASSERT_TRUE(regex.Compiled());

    regex.SetRegEx(Text(std::string("a+")));  // equal bytes, another buffer
    EXPECT_TRUE(regex.Compiled());
    regex.SetSubject("b");
    EXPECT_FALSE(regex.Match());

    regex.SetRegEx("b");
    EXPECT_FALSE(regex.Compiled());
    EXPECT_TRUE(regex.Match());  // the new pattern, compiled on demand
    EXPECT_EQ(regex.RegEx(), Text("b"));
}

// --- Limits -------------------------------------------------------------------------------------

struct RunawayCase {
    const char* name;
    std::string pattern;
    std::string subject;
    std::string matchingLine;
};

class TPerlRegExRunaway : public testing::TestWithParam<RunawayCase> {};

// Nested repeats on a long line end at the match limit: no match, no exception, and the same
// matcher goes on to the next line as usual.
TEST_P(TPerlRegExRunaway, GivesUpAsNoMatch) {
    const RunawayCase& c = GetParam();
    TPerlRegEx regex;
    regex.SetRegEx(Text(c.pattern));
    regex.SetSubject(Text(c.subject));
    EXPECT_FALSE(regex.Match());
    EXPECT_TRUE(regex.GaveUp());
    regex.SetSubject(Text(c.matchingLine));
    EXPECT_TRUE(regex.Match());
    EXPECT_FALSE(regex.GaveUp());
}

INSTANTIATE_TEST_SUITE_P(Cases, TPerlRegExRunaway,
                         testing::Values(RunawayCase{"NestedPlusAtEnd", "(a+)+$",
                                                     std::string(1 << 20, 'a') + "b", "aaa"},
                                         RunawayCase{"AlternationAtEnd", "(a|aa)+$",
                                                     std::string(1 << 16, 'a') + "b", "aa"}),
                         CaseName);

TEST(TPerlRegEx, PlainNoMatchIsNoGivingUp) {
    TPerlRegEx regex;
    regex.SetRegEx("x");
    regex.SetSubject("abc");
    EXPECT_FALSE(regex.Match());
    EXPECT_FALSE(regex.GaveUp());
}

// Limits bound runaway searches, never plain ones: patterns that backtrack once per byte are
// decided on a line of five million bytes (the search takes a second or so).
TEST(TPerlRegEx, PlainPatternsDecideAVeryLongLine) {
    const std::string as(5'000'000, 'a');
    const struct {
        const char* pattern;
        std::string subject;
    } cases[] = {
        {"(?:a|b)+", as},
        {"(a|b)*b", as + "b"},
        {"^(?:a|b)*$", as + "b"},
    };
    for (const auto& c : cases) {
        TPerlRegEx regex;
        regex.SetRegEx(c.pattern);
        regex.SetSubject(Text(c.subject));
        EXPECT_TRUE(regex.Match()) << c.pattern;
        EXPECT_FALSE(regex.GaveUp()) << c.pattern;
    }
}

// A pattern that calls itself at one place without end is given up on a line at once, as the
// library's interpreter gives it up: the JIT fills a stack of any size with it, ever more slowly.
// Where the match comes first, it is found.
TEST(TPerlRegEx, GivesUpAtOnceOnAPatternThatCallsItselfWithoutEnd) {
    TPerlRegEx regex;
    regex.SetRegEx("(?P<L1>(?P<L2>0|)|(?P>L2)(?P>L1))");
    for (const char* line : {"abcd", "x0y", "a"}) {
        regex.SetSubject(line);
        EXPECT_FALSE(regex.Match()) << line;
        EXPECT_TRUE(regex.GaveUp()) << line;
    }
    regex.SetSubject("0y");
    EXPECT_TRUE(regex.Match());
}

// Deep backtracking that outgrows the JIT's stack must still find the match.
TEST(TPerlRegEx, DeepMatchStillFound) {
    std::string line;
    for (int i = 0; i < 200'000; ++i) line += "xy";
    EXPECT_TRUE(Matches("(?:(x)|y)*z", line + "z"));
}

}  // namespace
