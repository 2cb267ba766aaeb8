/*
 * Checks how TokenizePattern cuts a pattern into tokens, by turning each token into a short line
 * of text and comparing the lines with a table. A case pairs a pattern with the lines expected of
 * it, and one parameterized test runs them for the four suites below: escapes, classes, groups and
 * repeats. Describe writes the line and takes its first word from KindName, so a change of wording
 * in either has to be carried into the tables. The test also joins the bytes of the tokens and
 * wants the pattern back, which a skipped byte or one read twice would break.
 */
#include "PatternTokens.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

// The group is looked at only for a token that opens one: the other kinds return from the first
// switch, and GroupOpening breaks out of it into the second. So "(?:" is named "NonCapture" and
// its ")" just "Close", whatever group it ends. Neither switch has a default, which lets a
// compiler warn of an enumerator added without a name here.
std::string KindName(const PatternToken& token) {
    switch (token.kind) {
        case TokenKind::Byte:
            return "Byte";
        case TokenKind::ByteType:
            return "ByteType";
        case TokenKind::Class:
            return "Class";
        case TokenKind::Assertion:
            return "Assertion";
        case TokenKind::MatchStartReset:
            return "MatchStartReset";
        case TokenKind::Dropped:
            return "Dropped";
        case TokenKind::BackReference:
            return "BackReference";
        case TokenKind::Call:
            return "Call";
        case TokenKind::OptionSetting:
            return "OptionSetting";
        case TokenKind::Callout:
            return "Callout";
        case TokenKind::Verb:
            return "Verb";
        case TokenKind::Setting:
            return "Setting";
        case TokenKind::GroupClosing:
            return "Close";
        case TokenKind::Alternation:
            return "Or";
        case TokenKind::Repeat:
            return "Repeat";
        case TokenKind::Malformed:
            return "Malformed";
        case TokenKind::GroupOpening:
            break;
    }
    switch (token.group) {
        case GroupKind::Capture:
            return "Capture";
        case GroupKind::NonCapture:
            return "NonCapture";
        case GroupKind::BranchReset:
            return "BranchReset";
        case GroupKind::Options:
            return "Options";
        case GroupKind::Atomic:
            return "Atomic";
        case GroupKind::Lookaround:
            return "Lookaround";
        case GroupKind::Conditional:
            return "Conditional";
        case GroupKind::SpelledOut:
            return "SpelledOut";
    }
    // Reached only by a value that has no case above. No expected line starts with "?", so such a
    // token fails its test.
    return "?";
}

// "Byte a", "Capture (?<n>", "Repeat 2-n lazy {2,}?": kind (or group), what a repeat allows, and
// the bytes read.
std::string Describe(const PatternToken& token) {
    std::string described = KindName(token);
    // Built by appending: GCC 12 sees a false overlap in " " + std::string when optimising.
    if (token.kind == TokenKind::Repeat) {
        // The limits are written out even where the pattern leaves them implied: "?" gives "0-1"
        // and "{2}" gives "2-2". An open upper end is "n", so "{2,}" gives "2-n". A greedy repeat
        // gets no word for its mode.
        described.append(" ").append(std::to_string(token.least)).append("-");
        described += token.most == PatternToken::kUnbounded ? "n" : std::to_string(token.most);
        if (token.mode == RepeatMode::Lazy) described += " lazy";
        if (token.mode == RepeatMode::Possessive) described += " possessive";
    }
    // Options stand in brackets only if there are some: "(?i)" gives "OptionSetting [i] (?i)", but
    // "(?)" gives "OptionSetting (?)".
    if (!token.options.empty()) described.append(" [").append(token.options).append("]");
    // The bytes come last and unquoted, so a token that is a single space reads "Byte" and two
    // spaces.
    return described.append(" ").append(token.text);
}

// One pattern and the Describe lines of its tokens, in the order of the pattern. Keep the names to
// letters and digits and unique within a suite, as googletest requires of the names of
// parameterized tests.
struct TokensCase {
    const char* name;
    std::string pattern;
    std::vector<std::string> tokens;
};

class PatternTokens : public testing::TestWithParam<TokensCase> {};

TEST_P(PatternTokens, AreReadAsTheLibraryReadsThem) {
    const TokensCase& c = GetParam();
    std::vector<std::string> described;
    std::string bytes;
    for (const PatternToken& token : TokenizePattern(c.pattern)) {
        described.push_back(Describe(token));
        // Dropped and malformed tokens count here too: they must carry the bytes they were read
        // from, as "\Q" does in "\Qa".
        bytes += token.text;
    }
    EXPECT_EQ(described, c.tokens) << c.pattern;
    EXPECT_EQ(bytes, c.pattern) << "every byte, in order";
}

// Several cases turn on where an escape ends. "\x" with no hex digit after it is a token alone,
// and the "Z" that follows is a byte. "\c" takes the next byte even if that is a backslash, so the
// pattern ending in "\c\" is not malformed, while "a\" is. "\12" is a back reference but "\012" a
// byte, and "\g{n}" refers back where "\g<1>" calls.
INSTANTIATE_TEST_SUITE_P(
    Escapes, PatternTokens,
    testing::Values(
        TokensCase{"ForOneByte",
                   R"(\.\n\x41\x{263a}\xZ\o{101}\012\cM\c\)",
                   {R"(Byte \.)", R"(Byte \n)", R"(Byte \x41)", R"(Byte \x{263a})", R"(Byte \x)",
                    "Byte Z", R"(Byte \o{101})", R"(Byte \012)", R"(Byte \cM)", R"(Byte \c\)"}},
        TokensCase{"ForASetOfBytes",
                   R"(\d\W\R\N{2}\pL\P{^Lu}\X)",
                   {R"(ByteType \d)", R"(ByteType \W)", R"(ByteType \R)", R"(ByteType \N)",
                    "Repeat 2-2 {2}", R"(ByteType \pL)", R"(ByteType \P{^Lu})", R"(ByteType \X)"}},
        TokensCase{
            "TakingNoByte",
            R"(\b\B\A\z\Z\G\K\E)",
            {R"(Assertion \b)", R"(Assertion \B)", R"(Assertion \A)", R"(Assertion \z)",
             R"(Assertion \Z)", R"(Assertion \G)", R"(MatchStartReset \K)", R"(Dropped \E)"}},
        TokensCase{"BackReferencesAndCalls",
                   R"(\1\12\g2\g-1\g{-1}\g{n}\k<n>\k'n'\k{n}\g<1>\g'n')",
                   {R"(BackReference \1)", R"(BackReference \12)", R"(BackReference \g2)",
                    R"(BackReference \g-1)", R"(BackReference \g{-1})", R"(BackReference \g{n})",
                    R"(BackReference \k<n>)", R"(BackReference \k'n')", R"(BackReference \k{n})",
                    R"(Call \g<1>)", R"(Call \g'n')"}},
        // Between \Q and \E every byte is itself, a backslash too.
        TokensCase{"Quoted",
                   R"(\Q(a|\d\E+)",
                   {R"(Dropped \Q)", "Byte (", "Byte a", "Byte |", R"(Byte \)", "Byte d",
                    R"(Dropped \E)", "Repeat 1-n +"}},
        TokensCase{"QuotedToTheEnd", R"(\Qa)", {R"(Dropped \Q)", "Byte a"}},
        TokensCase{"TrailingBackslash", "a\\", {"Byte a", "Malformed \\"}}),
    CaseName);

// A class is one token, so these cases are about which "]" ends it. One right after "[" or "[^"
// does not, nor does one that is escaped, quoted or taken by "\c". In "[a[:b]" no ":]" follows, so
// "[:" are plain members and the first "]" closes. Without a closing bracket, the rest of the
// pattern is one malformed token.
INSTANTIATE_TEST_SUITE_P(
    Classes, PatternTokens,
    testing::Values(TokensCase{"FirstBracketIsAMember", "[]a][^]]", {"Class []a]", "Class [^]]"}},
                    TokensCase{"PosixItems",
                               "[[:alpha:]\\]-][a[:b]",
                               {"Class [[:alpha:]\\]-]", "Class [a[:b]"}},
                    TokensCase{"QuotedAndControlBrackets",
                               R"([\Q]\E][\c]])",
                               {R"(Class [\Q]\E])", R"(Class [\c]])"}},
                    TokensCase{"MetaInside", "[|)(*+]+", {"Class [|)(*+]", "Repeat 1-n +"}},
                    TokensCase{"PosixWordEdges",
                               "[[:<:]]a[[:>:]]",
                               {"Assertion [[:<:]]", "Byte a", "Assertion [[:>:]]"}},
                    TokensCase{"Unclosed", "[ab", {"Malformed [ab"}}),
    CaseName);

// Groups need not balance: "Kinds" is ten openings and no closing. A comment ends at its first
// ")", so "(?#a|(b)" is complete and the "|" after it is an alternation. A callout's string runs
// to its closing quote, past a ")" and a doubled quote. "(?(1)" includes its condition, but before
// an assertion the token is just "(?". An unknown group is malformed for those two bytes only, and
// reading goes on at the next one.
INSTANTIATE_TEST_SUITE_P(
    Groups, PatternTokens,
    testing::Values(
        TokensCase{"Kinds",
                   "((?:(?|(?>(?=(?!(?<=(?<!(?*(?<*",
                   {"Capture (", "NonCapture (?:", "BranchReset (?|", "Atomic (?>",
                    "Lookaround (?=", "Lookaround (?!", "Lookaround (?<=", "Lookaround (?<!",
                    "Lookaround (?*", "Lookaround (?<*"}},
        TokensCase{"Named",
                   "(?<n>a)(?'m'b)(?P<o>c)",
                   {"Capture (?<n>", "Byte a", "Close )", "Capture (?'m'", "Byte b", "Close )",
                    "Capture (?P<o>", "Byte c", "Close )"}},
        TokensCase{"ReferencesAndCalls",
                   "(?P=n)(?P>n)(?&n)(?R)(?1)(?+1)(?-1)",
                   {"BackReference (?P=n)", "Call (?P>n)", "Call (?&n)", "Call (?R)", "Call (?1)",
                    "Call (?+1)", "Call (?-1)"}},
        TokensCase{"Options",
                   "(?i)(?-s:a)(?^)(?)",
                   {"OptionSetting [i] (?i)", "Options [-s] (?-s:", "Byte a", "Close )",
                    "OptionSetting [^] (?^)", "OptionSetting (?)"}},
        TokensCase{"CommentHoldsAnything", "(?#a|(b)|", {"Dropped (?#a|(b)", "Or |"}},
        TokensCase{"Callouts",
                   "(?C)(?C12)(?C'a)b''c')(?C{x})",
                   {"Callout (?C)", "Callout (?C12)", "Callout (?C'a)b''c')", "Callout (?C{x})"}},
        TokensCase{"ConditionByReference",
                   "(?(1)a|b)",
                   {"Conditional (?(1)", "Byte a", "Or |", "Byte b", "Close )"}},
        // The assertion of a condition is a group of its own.
        TokensCase{"ConditionByAssertion",
                   "(?(?=a)b)",
                   {"Conditional (?", "Lookaround (?=", "Byte a", "Close )", "Byte b", "Close )"}},
        TokensCase{"VerbsAndNamedGroups",
                   "(*CR)(*MARK:a)(*pla:b)",
                   {"Setting (*CR)", "Verb (*MARK:a)", "SpelledOut (*pla:", "Byte b", "Close )"}},
        // Settings only at the start; later the library takes none of them.
        TokensCase{"Settings",
                   "(*UCP)(*LIMIT_MATCH=9)(*COMMIT)(*CR)(*LIMIT_HEAP=)",
                   {"Setting (*UCP)", "Setting (*LIMIT_MATCH=9)", "Verb (*COMMIT)", "Verb (*CR)",
                    "Verb (*LIMIT_HEAP=)"}},
        TokensCase{"Unknown", "(?~a)", {"Malformed (?", "Byte ~", "Byte a", "Close )"}}),
    CaseName);

// A lazy or possessive suffix belongs to the token of its repeat, along with anything dropped
// between them: "+\E+" is one token, with no Dropped token for the "\E". After an item it is
// different: "a\E{0}" gives three tokens, so whoever looks for what "{0}" repeats has to step back
// over the dropped one.
INSTANTIATE_TEST_SUITE_P(
    Repeats, PatternTokens,
    testing::Values(
        TokensCase{"Plain",
                   "a*b+c?d{2}e{2,}f{2,5}g{0}",
                   {"Byte a", "Repeat 0-n *", "Byte b", "Repeat 1-n +", "Byte c", "Repeat 0-1 ?",
                    "Byte d", "Repeat 2-2 {2}", "Byte e", "Repeat 2-n {2,}", "Byte f",
                    "Repeat 2-5 {2,5}", "Byte g", "Repeat 0-0 {0}"}},
        TokensCase{"LazyAndPossessive",
                   "a*?b++c{1,2}?d{3}+",
                   {"Byte a", "Repeat 0-n lazy *?", "Byte b", "Repeat 1-n possessive ++", "Byte c",
                    "Repeat 1-2 lazy {1,2}?", "Byte d", "Repeat 3-3 possessive {3}+"}},
        // Braces that are no repeat count are bytes (the library's 10.42 rules: no "{,n}", no
        // spaces).
        TokensCase{"BracesThatAreBytes",
                   "x{,2}{ 2}{}{2",
                   {"Byte x", "Byte {", "Byte ,", "Byte 2", "Byte }", "Byte {", "Byte  ", "Byte 2",
                    "Byte }", "Byte {", "Byte }", "Byte {", "Byte 2"}},
        // The suffix is read past what the library drops: these are possessive and lazy.
        TokensCase{"SuffixAfterDropped",
                   R"(a+\E+b*\Q\E?c+(?#x)+)",
                   {"Byte a", R"(Repeat 1-n possessive +\E+)", "Byte b",
                    R"(Repeat 0-n lazy *\Q\E?)", "Byte c", "Repeat 1-n possessive +(?#x)+"}},
        // And a repeat after it belongs to the item before it.
        TokensCase{
            "RepeatAfterDropped", R"(a\E{0})", {"Byte a", R"(Dropped \E)", "Repeat 0-0 {0}"}}),
    CaseName);

}  // namespace
