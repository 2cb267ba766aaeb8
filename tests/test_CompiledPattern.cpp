#include "CompiledPattern.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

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

TEST_P(BlockSearch, IsTakenOnlyWhereExact) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(BlockSearchIsExact(c.pattern), c.says) << c.pattern;
}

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

// The library's JIT misses matches of patterns with a part that takes no byte: only the
// interpreter searches those. Saying yes where it need not only costs time.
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
        ScanCase{"SubroutineCall", R"((a?)(b|\g<1>))", true}, ScanCase{"Verb", "(*CR)a", true}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(NotFound, EmptyPart,
                         testing::Values(ScanCase{"Literal", "ERROR", false},
                                         ScanCase{"Classes", R"(status=5\d\d)", false},
                                         ScanCase{"Alternatives", "(https?|ftp)://", false},
                                         ScanCase{"AlternativeThatMayRepeatNone", "(1|a?)b*1",
                                                  false},
                                         ScanCase{"GroupThatMayRepeatNone", "(.*)x", false},
                                         ScanCase{"NestedGroup", "(a|(b))", false},
                                         ScanCase{"LookaheadAfterBytes", R"(user=(?=a)\w+)", false},
                                         ScanCase{"OptionSettingAlone", "(?i)caf.", false},
                                         ScanCase{"OptionGroup", "(?i:a|b)", false},
                                         ScanCase{"NamedGroups", "(?<n>a)|(?'m'b)|(?P<o>c)", false},
                                         ScanCase{"EscapedMeta", R"(\(|\)|\|)", false},
                                         ScanCase{"MetaInAClass", "[|)(]|[]|]", false},
                                         ScanCase{"Quoted", R"((1|\Qa\E))", false},
                                         ScanCase{"OpenRepeat", "(1|a{0,})b", false}),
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
