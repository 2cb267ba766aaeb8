#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

// What a piece of a pattern is, as the library (PCRE2 10.42, no UTF, no extended mode) reads it.
enum class TokenKind : uint8_t {
    // One byte: itself ("a", "\."), or an escape for it ("\n", "\x41", "\x{41}", "\o{101}",
    // "\cM", "\012"); also each byte between \Q and \E.
    Byte,
    // One of a set of bytes, or a run of them that is never empty: ".", "\d", "\W", "\p{L}",
    // "\R", "\X", "\N".
    ByteType,
    // A bracketed class, "[^]a-z[:digit:]\]]" whole.
    Class,
    // Takes no byte, only looks: "^", "$", "\b", "\B", "\A", "\z", "\Z", "\G", and the POSIX
    // word edges "[[:<:]]" and "[[:>:]]".
    Assertion,
    // "\K": takes no byte, and moves the start of the match.
    MatchStartReset,
    // Read and dropped by the library: "\Q" and "\E" around quoted bytes, a lone "\E", a comment
    // "(?#...)". A repeat after these belongs to the item before them.
    Dropped,
    // May take no byte: "\1", "\g{-1}", "\g2", "\k<name>", "(?P=name)".
    BackReference,
    // Recursion and subroutine calls, which may take no byte: "(?R)", "(?1)", "(?-1)", "(?&n)",
    // "(?P>n)", "\g<1>", "\g'n'".
    Call,
    // An option setting that lasts to the end of its group: "(?i)", "(?-s)", "(?^)".
    OptionSetting,
    // A callout, "(?C1)" or "(?C'text')": takes no byte.
    Callout,
    // A backtracking verb: "(*SKIP)", "(*MARK:a)", "(*:a)", "(*ACCEPT)", "(*F)".
    Verb,
    // A setting that only the start of a pattern may hold: "(*CR)", "(*UCP)", "(*LIMIT_MATCH=9)".
    Setting,
    // Opens a group; see GroupKind.
    GroupOpening,
    // ")".
    GroupClosing,
    // "|".
    Alternation,
    // A repeat of the item before it: "*", "+", "?", "{2}", "{2,}", "{2,5}", with its "?" (lazy)
    // or "+" (possessive).
    Repeat,
    // Does not compile: a backslash at the end, an unknown "(?" group, what an unclosed class,
    // comment, name or verb leaves.
    Malformed,
};

// What a group that a GroupOpening token opens is.
enum class GroupKind : uint8_t {
    Capture,      // "(", "(?<name>", "(?'name'", "(?P<name>"
    NonCapture,   // "(?:"
    BranchReset,  // "(?|"
    Options,      // "(?i:", "(?-s:", "(?^:": options that hold inside the group only
    Atomic,       // "(?>"
    Lookaround,   // "(?=", "(?!", "(?<=", "(?<!", "(?*", "(?<*": takes no byte
    // "(?(1)", "(?(<name>)", "(?(R)", "(?(DEFINE)"; or "(?" when the condition is an assertion,
    // "(?(?=a)b|c)", and the assertion's opening follows as a token of its own.
    Conditional,
    SpelledOut,  // "(*atomic:", "(*pla:", "(*script_run:" and the other named groups
};

// How a repeat takes its bytes.
enum class RepeatMode : uint8_t {
    Greedy,
    Lazy,        // "*?", "{2,}?"
    Possessive,  // "*+", "{2,}+": gives back nothing once it has matched
};

// One piece of a pattern, in the pattern's order.
struct PatternToken {
    TokenKind kind = TokenKind::Byte;
    // The bytes of the pattern it was read from. A repeat's text runs to its suffix, with what
    // the library drops before the suffix ("+\E+").
    std::string_view text;
    // Of a GroupOpening.
    GroupKind group = GroupKind::Capture;
    // The option letters of an OptionSetting or of an Options group ("i", "-s", "^i").
    std::string_view options;
    // Of a Repeat: how often at least and at most (kUnbounded for "*", "+", "{n,}").
    uint32_t least = 0;
    uint32_t most = 0;
    RepeatMode mode = RepeatMode::Greedy;

    static constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();
};

// The tokens of `pattern`, all of its bytes in order. The library's extended mode is not
// followed: after "(?x)" white space and "#" are read as bytes, so a caller that cares must
// look out for the option letter x.
std::vector<PatternToken> TokenizePattern(std::string_view pattern);
