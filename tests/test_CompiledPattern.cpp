#include "CompiledPattern.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

struct ExactCase {
    const char* name;
    std::string pattern;
    bool exact;
};

class BlockSearch : public testing::TestWithParam<ExactCase> {};

TEST_P(BlockSearch, IsTakenOnlyWhereExact) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(BlockSearchIsExact(c.pattern), c.exact) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Taken, BlockSearch,
    testing::Values(ExactCase{"Literal", "ERROR", true},
                    ExactCase{"ClassesAndRepeats", R"(status=5\d\d [a-z]+ \w*x{2,3}?)", true},
                    ExactCase{"LazyRepeats", "a+?b*?c??d{2,}?e", true},
                    ExactCase{"AnchorsAndBoundaries", R"(^\bword\B.$)", true},
                    ExactCase{"LineBreakClasses", R"(\s\v\R\n\r\h\N\C[^a])", true},
                    ExactCase{"AllowedOptions", "(?i)caf.(?s:.)(?insUJ-i)x", true},
                    ExactCase{"Groups", R"((a)(?:b)(?<y>\d)(?'m'\d)(?P<d>\d)(?|e(f)|g(h)))", true},
                    // Escaped metacharacters are literals: no lookahead, no possessive repeat here.
                    ExactCase{"EscapedMeta", R"(\(?=\)\*+\\d\++)", true},
                    ExactCase{"BracedEscapes", R"(\x{41}+\p{L}+\P{^Lu}+\o{101}+)", true},
                    ExactCase{"ControlEscape", R"(\cM\c[x)", true},
                    ExactCase{"EmptyOnly", "^|$|x*", true}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Refused, BlockSearch,
    testing::Values(
        ExactCase{"Lookahead", "a(?=b)", false}, ExactCase{"NegativeLookahead", "a(?!b)", false},
        ExactCase{"Lookbehind", "(?<=a)b", false},
        ExactCase{"NegativeLookbehind", "(?<!a)b", false},
        ExactCase{"NonAtomicLookaround", "(?*a)b(?<*c)", false},
        ExactCase{"LookaroundByName", "(*pla:a)b", false},
        ExactCase{"PosixWordStart", "[[:<:]]a", false},
        ExactCase{"PosixWordEnd", "a[[:>:]]", false}, ExactCase{"SubjectStart", R"(\Aa)", false},
        ExactCase{"SubjectEnd", R"(a\z)", false}, ExactCase{"SubjectEndOrNewline", R"(a\Z)", false},
        ExactCase{"SearchStart", R"(\Ga)", false}, ExactCase{"MatchStartReset", R"(a\Kb)", false},
        ExactCase{"GraphemeCluster", R"(\X)", false}, ExactCase{"BackReference", R"((a)\1)", false},
        ExactCase{"RelativeBackReference", R"((a)\g{-1})", false},
        ExactCase{"NamedBackReference", R"((?<n>a)\k<n>)", false},
        ExactCase{"PythonBackReference", "(?P<n>a)(?P=n)", false},
        ExactCase{"Recursion", "a(?R)?", false}, ExactCase{"SubroutineCall", "(a)(?1)", false},
        ExactCase{"RelativeSubroutineCall", "(a)(?-1)", false},
        ExactCase{"NamedSubroutineCall", "(?<n>a)(?&n)(?P>n)", false},
        ExactCase{"OnigurumaSubroutineCall", R"((a)\g<1>)", false},
        ExactCase{"Verb", "a(*SKIP)b", false}, ExactCase{"NewlineSetting", "(*CR)a", false},
        ExactCase{"AtomicGroup", "(?>a+)b", false},
        ExactCase{"AtomicGroupByName", "(*atomic:a+)b", false},
        ExactCase{"PossessiveStar", "a*+b", false}, ExactCase{"PossessivePlus", "a++b", false},
        ExactCase{"PossessiveQuestion", "a?+b", false},
        ExactCase{"PossessiveRange", "a{2,}+b", false},
        ExactCase{"PossessiveGroup", "(?:ab)++", false},
        // What the compiler drops between a repeat and its '+' still makes it possessive.
        ExactCase{"QuoteEnd", R"(a+\E+b)", false}, ExactCase{"EmptyQuote", R"(a+\Q\E+b)", false},
        ExactCase{"Comment", "a+(?#c)+b", false},
        ExactCase{"ControlOfBackslash", R"(\c\++)", false},
        ExactCase{"Conditional", "(a)?(?(1)b|c)", false}, ExactCase{"Callout", "(?C1)a", false},
        ExactCase{"Multiline", "(?m)^a", false}, ExactCase{"MultilineInGroup", "(?im-s:^a)", false},
        ExactCase{"MultilineOff", "(?-m)^a", false}, ExactCase{"OptionsReset", "(?^i)a", false},
        ExactCase{"Extended", "(?x)a+ +b", false}, ExactCase{"ExtendedMore", "(?xx)[a b]", false},
        ExactCase{"TrailingBackslash", "a\\", false}),
    CaseName);

// The library's JIT misses matches of patterns with a part that takes no byte: only the
// interpreter searches those. Saying yes where it need not only costs time.
struct EmptyPartCase {
    const char* name;
    std::string pattern;
    bool mayHaveOne;
};

class EmptyPart : public testing::TestWithParam<EmptyPartCase> {};

TEST_P(EmptyPart, IsFoundWhereverItMayBe) {
    const EmptyPartCase& c = GetParam();
    EXPECT_EQ(MayHaveAnEmptyPart(c.pattern), c.mayHaveOne) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Found, EmptyPart,
                         testing::Values(EmptyPartCase{"LastAlternative", "(1|)b*1", true},
                                         EmptyPartCase{"FirstAlternative", "(|1)b*1", true},
                                         EmptyPartCase{"MiddleAlternative", "(1||2)", true},
                                         EmptyPartCase{"TopLevel", "a|", true},
                                         EmptyPartCase{"TopLevelFirst", "|a", true},
                                         EmptyPartCase{"NonCapturing", "(?:1|)b*1", true},
                                         EmptyPartCase{"BranchReset", "(?|1|)b", true},
                                         EmptyPartCase{"Assertion", R"((1|\b|2)b*1)", true},
                                         EmptyPartCase{"RepeatedNever", "(1|a{0})b", true},
                                         EmptyPartCase{"RepeatedNeverRange", "(1|a{0,0})b", true},
                                         EmptyPartCase{"OptionSetting", "(1|(?i))b", true},
                                         EmptyPartCase{"GroupOfAnOptionSetting", "a((?i))", true},
                                         EmptyPartCase{"EmptyGroup", "a()b", true},
                                         EmptyPartCase{"EmptyNonCapturingGroup", "a(?:)b", true},
                                         EmptyPartCase{"Lookaround", "(1|(?=1))b", true},
                                         EmptyPartCase{"EmptyQuote", R"((1|\Q\E)b)", true},
                                         EmptyPartCase{"Comment", "(1|(?#c))b", true},
                                         EmptyPartCase{"Anchors", "(1|^$)b", true},
                                         EmptyPartCase{"WhiteSpaceOnly", "(1| )b", true},
                                         EmptyPartCase{"Extended", "(?x)(a|b)", true},
                                         EmptyPartCase{"BackReference", R"((a?)(b|\g{1}))", true},
                                         EmptyPartCase{"SubroutineCall", R"((a?)(b|\g<1>))", true},
                                         EmptyPartCase{"Verb", "(*CR)a", true}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    NotFound, EmptyPart,
    testing::Values(EmptyPartCase{"Literal", "ERROR", false},
                    EmptyPartCase{"Classes", R"(status=5\d\d)", false},
                    EmptyPartCase{"Alternatives", "(https?|ftp)://", false},
                    EmptyPartCase{"AlternativeThatMayRepeatNone", "(1|a?)b*1", false},
                    EmptyPartCase{"GroupThatMayRepeatNone", "(.*)x", false},
                    EmptyPartCase{"NestedGroup", "(a|(b))", false},
                    EmptyPartCase{"LookaheadAfterBytes", R"(user=(?=a)\w+)", false},
                    EmptyPartCase{"OptionSettingAlone", "(?i)caf.", false},
                    EmptyPartCase{"OptionGroup", "(?i:a|b)", false},
                    EmptyPartCase{"NamedGroups", "(?<n>a)|(?'m'b)|(?P<o>c)", false},
                    EmptyPartCase{"EscapedMeta", R"(\(|\)|\|)", false},
                    EmptyPartCase{"MetaInAClass", "[|)(]|[]|]", false},
                    EmptyPartCase{"Quoted", R"((1|\Qa\E))", false},
                    EmptyPartCase{"OpenRepeat", "(1|a{0,})b", false}),
    CaseName);

TEST(CompiledPattern, SearchesWithTheInterpreterWhereThereMayBeAnEmptyPart) {
    const auto tables = std::make_shared<const CharacterTables>();
    const CompiledPattern plain(Text("ERROR"), tables);
    const CompiledPattern emptyPart(Text("(1|)b*1"), tables);
    EXPECT_FALSE(emptyPart.Jit());
    EXPECT_FALSE(emptyPart.BlockJit());
    if (!plain.Jit()) GTEST_SKIP() << "this library has no JIT";
    EXPECT_TRUE(plain.BlockJit());
}

TEST(CompiledPattern, HasABlockFormOnlyWhereExact) {
    const auto tables = std::make_shared<const CharacterTables>();
    EXPECT_NE(CompiledPattern(Text("ERROR"), tables).BlockCode(), nullptr);
    EXPECT_EQ(CompiledPattern(Text("ERROR(?=:)"), tables).BlockCode(), nullptr);
}

}  // namespace
