#include "CompiledPattern.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "Exceptions.h"

namespace {

// Block search (see BlockSearchIsExact) rests on this: with PCRE2_MULTILINE and CR, LF and CR LF
// as line ends, ^ and $ match at a line's start and end exactly as at a subject's start and end;
// \b and \B see a line break, a non-word character, as they see a subject's edge; a dot does not
// match CR or LF. So a match that stays inside a line is a match of that line alone. And a
// line's own match is found by the block search at the same or an earlier start, because
// backtracking tries every path, the line's path among them. What follows refuses the
// constructs that break one of these.

// What may follow a backslash: letters for one character (\n, \x41, \cM...) or one class of
// characters (\d, \s, \R, \p{L}...), and \b \B. \R may take CR LF whole, but CR LF never
// stands inside a line. Left out, besides what does not compile:
//   \A \z \Z \G  anchor to the subject's edges or to where the search started, not the line's.
//   \K           moves the start of the match, which tells the line the match lies in.
//   \X           takes a whole grapheme cluster at once and gives none of it back.
//   \1..\9 \g \k back-references and \g<..> subroutine calls: the argument above is made for
//                items that look at the bytes under them only; these are left out rather than
//                argued for.
//   \Q \E        quoting is not followed here, and \Q\E or a lone \E may stand between a
//                quantifier and the '+' that makes it possessive ("a+\E+" is "a++").
constexpr std::string_view kExactEscapes = "0abBcCdDefhHnNopPrRsStvVwWx";

// Escapes that may take their value in braces (\x{41}, \o{101}, \p{L&}, \P{^Lu}), and what the
// braces hold. Braces that hold anything else are read as syntax, which can only refuse more.
constexpr std::string_view kBracedEscapes = "xopP";
constexpr std::string_view kBracedValueBytes =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_&^";

// Option letters that may be set or unset inside the pattern: caseless, no auto capture, dotall
// (a dot that reaches into the line break only makes the match run past its line), ungreedy and
// duplicate names. Left out: m (the block form needs multiline; "(?-m)" turns it off), ^ (the
// same), and x, xx (white space and "#" comments may then stand between a quantifier and its
// possessive '+').
constexpr std::string_view kExactOptionLetters = "insUJ-";

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether a group that opens with "(?" followed by `rest` is a plain, named or branch-reset
// group or an option setting of kExactOptionLetters. Every other "(?" is refused:
//   (?= (?! (?<= (?<! (?* (?<*  lookaround sees past the line's edges into the next lines.
//   (?>       an atomic group that swallows a line break cannot give it back, so a match that
//             lies inside the line can be lost.
//   (?R) (?1) (?-1) (?+1) (?& (?P>  recursion and subroutine calls; (?P= a back-reference (see
//             the backslash letters).
//   (?(       a condition may be an assertion, a recursion test or a back-reference.
//   (?C       callouts.
//   (?#       a comment may stand between a quantifier and its possessive '+'.
bool IsExactGroupOpening(std::string_view rest) {
    if (rest.empty()) return false;
    switch (rest[0]) {
        case ':':
        case '|':
            return true;
        case '<':
        case '\'':
            return rest.size() > 1 && IsNameStart(rest[1]);
        case 'P':
            return rest.size() > 2 && rest[1] == '<' && IsNameStart(rest[2]);
        default:
            break;
    }
    const size_t end = rest.find_first_not_of(kExactOptionLetters);
    return end != std::string_view::npos && (rest[end] == ')' || rest[end] == ':');
}

// Whether the newline convention the pattern was compiled with is made of CR and LF alone: only
// then do its dot and $ behave inside a line as the block form's. (A library built for ANY would
// also end lines at VT, FF and NEL; one built for NUL at NUL.)
bool NewlineIsCrOrLf(const pcre2_code* code) {
    uint32_t newline = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline) != 0) return false;
    return newline == PCRE2_NEWLINE_LF || newline == PCRE2_NEWLINE_CR ||
           newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANYCRLF;
}

// Whether every match starts with one known byte (or one letter, either case).
bool FirstByteIsKnown(const pcre2_code* code) {
    uint32_t type = 0;
    return pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 && type == 1;
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

bool BlockSearchIsExact(std::string_view pattern) {
    // The POSIX word edges are lookarounds in disguise: \b(?=\w) and \b(?<=\w).
    if (pattern.find("[:<:]") != std::string_view::npos ||
        pattern.find("[:>:]") != std::string_view::npos) {
        return false;
    }
    // Escapes are followed; character classes are not: what a class holds is read as syntax,
    // which can only refuse more ("[*+]" is refused).
    bool afterQuantifier = false;
    size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (c == '\\') {
            if (at + 1 == pattern.size()) return false;
            const char escaped = pattern[at + 1];
            at += 2;
            afterQuantifier = false;
            if (!IsAsciiLetterOrDigit(escaped)) continue;  // a literal character
            if (kExactEscapes.find(escaped) == std::string_view::npos) return false;
            if (escaped == 'c') {
                // \cX: X is the character, whatever it is, a backslash too ("\c\++" is possessive).
                if (at == pattern.size()) return false;
                ++at;
            } else if (kBracedEscapes.find(escaped) != std::string_view::npos &&
                       at < pattern.size() && pattern[at] == '{') {
                const size_t close = pattern.find('}', at);
                if (close != std::string_view::npos &&
                    pattern.substr(at + 1, close - at - 1).find_first_not_of(kBracedValueBytes) ==
                        std::string_view::npos) {
                    at = close + 1;
                }
            }
            continue;
        }
        if (c == '(' && at + 1 < pattern.size()) {
            // Verbs, start-of-pattern settings (newline, limits, optimisations), atomic and
            // lookaround groups by name, script runs: all of (*...) is refused.
            if (pattern[at + 1] == '*') return false;
            if (pattern[at + 1] == '?') {
                if (!IsExactGroupOpening(pattern.substr(at + 2))) return false;
                at += 2;
                afterQuantifier = false;
                continue;
            }
        }
        // A possessive quantifier (*+ ++ ?+ {n,m}+): as an atomic group, a repeat that swallows
        // the line break cannot give it back, so a match that lies inside the line can be lost.
        if (c == '+' && afterQuantifier) return false;
        afterQuantifier = c == '*' || c == '+' || c == '?' || c == '}';
        ++at;
    }
    return true;
}

bool MayHaveAnEmptyPart(std::string_view pattern) {
    // Each open group (and the whole pattern): whether it holds a '|' (the whole pattern is one
    // branch unless it does), how many items that take a byte the branch read so far holds, and
    // whether every earlier branch took one.
    struct Group {
        bool alternation = false;
        int takingItems = 0;
        bool everyBranchTakes = true;
        bool lookaround = false;  // takes no byte, whatever it holds
    };
    std::vector<Group> groups(1);
    bool lastItemTakes = false;  // the item just read takes a byte, unless a quantifier says none
    bool afterQuantifier = false;
    // Ends the current branch of the innermost group; false when it takes no byte.
    const auto endBranch = [&] {
        Group& group = groups.back();
        group.everyBranchTakes = group.everyBranchTakes && group.takingItems > 0;
        group.takingItems = 0;
        return group.everyBranchTakes;
    };
    const auto item = [&](bool takes) {
        if (takes) ++groups.back().takingItems;
        lastItemTakes = takes;
        afterQuantifier = false;
    };
    size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (afterQuantifier && (c == '?' || c == '+')) {  // lazy or possessive
            afterQuantifier = false;
            ++at;
            continue;
        }
        if (c == '?' || c == '*' || c == '{') {
            // A repeat that allows no byte (a?, a*) is no fault of the library's JIT; only one
            // that allows none at all ({0}, {0,0}) makes its item take no byte.
            size_t end = at + 1;
            bool takesNothing = false;
            if (c == '{') {
                // {n}, {n,} or {n,m}; anything else is a literal '{'.
                const size_t close = pattern.find('}', at);
                const std::string_view inside =
                    close == std::string_view::npos ? "" : pattern.substr(at + 1, close - at - 1);
                if (inside.empty() || inside[0] < '0' || inside[0] > '9' ||
                    inside.find_first_not_of("0123456789,") != std::string_view::npos) {
                    item(true);
                    ++at;
                    continue;
                }
                const size_t comma = inside.find(',');
                const std::string_view most =
                    comma == std::string_view::npos ? inside : inside.substr(comma + 1);
                takesNothing =
                    !most.empty() && most.find_first_not_of('0') == std::string_view::npos;
                end = close + 1;
            }
            if (takesNothing && lastItemTakes) --groups.back().takingItems;
            lastItemTakes = false;
            afterQuantifier = true;
            at = end;
            continue;
        }
        if (c == '+') {
            afterQuantifier = true;
            ++at;
            continue;
        }
        if (c == '\\') {
            if (at + 1 == pattern.size()) return true;
            const char escaped = pattern[at + 1];
            at += 2;
            if (escaped == 'Q') {
                const size_t end = pattern.find("\\E", at);
                const size_t quoted = (end == std::string_view::npos ? pattern.size() : end) - at;
                item(quoted > 0);
                at = end == std::string_view::npos ? pattern.size() : end + 2;
                continue;
            }
            if (escaped == 'c' && at < pattern.size()) ++at;
            // What a braced or named escape holds: \x{41} \p{L} \g{-1} \g<1> \k'name'.
            if (std::string_view("xopPgk").find(escaped) != std::string_view::npos &&
                at < pattern.size()) {
                const size_t closer = std::string_view("{<'").find(pattern[at]);
                if (closer != std::string_view::npos) {
                    const size_t close = pattern.find("}>'"[closer], at + 1);
                    at = close == std::string_view::npos ? pattern.size() : close + 1;
                }
            }
            // Assertions, back-references (which may be empty) and \E take no byte.
            item(std::string_view("bBAzZGKEgk0123456789").find(escaped) == std::string_view::npos);
            continue;
        }
        if (c == '[') {
            // To the ']' that closes the class: one right after "[" or "[^" is a member.
            size_t end = at + 1;
            if (end < pattern.size() && pattern[end] == '^') ++end;
            if (end < pattern.size() && pattern[end] == ']') ++end;
            while (end < pattern.size() && pattern[end] != ']') {
                if (pattern[end] == '\\')
                    ++end;
                else if (pattern[end] == '[' && end + 1 < pattern.size() &&
                         pattern[end + 1] == ':') {
                    const size_t close = pattern.find(":]", end + 2);
                    if (close != std::string_view::npos) end = close + 1;
                }
                ++end;
            }
            item(true);
            at = end + 1;
            continue;
        }
        if (c == '(') {
            const std::string_view rest = pattern.substr(at + 1);
            // Verbs and start-of-pattern settings are not followed: taken for an empty part.
            if (!rest.empty() && rest[0] == '*') return true;
            if (rest.size() >= 2 && rest[0] == '?' && rest[1] == '#') {  // a comment
                const size_t close = pattern.find(')', at);
                at = close == std::string_view::npos ? pattern.size() : close + 1;
                continue;
            }
            size_t opener = 1;  // the bytes that open the group, "(" included
            bool lookaround = false;
            if (!rest.empty() && rest[0] == '?') {
                const std::string_view kind = rest.substr(1);
                if (kind.empty()) return true;
                if (kind.starts_with("P<") || kind.starts_with("P>") || kind.starts_with("P=") ||
                    (kind[0] == '<' && kind.size() > 1 && IsNameStart(kind[1])) ||
                    kind[0] == '\'') {
                    const char closer = kind[0] == '\'' ? '\'' : '>';
                    const size_t close = kind.find(
                        kind.starts_with("P=") || kind.starts_with("P>") ? ')' : closer, 1);
                    if (close == std::string_view::npos) return true;
                    if (kind.starts_with("P=") || kind.starts_with("P>")) {
                        item(false);  // a back-reference or a subroutine call
                        at += 2 + close + 1;
                        continue;
                    }
                    opener = 2 + close + 1;
                } else if (kind.starts_with("<=") || kind.starts_with("<!")) {
                    opener = 4;
                    lookaround = true;
                } else if (std::string_view(":|>=!(").find(kind[0]) != std::string_view::npos) {
                    opener = kind[0] == '(' ? 2 : 3;
                    lookaround = kind[0] == '=' || kind[0] == '!';
                } else {
                    // Options ("i)", "i:", "-s:"), recursion and calls ("R)", "1)", "&name)").
                    const size_t end = kind.find_first_of(":)");
                    if (end == std::string_view::npos) return true;
                    // In extended mode white space and comments may make a branch empty.
                    if (kind.substr(0, end).find('x') != std::string_view::npos) return true;
                    if (kind[end] == ')') {
                        item(false);
                        at += 2 + end + 1;
                        continue;
                    }
                    opener = 2 + end + 1;
                }
            }
            groups.push_back({.lookaround = lookaround});
            afterQuantifier = false;
            at += opener;
            continue;
        }
        if (c == '|') {
            groups.back().alternation = true;
            if (!endBranch()) return true;
            afterQuantifier = false;
            ++at;
            continue;
        }
        if (c == ')') {
            if (groups.size() == 1) return true;  // does not compile anyway
            if (!endBranch()) return true;
            const bool lookaround = groups.back().lookaround;
            groups.pop_back();
            item(!lookaround);
            ++at;
            continue;
        }
        // White space may be ignored (extended mode): it is taken for no byte.
        item(c != '^' && c != '$' &&
             std::string_view(" \t\n\r\v\f").find(c) == std::string_view::npos);
        ++at;
    }
    return groups.size() != 1 || (groups.back().alternation && !endBranch());
}

CharacterTables::CharacterTables() : tables_(pcre2_maketables(nullptr)) {
    if (!tables_) throw std::bad_alloc();
}

void CharacterTables::Free::operator()(const uint8_t* tables) const {
    pcre2_maketables_free(nullptr, tables);
}

CompiledPattern::CompiledPattern(const Text& pattern, std::shared_ptr<const CharacterTables> tables)
    : tables_(std::move(tables)), serial_(NextSerial()) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) throw std::bad_alloc();
    pcre2_set_character_tables(context.get(), tables_->Get());

    // No option but this one: bytes are bytes, whatever the pattern asks for.
    const uint32_t options = PCRE2_NEVER_UTF;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Data()), pattern.Length(), options,
                          &errorCode, &errorOffset, context.get());
    if (!code_) {
        PCRE2_UCHAR errorText[256];
        if (pcre2_get_error_message(errorCode, errorText, sizeof errorText) < 0) errorText[0] = 0;
        const std::string withOffset =
            FormatMessage("TPerlRegEx.Compile() - Error in regex at offset %d: %s",
                          static_cast<int64_t>(errorOffset));
        throw Exception(FormatMessage(withOffset, reinterpret_cast<const char*>(errorText)));
    }
    // A pattern the JIT cannot take, or should not, is still searched, by the interpreter.
    jit_ = !MayHaveAnEmptyPart(pattern.View()) && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;

    // The block form, where it finds the same lines; a block form that does not compile just
    // leaves every line to be searched alone.
    if (!BlockSearchIsExact(pattern.View()) || !NewlineIsCrOrLf(code_)) return;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    const auto compileBlockForm = [&](uint32_t more) {
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Data()), pattern.Length(),
                             options | PCRE2_MULTILINE | more, &errorCode, &errorOffset,
                             context.get());
    };
    blockCode_ = compileBlockForm(0);
    // Over text with line breaks, the start-of-match shortcuts of the library's JIT (10.42)
    // skip over the earliest match of some patterns whose first byte is not known: with
    // "(?:\S.|\N)\s+$" it finds "ba\r" in "( \n ba\r\n8" instead of "( ", and the block search
    // then misses the first line. Such patterns do without the shortcuts. One whose first byte
    // is known keeps the jump to that byte: there the JIT and the interpreter were never seen to
    // differ.
    if (blockCode_ && !FirstByteIsKnown(blockCode_)) {
        pcre2_code_free(blockCode_);
        blockCode_ = compileBlockForm(PCRE2_NO_START_OPTIMIZE);
    }
    if (blockCode_) blockJit_ = jit_ && pcre2_jit_compile(blockCode_, PCRE2_JIT_COMPLETE) == 0;
}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(blockCode_);
    pcre2_code_free(code_);
}
