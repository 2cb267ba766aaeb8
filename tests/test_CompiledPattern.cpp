#include "CompiledPattern.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// PCRE2's header needs this width before it is included: it maps names such as pcre2_match to the
// 8-bit functions, which take pattern and line as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "SearchSupport.h"
#include "SearchTester.h"
#include "Searcher.h"
#include "TestSupport.h"

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

// A pattern and what a scan of its bytes should say of it.
struct ScanCase {
    const char* name;
    std::string pattern;
    bool says;
};

class BlockSearch : public testing::TestWithParam<ScanCase> {};

// Exact means that a search over a block of lines finds the same lines as a search line by line. A
// wrong yes would change results; a wrong no merely leaves the pattern without a block form.
TEST_P(BlockSearch, IsTakenOnlyWhereExact) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(BlockSearchIsExact(c.pattern), c.says) << c.pattern;
}

// The scan must read escapes whole. In \x{41}+ the brace closes an escape, so the plus is an
// ordinary repeat, unlike the plus in a{2,}+. In \c[x the bracket belongs to the control escape
// and opens no class.
INSTANTIATE_TEST_SUITE_P(
    Taken, BlockSearch,
    testing::Values(ScanCase{"Literal", "ERROR", true},
                    ScanCase{"ClassesAndRepeats", R"(status=5\d\d [a-z]+ \w*x{2,3}?)", true},
                    ScanCase{"LazyRepeats", "a+?b*?c??d{2,}?e", true},
                    ScanCase{"AnchorsAndBoundaries", R"(^\bword\B.$)", true},
                    ScanCase{"LineBreakClasses", R"(\s\v\R\n\r\h\N\C[^a])", true},
                    ScanCase{"AllowedOptions", "(?i)caf.(?s:.)(?insUJ-i)x", true},
                    ScanCase{"Groups", R"((a)(?:b)(?<y>\d)(?'m'\d)(?P<d>\d)(?|e(f)|g(h)))", true},
                    // Escaped metacharacters are literals: no lookahead, no possessive repeat here.
                    ScanCase{"EscapedMeta", R"(\(?=\)\*+\\d\++)", true},
                    ScanCase{"BracedEscapes", R"(\x{41}+\p{L}+\P{^Lu}+\o{101}+)", true},
                    ScanCase{"ControlEscape", R"(\cM\c[x)", true},
                    ScanCase{"EmptyOnly", "^|$|x*", true}),
    CaseName);

// In a block, \A and \z would mean the ends of the block, not of the line, and a lookaround could
// see into a neighbouring line. A possessive repeat or atomic group cannot give back bytes taken
// beyond a line end. In \c\++ the second backslash belongs to \c, which leaves ++ as a possessive
// repeat; reading \+ as an escaped plus would miss it.
INSTANTIATE_TEST_SUITE_P(
    Refused, BlockSearch,
    testing::Values(
        ScanCase{"Lookahead", "a(?=b)", false}, ScanCase{"NegativeLookahead", "a(?!b)", false},
        ScanCase{"Lookbehind", "(?<=a)b", false}, ScanCase{"NegativeLookbehind", "(?<!a)b", false},
        ScanCase{"NonAtomicLookaround", "(?*a)b(?<*c)", false},
        ScanCase{"LookaroundByName", "(*pla:a)b", false},
        ScanCase{"PosixWordStart", "[[:<:]]a", false}, ScanCase{"PosixWordEnd", "a[[:>:]]", false},
        ScanCase{"SubjectStart", R"(\Aa)", false}, ScanCase{"SubjectEnd", R"(a\z)", false},
        ScanCase{"SubjectEndOrNewline", R"(a\Z)", false}, ScanCase{"SearchStart", R"(\Ga)", false},
        ScanCase{"MatchStartReset", R"(a\Kb)", false}, ScanCase{"GraphemeCluster", R"(\X)", false},
        ScanCase{"BackReference", R"((a)\1)", false},
        ScanCase{"RelativeBackReference", R"((a)\g{-1})", false},
        ScanCase{"NamedBackReference", R"((?<n>a)\k<n>)", false},
        ScanCase{"PythonBackReference", "(?P<n>a)(?P=n)", false},
        ScanCase{"Recursion", "a(?R)?", false}, ScanCase{"SubroutineCall", "(a)(?1)", false},
        ScanCase{"RelativeSubroutineCall", "(a)(?-1)", false},
        ScanCase{"NamedSubroutineCall", "(?<n>a)(?&n)(?P>n)", false},
        ScanCase{"OnigurumaSubroutineCall", R"((a)\g<1>)", false},
        ScanCase{"Verb", "a(*SKIP)b", false}, ScanCase{"NewlineSetting", "(*CR)a", false},
        ScanCase{"AtomicGroup", "(?>a+)b", false},
        ScanCase{"AtomicGroupByName", "(*atomic:a+)b", false},
        ScanCase{"PossessiveStar", "a*+b", false}, ScanCase{"PossessivePlus", "a++b", false},
        ScanCase{"PossessiveQuestion", "a?+b", false},
        ScanCase{"PossessiveRange", "a{2,}+b", false},
        ScanCase{"PossessiveGroup", "(?:ab)++", false},
        // What the compiler drops between a repeat and its '+' still makes it possessive.
        ScanCase{"QuoteEnd", R"(a+\E+b)", false}, ScanCase{"EmptyQuote", R"(a+\Q\E+b)", false},
        ScanCase{"Comment", "a+(?#c)+b", false}, ScanCase{"ControlOfBackslash", R"(\c\++)", false},
        ScanCase{"Conditional", "(a)?(?(1)b|c)", false}, ScanCase{"Callout", "(?C1)a", false},
        ScanCase{"Multiline", "(?m)^a", false}, ScanCase{"MultilineInGroup", "(?im-s:^a)", false},
        ScanCase{"MultilineOff", "(?-m)^a", false}, ScanCase{"OptionsReset", "(?^i)a", false},
        ScanCase{"Extended", "(?x)a+ +b", false}, ScanCase{"ExtendedMore", "(?xx)[a b]", false},
        ScanCase{"TrailingBackslash", "a\\", false}),
    CaseName);

// The library's JIT misses matches of patterns with a part that takes no byte: those are searched
// without the start-of-match shortcuts. Saying yes where it need not only costs time.
class EmptyPart : public testing::TestWithParam<ScanCase> {};

TEST_P(EmptyPart, IsFoundWhereverItMayBe) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(MayHaveAnEmptyPart(c.pattern), c.says) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Found, EmptyPart,
    testing::Values(
        ScanCase{"LastAlternative", "(1|)b*1", true}, ScanCase{"FirstAlternative", "(|1)b*1", true},
        ScanCase{"MiddleAlternative", "(1||2)", true}, ScanCase{"TopLevel", "a|", true},
        ScanCase{"TopLevelFirst", "|a", true}, ScanCase{"NonCapturing", "(?:1|)b*1", true},
        ScanCase{"BranchReset", "(?|1|)b", true}, ScanCase{"Assertion", R"((1|\b|2)b*1)", true},
        ScanCase{"RepeatedNever", "(1|a{0})b", true},
        ScanCase{"RepeatedNeverRange", "(1|a{0,0})b", true},
        ScanCase{"OptionSetting", "(1|(?i))b", true},
        ScanCase{"GroupOfAnOptionSetting", "a((?i))", true}, ScanCase{"EmptyGroup", "a()b", true},
        ScanCase{"EmptyNonCapturingGroup", "a(?:)b", true},
        ScanCase{"Lookaround", "(1|(?=1))b", true}, ScanCase{"EmptyQuote", R"((1|\Q\E)b)", true},
        ScanCase{"Comment", "(1|(?#c))b", true}, ScanCase{"Anchors", "(1|^$)b", true},
        ScanCase{"WhiteSpaceOnly", "(1| )b", true}, ScanCase{"Extended", "(?x)(a|b)", true},
        ScanCase{"BackReference", R"((a?)(b|\g{1}))", true},
        ScanCase{"SubroutineCall", R"((a?)(b|\g<1>))", true},
        ScanCase{"Accept", "(1|a(*ACCEPT))b", true}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    NotFound, EmptyPart,
    testing::Values(
        ScanCase{"Literal", "ERROR", false}, ScanCase{"Classes", R"(status=5\d\d)", false},
        ScanCase{"Alternatives", "(https?|ftp)://", false},
        ScanCase{"AlternativeThatMayRepeatNone", "(1|a?)b*1", false},
        ScanCase{"GroupThatMayRepeatNone", "(.*)x", false},
        ScanCase{"NestedGroup", "(a|(b))", false},
        ScanCase{"LookaheadAfterBytes", R"(user=(?=a)\w+)", false},
        ScanCase{"LookaheadAfterQuotedBytes", R"(\Qa.\E(?=b))", false},
        ScanCase{"OptionSettingAlone", "(?i)caf.", false},
        ScanCase{"OptionGroup", "(?i:a|b)", false},
        ScanCase{"NamedGroups", "(?<n>a)|(?'m'b)|(?P<o>c)", false},
        ScanCase{"EscapedMeta", R"(\(|\)|\|)", false},
        ScanCase{"MetaInAClass", "[|)(]|[]|]", false}, ScanCase{"Quoted", R"((1|\Qa\E))", false},
        ScanCase{"OpenRepeat", "(1|a{0,})b", false}, ScanCase{"Setting", "(*CR)a", false},
        ScanCase{"Verb", "(1|a(*COMMIT))b", false}),
    CaseName);

// The shortcuts save most of the time of a search for a word: the JIT must not do without them
// where they cannot miss.
class JitShortcuts : public testing::TestWithParam<ScanCase> {};

TEST_P(JitShortcuts, AreSaidToMissWhereverTheyMay) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(JitShortcutsMayMiss(c.pattern), c.says) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    MayMiss, JitShortcuts,
    testing::Values(ScanCase{"EmptyPart", "(1|)b*1", true},
                    ScanCase{"UnboundedRepeatAfterAlternation", "(11|1)b*1", true},
                    ScanCase{"AtLeastOnceAfterAlternation", R"((?:bb|b)[1b]+\d)", true},
                    ScanCase{"OpenRangeAfterAlternation", "(11|1)b{0,}1", true},
                    ScanCase{"RepeatInALaterAlternative", "x|(11|1)b*1", true},
                    ScanCase{"Accept", "a(*ACCEPT)b", true}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    CannotMiss, JitShortcuts,
    testing::Values(ScanCase{"Literal", "ERROR", false},
                    ScanCase{"ClassesAndRepeats", R"(latency=\d{4}ms.*omega)", false},
                    ScanCase{"OptionSetting", "(?i)caf.", false},
                    ScanCase{"AlternationAtTheEnd", "(https?|ftp)", false},
                    ScanCase{"RepeatBeforeAlternation", "b*(11|1)", false},
                    ScanCase{"BoundedRepeatAfterAlternation", "(11|1)b{0,3}1", false},
                    ScanCase{"EscapedBar", R"(1\|b*1)", false},
                    // Only after a group of alternatives has closed.
                    ScanCase{"RepeatInsideALaterAlternative", "(1|b+1)", false},
                    ScanCase{"RepeatsInAlternatives", "((.*)a|(.*)b)z", false},
                    // What misses in the interpreter as well is the library's own reading.
                    ScanCase{"LookaheadFirst", "(?=1).{0,2}1", false},
                    ScanCase{"BackReference", R"((a)\1)", false},
                    ScanCase{"PossessiveGroup", "(?:.*?)++.11", false},
                    ScanCase{"Verbs", "(*COMMIT)a(*SKIP)b(*MARK:m)", false},
                    ScanCase{"Settings", "(*LIMIT_MATCH=9)(*CR)(*UCP)a", false}),
    CaseName);

class LibraryShortcuts : public testing::TestWithParam<ScanCase> {};

TEST_P(LibraryShortcuts, AreSaidToMissWhereverTheyMay) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(LibraryShortcutsMayMiss(c.pattern), c.says) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    MayMiss, LibraryShortcuts,
    testing::Values(ScanCase{"LookaheadFirst", "(?=1).{0,2}1", true},
                    ScanCase{"LookaheadAfterAnAssertion", R"(\b(?=a)a*a)", true},
                    ScanCase{"LookaheadAfterAByteRepeatedNever", "(b{0}(?=1).*)1", true},
                    ScanCase{"LookaheadAfterAnOptionalByte", "b?(?=1).*1", true},
                    ScanCase{"LookaheadAfterAGroupThatMayTakeNone", "(?:b?)(?=1).*1", true},
                    ScanCase{"LookaheadInALaterAlternative", "x|(?=1).{0,2}1", true},
                    ScanCase{"PosixWordStartFirst", "[[:<:]]a*a", true},
                    ScanCase{"BackReference", R"((a)\1)", true},
                    ScanCase{"BackReferenceInItsGroup", R"([1b](11|\1*)\d)", true},
                    ScanCase{"SubroutineCall", "(a)(?1)", true},
                    ScanCase{"PossessiveGroup", "(?:.*?)++.11", true},
                    ScanCase{"PossessiveByte", "b*+1", true},
                    ScanCase{"PartRepeatedNever", "((?:b|.*?1){0}b)", true}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    CannotMiss, LibraryShortcuts,
    testing::Values(ScanCase{"Literal", "ERROR", false},
                    ScanCase{"LookaheadAfterBytes", R"(user=(?=a)\w+)", false},
                    ScanCase{"LookaheadAfterQuotedBytes", R"(\Qa.\E(?=b))", false},
                    // Lookbehinds were never seen to mislead them.
                    ScanCase{"LookbehindFirst", "(?<=1)b", false},
                    ScanCase{"EmptyPart", "(1|)b*1", false},
                    ScanCase{"UnboundedRepeatAfterAlternation", "(11|1)b*1", false}),
    CaseName);

// The interpreter searches the library's reading; the JIT without the shortcuts where its own
// may miss, and both ways where the reading rests on them.
TEST(CompiledPattern, IsSearchedByTheRoadsItsReadingAsks) {
    const auto withoutShortcuts = [](const pcre2_code* code) {
        uint32_t options = 0;
        EXPECT_EQ(pcre2_pattern_info(code, PCRE2_INFO_ARGOPTIONS, &options), 0);
        return (options & PCRE2_NO_START_OPTIMIZE) != 0;
    };
    const CompiledPattern plain(Text("ERROR"), Tables());
    const CompiledPattern jitMayMiss(Text("(11|1)b*1"), Tables());
    const CompiledPattern bothMayMiss(Text(R"((1|)b*\1)"), Tables());
    for (const CompiledPattern* pattern : {&plain, &jitMayMiss, &bothMayMiss}) {
        EXPECT_FALSE(withoutShortcuts(pattern->Code()));
    }
    if (!plain.Jit()) GTEST_SKIP() << "this library has no JIT";
    EXPECT_EQ(plain.JitCode(), plain.Code());
    EXPECT_EQ(plain.CheckCode(), nullptr);
    ASSERT_NE(plain.BlockCode(), nullptr);
    EXPECT_FALSE(withoutShortcuts(plain.BlockCode()));

    EXPECT_TRUE(withoutShortcuts(jitMayMiss.JitCode()));
    EXPECT_EQ(jitMayMiss.CheckCode(), nullptr);
    ASSERT_NE(jitMayMiss.BlockCode(), nullptr);
    EXPECT_TRUE(withoutShortcuts(jitMayMiss.BlockCode()));

    EXPECT_EQ(bothMayMiss.JitCode(), bothMayMiss.Code());
    ASSERT_NE(bothMayMiss.CheckCode(), nullptr);
    EXPECT_TRUE(withoutShortcuts(bothMayMiss.CheckCode()));
    EXPECT_EQ(bothMayMiss.BlockCode(), nullptr);

    // Those that the JIT reads otherwise, whatever the shortcuts.
    EXPECT_FALSE(CompiledPattern(Text("(*COMMIT)ABC"), Tables()).Jit());
    EXPECT_FALSE(CompiledPattern(Text(R"((?J)(?<n>a)|(?<n>b))"), Tables()).Jit());
    EXPECT_TRUE(CompiledPattern(Text(R"((?<n>a)|(?<m>b))"), Tables()).Jit());
}

TEST(CompiledPattern, HasABlockFormOnlyWhereExact) {
    EXPECT_NE(CompiledPattern(Text("ERROR"), Tables()).BlockCode(), nullptr);
    EXPECT_EQ(CompiledPattern(Text("ERROR(?=:)"), Tables()).BlockCode(), nullptr);
}

// --- Searches that the shortcuts could mislead ---------------------------------------------------

// Whether a pattern is compiled with the library's start-of-match shortcuts.
enum class Shortcuts { On, Off };

// The library's interpreter over the pattern compiled on its own, with or without the shortcuts.
class Interpreter {
  public:
    Interpreter(const std::string& pattern, Shortcuts shortcuts) {
        const std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
            pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
        pcre2_set_character_tables(context.get(), Tables()->Get());
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        const uint32_t options =
            PCRE2_NEVER_UTF | (shortcuts == Shortcuts::Off ? PCRE2_NO_START_OPTIMIZE : 0);
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &errorCode, &errorOffset, context.get()));
    }

    SearchResult Search(std::string_view line) const {
        // NOTEMPTY rejects empty matches, so x* does not match a line without an x.
        const int result =
            pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                        PCRE2_NOTEMPTY | PCRE2_NO_JIT, matchData_.get(), nullptr);
        // Zero counts as a match: PCRE2 returns it when there are more groups than the match data
        // has room for. Errors other than no match, such as a limit reached, become GaveUp.
        if (result >= 0) return SearchResult::Match;
        return result == PCRE2_ERROR_NOMATCH ? SearchResult::NoMatch : SearchResult::GaveUp;
    }

  private:
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, pcre2_code_free};
    // Room for 100 offset pairs, reused by Search. Although Search is const it writes here, so one
    // Reference must not search in two threads at once.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData_{
        pcre2_match_data_create(100, nullptr), pcre2_match_data_free};
};

// The answer every search must give: the library's own reading, its interpreter with the
// shortcuts on, over the pattern compiled on its own.
Interpreter Reference(const std::string& pattern) {
    return Interpreter(pattern, Shortcuts::On);
}

bool HaveJit() {
    uint32_t jit = 0;
    return pcre2_config(PCRE2_CONFIG_JIT, &jit) == 0 && jit == 1;
}

struct LineCase {
    const char* name;
    std::string pattern;
    std::string line;
    bool matches;
};

class SearchOfALine : public testing::TestWithParam<LineCase> {};

// The JIT's start-of-match shortcuts miss the match in each of these lines, which the library's
// interpreter finds: the scan must leave them out.
TEST_P(SearchOfALine, FindsTheMatchTheJitsShortcutsMiss) {
    const LineCase& c = GetParam();
    const CompiledPattern pattern(Text(c.pattern), Tables());
    Searcher searcher;
    const SearchResult expected = c.matches ? SearchResult::Match : SearchResult::NoMatch;
    EXPECT_EQ(Reference(c.pattern).Search(c.line), expected);
    EXPECT_EQ(searcher.Search(pattern, c.line), expected) << c.pattern;
}

// In the JIT only.
INSTANTIATE_TEST_SUITE_P(RepeatsAfterAlternatives, SearchOfALine,
                         testing::Values(LineCase{"Star", "(11|1)b*1", "11", true},
                                         LineCase{"LazyStar", "(?:ab|a)c*?b", "ab", true},
                                         LineCase{"Plus", R"((?:bb|b)[1b]+\d)", "bb1", true},
                                         LineCase{"InALaterAlternative", "x|(11|1)b*1", "11",
                                                  true}),
                         CaseName);

// Parts that take no byte, each written in a way of its own; in the JIT only.
INSTANTIATE_TEST_SUITE_P(
    PartsThatTakeNoByte, SearchOfALine,
    testing::Values(LineCase{"Nothing", "(1|)b*1", "1", true},
                    LineCase{"MatchStartReset", R"((1|\K)b*1)", "1", true},
                    LineCase{"SearchStart", R"((1|\G)b*1)", "1", true},
                    LineCase{"QuoteEnd", R"((1|\E)b*1)", "1", true},
                    LineCase{"EmptyQuote", R"((1|\Q\E)b*1)", "1", true},
                    LineCase{"RepeatedNeverPastQuoteEnd", R"((1|a\E{0})b*1)", "1", true},
                    LineCase{"RepeatedNeverPastComment", R"((1|a(?#c){0})b*1)", "1", true},
                    LineCase{"PosixWordStart", "(1|[[:<:]])b*1", "1", true},
                    LineCase{"ConditionWithoutElse", "(1|(?(R)a))b*1", "1", true}),
    CaseName);

struct ReadingCase {
    const char* name;
    std::string pattern;
    std::string text;
    // The lines of `text` that hold a match.
    std::vector<size_t> matching;
};

class LibraryReading : public testing::TestWithParam<ReadingCase> {};

// Every road shows the lines that the library's interpreter shows, where the JIT, or the program's
// way around the shortcuts, read a correct pattern otherwise.
TEST_P(LibraryReading, IsWhatEveryRoadShows) {
    const ReadingCase& c = GetParam();
    const CompiledPattern pattern(Text(c.pattern), Tables());
    std::vector<LineResult> expected;
    for (const size_t line : c.matching) expected.push_back({line, SearchResult::Match});
    EXPECT_TRUE(SearchTester(c.text, pattern).Finds(expected)) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryReading,
    testing::Values(
        // The JIT of the library's version 10.42 matches a back-reference to a name used twice
        // regardless of case.
        ReadingCase{"BackReferenceToADuplicateName",
                    R"((?J)(?:(?<n>a)|(?<n>b))\k<n>)",
                    "aA\nbB\naa\n",
                    {2}},
        ReadingCase{"PythonBackReferenceToADuplicateName",
                    "(?J)(?P<same>a)(?P<same>b)(?P=same)",
                    "abAb\naba\n",
                    {1}},
        // Without the shortcuts, (*COMMIT) would be tried at the first byte only, as an anchor.
        ReadingCase{"CommitAfterTheFirstByte", "(*COMMIT)ABC", "XABC\nABC\nAB\n", {0, 1}},
        ReadingCase{"CommitInALookbehind", "(?<=(a(*COMMIT)b))c", "aabc\nabc\nac\n", {0, 1}},
        // The library's own shortcuts miss these matches, its interpreter's as its JIT's; the
        // program shows what the library shows, as grep -P does.
        ReadingCase{"LookaheadFirst", "(?=1).{0,2}1", "1\n", {}},
        ReadingCase{"LookaheadAfterAnAssertion", R"(\b(?=a)a*a)", "a\n", {}},
        ReadingCase{"LookaheadAfterAByteRepeatedNever", "(b{0}(?=1).*)1", "1b\n", {}},
        ReadingCase{"BackReferenceInItsGroup", R"([1b](11|\1*)\d)", "11\n", {}},
        ReadingCase{"PossessiveGroup", "(?:.*?)++.11", "bb11b\n", {}},
        // The library anchors this pattern at the line's start, for the "^" in a part repeated
        // never: the line "bb1" holds no match. A block form without the shortcuts found it.
        ReadingCase{"AnchoredByAPartRepeatedNever", "(?:..|^b){0}1", "ab\nbb1\n1\n", {2}}),
    CaseName);

// What a grammar may put into a pattern beside the items that take a byte and the groups.
enum class Extras {
    // Every kind of item that takes no byte.
    None,
    // Backtracking verbs, alone and in lookbehinds, and lookbehinds of every kind.
    VerbsAndLookbehinds,
    // Named groups, names used twice among them, and back-references by name.
    Names,
};

struct RandomGrammar {
    const char* name;
    Extras extras;
    // Whether every pattern starts with '^', which the library may anchor it by.
    bool anchored = false;
};

// A pattern of a small grammar over the bytes 1, b and B: alternatives of one to three items,
// each perhaps repeated, among them groups and items that take no byte.
class RandomPattern {
  public:
    RandomPattern(Random& random, const RandomGrammar& grammar)
        : random_(random), extras_(grammar.extras) {
        static const char* const kEndings[] = {"", "b*1", "1", "$"};
        static const char* const kAnchors[] = {"^", "(?:^|^1)", "^b?"};
        // Built by appending: GCC 12 sees a false overlap in "(" + std::string when optimising.
        if (grammar.anchored) text_ = random.Pick(kAnchors);
        text_.append(extras_ == Extras::Names ? "(?J)(" : "(");
        text_.append(Alternatives(0)).append(")").append(random.Pick(kEndings));
    }

    const std::string& Pattern() const { return text_; }

  private:
    std::string Alternatives(int depth) {
        static const char* const kRepeats[] = {"?",   "*",    "+",  "{0}", "{0,1}",
                                               "{2}", "{1,}", "*?", "++",  "{,2}"};
        std::string pattern;
        const uint64_t alternatives = 1 + random_.Below(3);
        for (uint64_t alternative = 0; alternative < alternatives; ++alternative) {
            if (alternative > 0) pattern += '|';
            for (uint64_t items = 1 + random_.Below(3); items > 0; --items) {
                if (depth < 2 && random_.Below(6) == 0) {
                    pattern += GroupOpening();
                    pattern += Alternatives(depth + 1);
                    pattern += ')';
                } else {
                    pattern += Item();
                }
                if (random_.Below(3) == 0) pattern += random_.Pick(kRepeats);
            }
        }
        return pattern;
    }

    std::string GroupOpening() {
        static const char* const kNamed[] = {"(?<n>", "(?<m>", "(?'n'"};
        if (extras_ == Extras::Names && random_.Below(2) == 0) return random_.Pick(kNamed);
        return random_.Below(2) == 0 ? "(" : "(?:";
    }

    std::string Item() {
        static const char* const kTakingItems[] = {"1", "b", "B", ".", "[1b]", R"(\d)", R"(\Q1\E)"};
        static const char* const kItemsTakingNoByte[] = {
            R"(\b)", R"(\B)", R"(\K)", R"(\G)", "^",      "$",     R"(\E)", R"(\Q\E)",
            "(?i)",  "(?#c)", R"(\1)", "(?=1)", "(?<=1)", "(?!b)", "(?C1)", "[[:<:]]"};
        static const char* const kNameReferences[] = {R"(\k<n>)", "(?P=m)", R"(\k{n})", R"(\g{m})",
                                                      "(?i)"};
        if (random_.Below(3) != 0) return random_.Pick(kTakingItems);
        switch (extras_) {
            case Extras::None:
                break;
            case Extras::VerbsAndLookbehinds:
                if (random_.Below(2) == 0) return Verb();
                if (random_.Below(2) == 0) return Lookbehind();
                break;
            case Extras::Names:
                if (random_.Below(2) == 0) return random_.Pick(kNameReferences);
                break;
        }
        return random_.Pick(kItemsTakingNoByte);
    }

    std::string Verb() {
        static const char* const kVerbs[] = {"(*COMMIT)",  "(*PRUNE)",  "(*SKIP)",   "(*THEN)",
                                             "(*ACCEPT)",  "(*FAIL)",   "(*MARK:m)", "(*SKIP:m)",
                                             "(*PRUNE:m)", "(*THEN:m)", "(*:m)"};
        return random_.Pick(kVerbs);
    }

    // Of a fixed length, as the library asks: one or two bytes, perhaps a verb between or after.
    std::string Lookbehind() {
        static const char* const kBytes[] = {"1", "b", "[1b]", "."};
        std::string lookbehind = random_.Below(2) == 0 ? "(?<=" : "(?<!";
        lookbehind += random_.Pick(kBytes);
        if (random_.Below(3) == 0) lookbehind += Verb();
        if (random_.Below(2) == 0) lookbehind += random_.Pick(kBytes);
        if (random_.Below(4) == 0) lookbehind += std::string("|") + random_.Pick(kBytes);
        return lookbehind + ')';
    }

    Random& random_;
    Extras extras_;
    std::string text_;
};

class RandomPatterns : public testing::TestWithParam<RandomGrammar> {};

// Searched line by line and in a block, by the JIT where it compiled, every line comes out as the
// library reads it (Reference). Lines where the shortcuts change the interpreter's answer are
// counted: there, a search without them would show other lines.
TEST_P(RandomPatterns, AreSearchedAsTheLibraryReadsThem) {
    if (!HaveJit()) GTEST_SKIP() << "this library has no JIT";
    Random random(21);
    int searched = 0;
    int withShortcuts = 0;
    int linesWhereShortcutsMatter = 0;
    for (int round = 0; round < 30000; ++round) {
        const RandomPattern generated(random, GetParam());
        const std::string& patternText = generated.Pattern();
        std::unique_ptr<CompiledPattern> pattern;
        try {
            pattern = std::make_unique<CompiledPattern>(Text(patternText), Tables());
        } catch (const Exception&) {
            continue;
        }
        const Interpreter reference = Reference(patternText);
        const Interpreter withoutShortcuts(patternText, Shortcuts::Off);
        std::string text;
        std::vector<LineResult> expected;
        bool gaveUp = false;
        int shortcutsMatter = 0;
        for (size_t lineNumber = 0; lineNumber < 12; ++lineNumber) {
            static const char kBytes[] = {'1', 'b', 'b', 'B'};
            std::string line;
            for (uint64_t length = 1 + random.Below(5); length > 0; --length) {
                line += random.Pick(kBytes);
            }
            text += line + '\n';
            const SearchResult result = reference.Search(line);
            gaveUp = gaveUp || result == SearchResult::GaveUp;
            if (result == SearchResult::Match) expected.push_back({lineNumber, result});
            if (result != withoutShortcuts.Search(line)) ++shortcutsMatter;
        }
        if (gaveUp) continue;
        ++searched;
        if (pattern->Jit() && !JitShortcutsMayMiss(patternText)) ++withShortcuts;
        linesWhereShortcutsMatter += shortcutsMatter;
        ASSERT_TRUE(SearchTester(text, *pattern).FindsBySearcher(expected))
            << patternText << " on the lines of " << text;
    }
    // Enough patterns compile, and the grammar leaves the shortcuts enough patterns to search and
    // enough lines to decide.
    EXPECT_GT(searched, 5000);
    EXPECT_GT(withShortcuts, 1000);
    if (!GetParam().anchored) {
        EXPECT_GT(linesWhereShortcutsMatter, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Grammars, RandomPatterns,
                         testing::Values(RandomGrammar{"ItemsTakingNoByte", Extras::None},
                                         RandomGrammar{"VerbsAndLookbehinds",
                                                       Extras::VerbsAndLookbehinds},
                                         RandomGrammar{"Names", Extras::Names},
                                         RandomGrammar{"Anchored", Extras::None, true}),
                         CaseName);

}  // namespace
