#include "CompiledPattern.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "Exceptions.h"
#include "PatternTokens.h"

namespace {

// Block search (see BlockSearchIsExact) rests on this: with PCRE2_MULTILINE and CR, LF and CR LF
// as line ends, ^ and $ match at a line's start and end exactly as at a subject's start and end;
// \b and \B see a line break, a non-word character, as they see a subject's edge; a dot does not
// match CR or LF. So a match that stays inside a line is a match of that line alone. And a
// line's own match is found by the block search at the same or an earlier start, because
// backtracking tries every path, the line's path among them. What follows refuses the
// constructs that break one of these.

// Option letters that may be set or unset inside the pattern: caseless, no auto capture, dotall
// (a dot that reaches into the line break only makes the match run past its line), ungreedy and
// duplicate names. Left out: m (the block form needs multiline; "(?-m)" turns it off), ^ (the
// same), and x, xx (white space and "#" comments are then read otherwise).
constexpr std::string_view kExactOptionLetters = "insUJ-";

// A token the block form reads exactly as a search of one line does, by the argument above.
// Refused:
//   \A \z \Z \G  anchor to the subject's edges or to where the search started, not the line's.
//   \K           moves the start of the match, which tells the line the match lies in.
//   \X           takes a whole grapheme cluster at once and gives none of it back.
//   [[:<:]] [[:>:]]  the POSIX word edges are lookarounds in disguise: \b(?=\w) and \b(?<=\w).
//   lookaround   sees past the line's edges into the next lines.
//   atomic groups and possessive repeats (*+ ++ ?+ {n,m}+): a repeat that swallows the line
//                break cannot give it back, so a match that lies inside the line can be lost.
//   back-references, recursion and subroutine calls: the argument above is made for items that
//                look at the bytes under them only; these are left out rather than argued for.
//   conditions   may be an assertion, a recursion test or a back-reference.
//   verbs, start-of-pattern settings other than limits (a newline convention of the pattern's
//                own would override the block form's), groups named in words, callouts. A limit
//                ends the block's search, and the lines it holds are then searched alone.
//   \Q \E (?#)   what the compiler drops: rare in a search, and left out rather than argued for.
// A class is read whole, so what it holds is a member, never syntax.
bool IsExactInBlocks(const PatternToken& token) {
    switch (token.kind) {
        case TokenKind::Byte:
        case TokenKind::Class:
        case TokenKind::Alternation:
        case TokenKind::GroupClosing:
            return true;
        case TokenKind::ByteType:
            return token.text != "\\X";
        case TokenKind::Assertion:
            return token.text == "^" || token.text == "$" || token.text == "\\b" ||
                   token.text == "\\B";
        case TokenKind::Repeat:
            return token.mode != RepeatMode::Possessive;
        case TokenKind::OptionSetting:
            return token.options.find_first_not_of(kExactOptionLetters) == std::string_view::npos;
        case TokenKind::Setting:
            return token.text.starts_with("(*LIMIT_");
        case TokenKind::GroupOpening:
            switch (token.group) {
                case GroupKind::Capture:
                case GroupKind::NonCapture:
                case GroupKind::BranchReset:
                    return true;
                case GroupKind::Options:
                    return token.options.find_first_not_of(kExactOptionLetters) ==
                           std::string_view::npos;
                default:
                    return false;
            }
        default:
            return false;
    }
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

// Whether a match may start only at the subject's start, as the library read the pattern.
bool IsAnchored(const pcre2_code* code) {
    uint32_t options = 0;
    return pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options) != 0 ||
           (options & PCRE2_ANCHORED) != 0;
}

// Whether a match of a multiline pattern may start only at a line's start.
bool StartsAtLineStarts(const pcre2_code* code) {
    uint32_t type = 0;
    return pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 && type == 2;
}

// Whether two groups of the pattern have the same name ("(?J)(?<n>a)|(?<n>b)").
bool NamesAGroupTwice(const pcre2_code* code) {
    uint32_t count = 0;
    uint32_t entrySize = 0;
    PCRE2_SPTR table = nullptr;
    if (pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count) != 0 ||
        pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize) != 0 ||
        pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table) != 0) {
        return true;
    }
    // Each entry: the group's number in two bytes, then its name ended by NUL; sorted by name.
    const auto name = [&](uint32_t entry) {
        return reinterpret_cast<const char*>(table + entry * entrySize + 2);
    };
    for (uint32_t entry = 1; entry < count; ++entry) {
        if (std::string_view(name(entry - 1)) == name(entry)) return true;
    }
    return false;
}

// Whether each place of `alternatives` that holds several bytes holds exactly the bytes that the
// library matches for each of them caselessly with `tables`: the places are made to hold at
// least those (RequiredRuns), and a place of one byte holds no more than the library takes.
bool PlacesAreTheLibrarys(const std::vector<std::vector<RequiredRun>>& alternatives,
                          const uint8_t* tables) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
        pcre2_match_data_create(1, nullptr), pcre2_match_data_free);
    if (!context || !matchData) throw std::bad_alloc();
    pcre2_set_character_tables(context.get(), tables);
    std::array<bool, 256> checked{};
    // The byte is read literally, as one byte (a literal pattern takes no setting, so no UTF).
    const auto matchedAlike = [&](uint8_t byte, const PlaceBytes& place) {
        const uint8_t pattern[] = {byte};
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
            pcre2_compile(pattern, 1, PCRE2_CASELESS | PCRE2_LITERAL, &errorCode, &errorOffset,
                          context.get()),
            pcre2_code_free);
        if (!code) return false;
        for (unsigned other = 0; other < 256; ++other) {
            const uint8_t subject[] = {static_cast<uint8_t>(other)};
            const bool matches =
                pcre2_match(code.get(), subject, 1, 0, PCRE2_NO_JIT, matchData.get(), nullptr) >= 0;
            if (matches != std::ranges::binary_search(place, subject[0])) return false;
        }
        return true;
    };
    for (const auto& runs : alternatives) {
        for (const RequiredRun& run : runs) {
            for (const PlaceBytes& place : run) {
                if (place.size() < 2) continue;
                for (const uint8_t byte : place) {
                    if (checked[byte]) continue;
                    if (!matchedAlike(byte, place)) return false;
                    checked[byte] = true;
                }
            }
        }
    }
    return true;
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

bool BlockSearchIsExact(std::string_view pattern) {
    const std::vector<PatternToken> tokens = TokenizePattern(pattern);
    return std::ranges::all_of(tokens, IsExactInBlocks);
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
    bool lastItemTakes = false;  // the item just read takes a byte, unless a repeat says none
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
    };
    // In extended mode white space and comments may make a branch empty.
    const auto extended = [](const PatternToken& token) {
        return token.options.find('x') != std::string_view::npos;
    };
    for (const PatternToken& token : TokenizePattern(pattern)) {
        switch (token.kind) {
            case TokenKind::Byte:
                // White space may be ignored (extended mode): it is taken for no byte.
                item(token.text.find_first_not_of(" \t\n\r\v\f") != std::string_view::npos);
                break;
            case TokenKind::ByteType:
            case TokenKind::Class:
                item(true);
                break;
            // Assertions, back-references and calls (which may be empty) take no byte.
            case TokenKind::Assertion:
            case TokenKind::MatchStartReset:
            case TokenKind::BackReference:
            case TokenKind::Call:
            case TokenKind::Callout:
                item(false);
                break;
            case TokenKind::OptionSetting:
                if (extended(token)) return true;
                item(false);
                break;
            case TokenKind::Dropped:
                break;  // a repeat after it belongs to the item before it
            case TokenKind::Repeat:
                // A repeat that allows no byte (a?, a*) is no fault of the library's JIT; only
                // one that allows none at all ({0}, {0,0}) makes its item take no byte.
                if (token.most == 0 && lastItemTakes) --groups.back().takingItems;
                lastItemTakes = false;
                break;
            case TokenKind::GroupOpening:
                // A condition without a second branch matches nothing when it fails; groups
                // named in words are not followed: both taken for an empty part.
                if (token.group == GroupKind::Conditional || token.group == GroupKind::SpelledOut ||
                    extended(token)) {
                    return true;
                }
                groups.push_back({.lookaround = token.group == GroupKind::Lookaround});
                break;
            case TokenKind::Alternation:
                groups.back().alternation = true;
                if (!endBranch()) return true;
                break;
            case TokenKind::GroupClosing: {
                if (groups.size() == 1) return true;  // does not compile anyway
                if (!endBranch()) return true;
                const bool lookaround = groups.back().lookaround;
                groups.pop_back();
                item(!lookaround);
                break;
            }
            case TokenKind::Setting:
                break;
            // A verb takes no byte; (*ACCEPT) ends the match where it stands, so the rest of its
            // branch may as well be empty.
            case TokenKind::Verb:
                if (token.text.starts_with("(*ACCEPT")) return true;
                item(false);
                break;
            case TokenKind::Malformed:
                return true;
        }
    }
    return groups.size() != 1 || (groups.back().alternation && !endBranch());
}

bool JitShortcutsMayMiss(std::string_view pattern) {
    if (MayHaveAnEmptyPart(pattern)) return true;
    // Whether each open group holds a '|'; and whether a group that holds one has closed.
    std::vector<bool> alternatives(1, false);
    bool afterAlternatives = false;
    for (const PatternToken& token : TokenizePattern(pattern)) {
        switch (token.kind) {
            case TokenKind::Alternation:
                alternatives.back() = true;
                break;
            case TokenKind::GroupOpening:
                alternatives.push_back(false);
                break;
            case TokenKind::GroupClosing:
                if (alternatives.size() > 1) {
                    afterAlternatives = afterAlternatives || alternatives.back();
                    alternatives.pop_back();
                }
                break;
            case TokenKind::Repeat:
                if (afterAlternatives && token.most == PatternToken::kUnbounded) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

bool LibraryShortcutsMayMiss(std::string_view pattern) {
    const std::vector<PatternToken> tokens = TokenizePattern(pattern);
    // Whether a repeat after the item at `at` lets it take no byte ("b?", "b{0}"); what the
    // library drops between them does not count.
    const auto mayBeRepeatedNone = [&](size_t at) {
        size_t next = at + 1;
        while (next < tokens.size() && tokens[next].kind == TokenKind::Dropped) ++next;
        return next < tokens.size() && tokens[next].kind == TokenKind::Repeat &&
               tokens[next].least == 0;
    };
    // Whether every match has taken a byte by now: by an item outside any group and after the
    // last '|' outside groups, that no repeat lets take none.
    bool byteTaken = false;
    int depth = 0;
    for (size_t at = 0; at < tokens.size(); ++at) {
        const PatternToken& token = tokens[at];
        switch (token.kind) {
            case TokenKind::Byte:
            case TokenKind::ByteType:
            case TokenKind::Class:
                if (depth == 0 && !mayBeRepeatedNone(at)) byteTaken = true;
                break;
            case TokenKind::Alternation:
                if (depth == 0) byteTaken = false;
                break;
            case TokenKind::Repeat:
                // A possessive repeat of a group that may take nothing ("(?:.*?)++.11" misses
                // "b11" in "bb11b"); any possessive repeat is taken for one.
                if (token.mode == RepeatMode::Possessive) return true;
                // A group repeated never may still count for where a match starts: with
                // "((?:b|.*?\d|1+){0}b)b*1" the library finds no match in "1b1", as if the ".*"
                // anchored the pattern. Every part repeated never is taken for one.
                if (token.most == 0) return true;
                break;
            case TokenKind::Assertion:
                // The POSIX word edges are lookarounds in disguise.
                if (!byteTaken && token.text.starts_with("[[")) return true;
                break;
            case TokenKind::GroupOpening:
                // A lookbehind looks at bytes before the start, which the shortcuts do not
                // reckon with either way.
                if (!byteTaken && token.group == GroupKind::Lookaround &&
                    !token.text.starts_with("(?<")) {
                    return true;
                }
                ++depth;
                break;
            case TokenKind::GroupClosing:
                --depth;
                break;
            case TokenKind::BackReference:
            case TokenKind::Call:
                return true;
            default:
                break;
        }
    }
    return false;
}

bool HasBacktrackingVerb(std::string_view pattern) {
    return std::ranges::any_of(TokenizePattern(pattern), [](const PatternToken& token) {
        return token.kind == TokenKind::Verb;
    });
}

CharacterTables::CharacterTables() : tables_(pcre2_maketables(nullptr)) {
    if (!tables_) throw std::bad_alloc();
}

void CharacterTables::Free::operator()(const uint8_t* tables) const {
    pcre2_maketables_free(nullptr, tables);
}

CompiledPattern::CompiledPattern(const Text& pattern, std::shared_ptr<const CharacterTables> tables,
                                 Prefilter prefilter)
    : tables_(std::move(tables)), serial_(NextSerial()), prefilter_(prefilter) {
    required_ = RequiredRuns(pattern.View(), tables_->Get());
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) throw std::bad_alloc();
    pcre2_set_character_tables(context.get(), tables_->Get());

    // Bytes are bytes, whatever the pattern asks for. The library reads a pattern with its
    // start-of-match shortcuts, and so does the interpreter here; the JIT without them where its
    // own may miss what the interpreter's find.
    const bool jitMayMiss = JitShortcutsMayMiss(pattern.View());
    const bool libraryMayMiss = LibraryShortcutsMayMiss(pattern.View());
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const auto compile = [&](uint32_t options) {
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Data()), pattern.Length(),
                             PCRE2_NEVER_UTF | options, &errorCode, &errorOffset, context.get());
    };
    code_ = compile(0);
    if (!code_) {
        PCRE2_UCHAR errorText[256];
        if (pcre2_get_error_message(errorCode, errorText, sizeof errorText) < 0) errorText[0] = 0;
        const std::string withOffset =
            FormatMessage("TPerlRegEx.Compile() - Error in regex at offset %d: %s",
                          static_cast<int64_t>(errorOffset));
        throw Exception(FormatMessage(withOffset, reinterpret_cast<const char*>(errorText)));
    }
    matchesAreTheRuns_ = !required_.empty() && IsAlternationOfRuns(pattern.View()) &&
                         PlacesAreTheLibrarys(required_, tables_->Get());
    // The interpreter alone searches what the JIT cannot take, and the patterns that the JIT of
    // the library's version 10.42 reads otherwise, with its shortcuts or without: those with
    // verbs (with them it found a match of "(\d*(*PRUNE)\Q1\E+|.)" in "bB", where the
    // interpreter finds none; without them, a verb's meaning changes), and those with two groups
    // of one name (a back-reference to the name is matched regardless of case).
    const auto jitCompiled = [](pcre2_code* code) {
        return code && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    };
    if (HasBacktrackingVerb(pattern.View()) || NamesAGroupTwice(code_)) return;
    if (!jitMayMiss) {
        if (jitCompiled(code_)) jitCode_ = code_;
    } else {
        withoutShortcuts_ = compile(PCRE2_NO_START_OPTIMIZE);
        if (!jitCompiled(withoutShortcuts_)) return;
        jitCode_ = withoutShortcuts_;
        // Where the library's reading rests on its shortcuts (misses of their own), the JIT
        // searches with them and without: each misses only where the other does not, so where
        // they agree they read the line as the library does, and where not, the interpreter
        // decides.
        if (libraryMayMiss) {
            if (!jitCompiled(code_)) {
                jitCode_ = nullptr;
                return;
            }
            jitCode_ = code_;
            checkCode_ = withoutShortcuts_;
        }
    }
    const bool shortcuts = jitCode_ == code_;

    // The block form, where it finds the same lines, searched as the JIT searches a line; a block
    // form that does not compile just leaves every line to be searched alone. Where the
    // library's reading rests on its shortcuts, the lines are searched alone.
    if (!jitCode_ || !BlockSearchIsExact(pattern.View()) || !NewlineIsCrOrLf(code_) ||
        libraryMayMiss) {
        return;
    }
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    const auto compileBlockForm = [&](uint32_t more) {
        return compile((shortcuts ? 0 : PCRE2_NO_START_OPTIMIZE) | PCRE2_MULTILINE | more);
    };
    blockCode_ = compileBlockForm(0);
    if (!blockCode_) return;
    // Where the library anchors the pattern at the line's start, only a shortcut holds the block
    // form to line starts: "(?:..|^b){0}1" is anchored for its '^' in a part repeated never, and
    // without its shortcuts the block form finds "1" in "bb1", which the line alone does not.
    if (IsAnchored(code_)) {
        if (!shortcuts || !StartsAtLineStarts(blockCode_)) {
            pcre2_code_free(blockCode_);
            blockCode_ = nullptr;
            return;
        }
    } else if (shortcuts && !FirstByteIsKnown(blockCode_)) {
        // The block form searches over line breaks, where the start-of-match shortcuts were
        // tried on fewer patterns: one whose first byte is not known does without them as well
        // (with "(?:\S.|\N)\s+$" the library's JIT found "ba\r" in "( \n ba\r\n8" instead of
        // "( ", and the block search missed the first line). One whose first byte is known keeps
        // the jump to that byte: there the JIT and the interpreter were never seen to differ.
        pcre2_code_free(blockCode_);
        blockCode_ = compileBlockForm(PCRE2_NO_START_OPTIMIZE);
    }
    if (!jitCompiled(blockCode_)) {
        pcre2_code_free(blockCode_);
        blockCode_ = nullptr;
    }
}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(blockCode_);
    pcre2_code_free(withoutShortcuts_);
    pcre2_code_free(code_);
}
