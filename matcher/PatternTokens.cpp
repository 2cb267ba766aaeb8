#include "PatternTokens.h"

#include <algorithm>
#include <string>

namespace {

constexpr size_t kToTheEnd = std::string_view::npos;

// Letters that may be set or unset by "(?...)" or "(?...:", and "^", which unsets them all.
constexpr std::string_view kOptionLetters = "imnsxJU^-";

// Escapes that take no byte and only look; \K, \Q and \E, which take none either, are read apart.
constexpr std::string_view kAssertionEscapes = "bBAzZG";
// Escapes for one of a set of bytes, or for a run of them that is never empty.
constexpr std::string_view kByteTypeEscapes = "dDsSwWhHvVRNCX";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c);
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool Contains(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view pattern) : pattern_(pattern) {}

    std::vector<PatternToken> Read() {
        while (at_ < pattern_.size()) ReadToken();
        return std::move(tokens_);
    }

  private:
    // The byte `offset` bytes on, or 0 past the end.
    char Ahead(size_t offset) const {
        return at_ + offset < pattern_.size() ? pattern_[at_ + offset] : '\0';
    }
    std::string_view Rest() const { return pattern_.substr(at_); }

    // Makes the next `length` bytes (or all that are left) a token.
    PatternToken& Take(TokenKind kind, size_t length) {
        length = std::min(length, pattern_.size() - at_);
        PatternToken& token = tokens_.emplace_back();
        token.kind = kind;
        token.text = pattern_.substr(at_, length);
        at_ += length;
        return token;
    }

    // Makes a token of the bytes up to and with the first `closer` found `from` bytes on; what
    // has no closer does not compile.
    PatternToken& TakeThrough(TokenKind kind, char closer, size_t from) {
        const size_t close = pattern_.find(closer, at_ + from);
        if (close == std::string_view::npos) return Take(TokenKind::Malformed, kToTheEnd);
        return Take(kind, close + 1 - at_);
    }

    // How many of the bytes at `offset` the library drops as it reads a pattern: "\E", "\Q\E",
    // a comment. 0 when it drops none there.
    size_t DroppedAt(size_t offset) const {
        const std::string_view rest = pattern_.substr(std::min(offset, pattern_.size()));
        if (rest.starts_with("\\E")) return 2;
        if (rest.starts_with("\\Q\\E")) return 4;
        if (rest.starts_with("(?#")) {
            const size_t close = rest.find(')');
            return close == std::string_view::npos ? 0 : close + 1;
        }
        return 0;
    }

    // How many of up to `most` bytes from `offset` on are digits of `digits`.
    size_t CountOf(std::string_view digits, size_t offset, size_t most) const {
        size_t count = 0;
        while (count < most && Contains(digits, Ahead(offset + count))) ++count;
        return count;
    }

    void ReadToken() {
        if (quoting_) {
            if (Rest().starts_with("\\E")) {
                Take(TokenKind::Dropped, 2);
                quoting_ = false;
            } else {
                Take(TokenKind::Byte, 1);
            }
            return;
        }
        switch (pattern_[at_]) {
            case '\\':
                return ReadEscape();
            case '[':
                return ReadClass();
            case '(':
                return ReadGroupOpening();
            case ')':
                Take(TokenKind::GroupClosing, 1);
                return;
            case '|':
                Take(TokenKind::Alternation, 1);
                return;
            case '^':
            case '$':
                Take(TokenKind::Assertion, 1);
                return;
            case '.':
                Take(TokenKind::ByteType, 1);
                return;
            case '*':
                return ReadRepeat(1, 0, PatternToken::kUnbounded);
            case '+':
                return ReadRepeat(1, 1, PatternToken::kUnbounded);
            case '?':
                return ReadRepeat(1, 0, 1);
            case '{':
                return ReadBrace();
            default:
                Take(TokenKind::Byte, 1);
                return;
        }
    }

    // A repeat of `length` bytes, and its suffix: the library reads the suffix past what it
    // drops, so that "a+\E+" is "a++".
    void ReadRepeat(size_t length, uint32_t least, uint32_t most) {
        size_t suffix = at_ + length;
        while (const size_t dropped = DroppedAt(suffix)) suffix += dropped;
        RepeatMode mode = RepeatMode::Greedy;
        if (suffix < pattern_.size() && (pattern_[suffix] == '?' || pattern_[suffix] == '+')) {
            mode = pattern_[suffix] == '?' ? RepeatMode::Lazy : RepeatMode::Possessive;
            length = suffix + 1 - at_;
        }
        PatternToken& token = Take(TokenKind::Repeat, length);
        token.least = least;
        token.most = most;
        token.mode = mode;
    }

    // A repeat count, "{n}", "{n,}" or "{n,m}", digits only; any other brace is a byte.
    void ReadBrace() {
        // Counts above the library's limit do not compile; they are only kept from overflowing.
        const auto number = [&](size_t offset, size_t digits) {
            uint32_t value = 0;
            for (size_t i = 0; i < digits; ++i) {
                value = std::min<uint32_t>(value * 10 + (Ahead(offset + i) - '0'), 1'000'000);
            }
            return value;
        };
        const size_t leastDigits = CountOf("0123456789", 1, kToTheEnd);
        if (leastDigits == 0) {
            Take(TokenKind::Byte, 1);
            return;
        }
        const uint32_t least = number(1, leastDigits);
        size_t end = 1 + leastDigits;
        if (Ahead(end) == '}') return ReadRepeat(end + 1, least, least);
        if (Ahead(end) != ',') {
            Take(TokenKind::Byte, 1);
            return;
        }
        const size_t mostDigits = CountOf("0123456789", end + 1, kToTheEnd);
        const uint32_t most =
            mostDigits == 0 ? PatternToken::kUnbounded : number(end + 1, mostDigits);
        end += 1 + mostDigits;
        if (Ahead(end) != '}') {
            Take(TokenKind::Byte, 1);
            return;
        }
        ReadRepeat(end + 1, least, most);
    }

    void ReadEscape() {
        if (at_ + 1 == pattern_.size()) {
            Take(TokenKind::Malformed, 1);
            return;
        }
        const char escaped = Ahead(1);
        if (!IsAsciiLetterOrDigit(escaped)) {
            Take(TokenKind::Byte, 2);
            return;
        }
        switch (escaped) {
            case 'Q':
                Take(TokenKind::Dropped, 2);
                quoting_ = true;
                return;
            case 'E':
                Take(TokenKind::Dropped, 2);
                return;
            case 'K':
                Take(TokenKind::MatchStartReset, 2);
                return;
            case 'c':  // \cX, whatever X is
                Take(at_ + 2 < pattern_.size() ? TokenKind::Byte : TokenKind::Malformed, 3);
                return;
            case 'x':
                if (Ahead(2) == '{') {
                    TakeThrough(TokenKind::Byte, '}', 2);
                } else {
                    Take(TokenKind::Byte, 2 + CountOf("0123456789abcdefABCDEF", 2, 2));
                }
                return;
            case 'o':
                if (Ahead(2) == '{') {
                    TakeThrough(TokenKind::Byte, '}', 2);
                } else {
                    Take(TokenKind::Malformed, 2);
                }
                return;
            case '0':
                Take(TokenKind::Byte, 2 + CountOf("01234567", 2, 2));
                return;
            case 'p':
            case 'P':
                if (Ahead(2) == '{') {
                    TakeThrough(TokenKind::ByteType, '}', 2);
                } else {
                    Take(TokenKind::ByteType, 3);
                }
                return;
            case 'g':
                return ReadGEscape();
            case 'k': {
                const size_t opener = std::string_view("<'{").find(Ahead(2));
                if (opener == std::string_view::npos) {
                    Take(TokenKind::Malformed, 2);
                } else {
                    TakeThrough(TokenKind::BackReference, ">'}"[opener], 3);
                }
                return;
            }
            default:
                break;
        }
        // \1 to \9 and more digits: a back-reference, or octal where the pattern has fewer
        // groups; taken for a back-reference, which may take no byte.
        if (IsDigit(escaped)) {
            Take(TokenKind::BackReference, 2 + CountOf("0123456789", 2, kToTheEnd));
        } else if (Contains(kAssertionEscapes, escaped)) {
            Take(TokenKind::Assertion, 2);
        } else if (Contains(kByteTypeEscapes, escaped)) {
            Take(TokenKind::ByteType, 2);
        } else {
            // \a \e \f \n \r \t; any other letter does not compile.
            Take(TokenKind::Byte, 2);
        }
    }

    // \g{1} \g{-1} \g{name} \g1 \g-1: back-references; \g<1> \g'name': subroutine calls.
    void ReadGEscape() {
        switch (Ahead(2)) {
            case '{':
                TakeThrough(TokenKind::BackReference, '}', 3);
                return;
            case '<':
                TakeThrough(TokenKind::Call, '>', 3);
                return;
            case '\'':
                TakeThrough(TokenKind::Call, '\'', 3);
                return;
            default:
                break;
        }
        const size_t sign = Ahead(2) == '-' || Ahead(2) == '+' ? 1 : 0;
        const size_t digits = CountOf("0123456789", 2 + sign, kToTheEnd);
        Take(digits == 0 ? TokenKind::Malformed : TokenKind::BackReference, 2 + sign + digits);
    }

    // "[[:alpha:]]" holds one: the length of the POSIX item at `offset` ("[:alpha:]", or the
    // collating "[.a.]" and "[=a=]" that do not compile), or 0 when the '[' there is a member.
    size_t PosixItemAt(size_t offset) const {
        const char kind = Ahead(offset + 1);
        if (kind != ':' && kind != '.' && kind != '=') return 0;
        const size_t close = pattern_.find(std::string{kind, ']'}, at_ + offset + 2);
        if (close == std::string_view::npos) return 0;
        const std::string_view name = pattern_.substr(at_ + offset + 2, close - at_ - offset - 2);
        if (name.find_first_of("[]\\") != std::string_view::npos) return 0;
        return close + 2 - at_ - offset;
    }

    // To the ']' that closes the class: one right after "[" or "[^" is a member, as are escaped
    // and quoted ones and those of POSIX items.
    void ReadClass() {
        if (Rest().starts_with("[[:<:]]") || Rest().starts_with("[[:>:]]")) {
            Take(TokenKind::Assertion, 7);
            return;
        }
        size_t end = 1;
        if (Ahead(end) == '^') ++end;
        if (Ahead(end) == ']') ++end;
        while (at_ + end < pattern_.size() && Ahead(end) != ']') {
            if (Ahead(end) == '\\' && Ahead(end + 1) == 'Q') {
                const size_t close = pattern_.find("\\E", at_ + end + 2);
                if (close == std::string_view::npos) {
                    end = pattern_.size() - at_;
                    break;
                }
                end = close + 2 - at_;
            } else if (Ahead(end) == '\\') {
                end += Ahead(end + 1) == 'c' ? 3 : 2;
            } else if (const size_t posix = PosixItemAt(end)) {
                end += posix;
            } else {
                ++end;
            }
        }
        if (at_ + end >= pattern_.size()) {
            Take(TokenKind::Malformed, kToTheEnd);
            return;
        }
        Take(TokenKind::Class, end + 1);
    }

    void OpenGroup(GroupKind kind, size_t length) {
        Take(TokenKind::GroupOpening, length).group = kind;
    }

    void ReadGroupOpening() {
        if (Ahead(1) == '*') return ReadStarGroup();
        if (Ahead(1) != '?') return OpenGroup(GroupKind::Capture, 1);
        switch (Ahead(2)) {
            case '#':
                TakeThrough(TokenKind::Dropped, ')', 3);
                return;
            case ':':
                return OpenGroup(GroupKind::NonCapture, 3);
            case '|':
                return OpenGroup(GroupKind::BranchReset, 3);
            case '>':
                return OpenGroup(GroupKind::Atomic, 3);
            case '=':
            case '!':
            case '*':
                return OpenGroup(GroupKind::Lookaround, 3);
            case '<':
                if (Contains("=!*", Ahead(3))) return OpenGroup(GroupKind::Lookaround, 4);
                return ReadNamedGroup('>');
            case '\'':
                return ReadNamedGroup('\'');
            case 'P':
                if (Ahead(3) == '<') {
                    TakeThrough(TokenKind::GroupOpening, '>', 4);
                } else if (Ahead(3) == '=') {
                    TakeThrough(TokenKind::BackReference, ')', 4);
                } else if (Ahead(3) == '>') {
                    TakeThrough(TokenKind::Call, ')', 4);
                } else {
                    Take(TokenKind::Malformed, 3);
                }
                return;
            case '&':
            case 'R':
                TakeThrough(TokenKind::Call, ')', 3);
                return;
            case 'C':
                return ReadCallout();
            case '(':
                // An assertion as the condition is a group of its own: "(?" opens the
                // conditional group, and the assertion's opening follows.
                if (Ahead(3) == '?' || Ahead(3) == '*') return OpenGroup(GroupKind::Conditional, 2);
                TakeThrough(TokenKind::GroupOpening, ')', 3).group = GroupKind::Conditional;
                return;
            default:
                break;
        }
        // "(?1)", "(?+1)", "(?-1)"; but "(?-i)" is an option setting.
        if (IsDigit(Ahead(2)) || ((Ahead(2) == '+' || Ahead(2) == '-') && IsDigit(Ahead(3)))) {
            TakeThrough(TokenKind::Call, ')', 3);
            return;
        }
        const size_t letters = CountOf(kOptionLetters, 2, kToTheEnd);
        const char end = Ahead(2 + letters);
        if (end != ')' && end != ':') {
            Take(TokenKind::Malformed, 2);
            return;
        }
        PatternToken& token =
            Take(end == ')' ? TokenKind::OptionSetting : TokenKind::GroupOpening, 2 + letters + 1);
        if (end == ':') token.group = GroupKind::Options;
        token.options = token.text.substr(2, letters);
    }

    // "(?<name>" or "(?'name'": a group that captures, by name.
    void ReadNamedGroup(char closer) {
        if (!IsNameStart(Ahead(3))) {
            Take(TokenKind::Malformed, 3);
            return;
        }
        TakeThrough(TokenKind::GroupOpening, closer, 4);
    }

    // "(?C)", "(?C12)", or a text between delimiters, in which a doubled delimiter stands for
    // itself: "(?C'it''s')", "(?C{a)b})".
    void ReadCallout() {
        const char opener = Ahead(3);
        const size_t delimiters = std::string_view("`'\"^%#${").find(opener);
        if (delimiters == std::string_view::npos) {
            TakeThrough(TokenKind::Callout, ')', 3);
            return;
        }
        const char closer = opener == '{' ? '}' : opener;
        size_t close = at_ + 4;
        for (;;) {
            close = pattern_.find(closer, close);
            if (close == std::string_view::npos || Ahead(close + 1 - at_) != closer) break;
            close += 2;
        }
        if (close == std::string_view::npos) {
            Take(TokenKind::Malformed, kToTheEnd);
            return;
        }
        TakeThrough(TokenKind::Callout, ')', close + 1 - at_);
    }

    // "(*" and lower-case letters and ':' open a group named in words ("(*atomic:",
    // "(*pla:"); anything else is a verb or a setting, to its ')'. Settings are read only before
    // anything else; later, their names are no verbs and do not compile.
    void ReadStarGroup() {
        size_t name = 2;
        while ((Ahead(name) >= 'a' && Ahead(name) <= 'z') || Ahead(name) == '_') ++name;
        if (name > 2 && Ahead(name) == ':') return OpenGroup(GroupKind::SpelledOut, name + 1);
        const bool atTheStart = std::ranges::all_of(
            tokens_, [](const PatternToken& token) { return token.kind == TokenKind::Setting; });
        PatternToken& token = TakeThrough(TokenKind::Verb, ')', 2);
        if (token.kind == TokenKind::Verb && atTheStart && IsSetting(token.text)) {
            token.kind = TokenKind::Setting;
        }
    }

    // "(*CR)", "(*LIMIT_HEAP=10)": the names of the settings of the library's version 10.42.
    static bool IsSetting(std::string_view text) {
        static constexpr std::string_view kNames[] = {"CR",
                                                      "LF",
                                                      "CRLF",
                                                      "ANYCRLF",
                                                      "ANY",
                                                      "NUL",
                                                      "BSR_ANYCRLF",
                                                      "BSR_UNICODE",
                                                      "NOTEMPTY",
                                                      "NOTEMPTY_ATSTART",
                                                      "NO_AUTO_POSSESS",
                                                      "NO_DOTSTAR_ANCHOR",
                                                      "NO_JIT",
                                                      "NO_START_OPT",
                                                      "UTF",
                                                      "UCP"};
        static constexpr std::string_view kWithNumber[] = {
            "LIMIT_DEPTH=", "LIMIT_HEAP=", "LIMIT_MATCH=", "LIMIT_RECURSION="};
        const std::string_view name = text.substr(2, text.size() - 3);
        if (std::ranges::find(kNames, name) != std::end(kNames)) return true;
        return std::ranges::any_of(kWithNumber, [&](std::string_view start) {
            return name.starts_with(start) && name.size() > start.size() &&
                   name.find_first_not_of("0123456789", start.size()) == std::string_view::npos;
        });
    }

    std::string_view pattern_;
    size_t at_ = 0;
    // Between \Q and \E every byte stands for itself.
    bool quoting_ = false;
    std::vector<PatternToken> tokens_;
};

}  // namespace

std::vector<PatternToken> TokenizePattern(std::string_view pattern) {
    return Tokenizer(pattern).Read();
}
