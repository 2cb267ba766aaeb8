#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "RequiredRuns.h"
#include "Text.h"

// Opaque PCRE2 types (8-bit code units); only the matcher's sources include <pcre2.h>.
struct pcre2_real_code_8;

// The character tables that decide what \w, \d, \s, \b, the POSIX classes and caseless
// matching take a byte for: those of the locale in effect when they are made.
class CharacterTables {
  public:
    CharacterTables();
    const uint8_t* Get() const { return tables_.get(); }

  private:
    struct Free {
        void operator()(const uint8_t* tables) const;
    };
    std::unique_ptr<const uint8_t, Free> tables_;
};

// Whether searching a block of lines at once, with the pattern compiled for multiline search and
// lines ended by CR, LF or CR LF, finds exactly the lines that searching each line alone finds.
// Looks at the pattern's bytes only: it may say no to a pattern that would do, never yes to one
// that would not.
bool BlockSearchIsExact(std::string_view pattern);

// Whether some group or alternative of the pattern may match the empty string by items that take
// no byte at all (nothing, "\b", "a{0}", an option setting): "(1|)b*1", "((?i))". The JIT of the
// library's version 10.42 misses matches of such patterns ("(1|)b*1" finds nothing in "1").
// Looks at the pattern's bytes only: it may say yes to a pattern that has no such part, never
// no to one that has.
bool MayHaveAnEmptyPart(std::string_view pattern);

// Whether the start-of-match shortcuts of the library's version 10.42 JIT (the first byte, a
// byte every match needs, the least length of a match) may make it miss a match that the
// library's interpreter finds with its own. They do for
//   a part that may be empty (see MayHaveAnEmptyPart): "(1|)b*1" on "1";
//   a repeat with no upper bound after a group of alternatives: "(11|1)b*1" on "11".
// Looks at the pattern's bytes only. Found by searching many small patterns with the JIT and the
// interpreter; it errs on the side of yes: it may say yes to a pattern that the JIT would search
// right.
bool JitShortcutsMayMiss(std::string_view pattern);

// Whether the start-of-match shortcuts may make the library miss the pattern's earliest match, or
// every match, in its interpreter as in its JIT: its own reading, which a search without them
// would not give. They do for
//   a lookahead before the first item that takes a byte: "(?=1).{0,2}1" on "1" (lookbehinds were
//     never seen to);
//   back-references: "[1b](11|\1*)\d" on "11";
//   possessive repeats of a group that may take nothing: "(?:.*?)++.11" on "bb11b";
//   a part repeated never ("{0}"), which may still count for where a match starts:
//     "((?:b|.*?\d|1+){0}b)b*1" on "1b1".
// Recursion and subroutine calls are taken for back-references, every possessive repeat for one
// of such a group. Looks at the pattern's bytes only, and errs on the side of yes.
bool LibraryShortcutsMayMiss(std::string_view pattern);

// Whether the pattern holds a backtracking verb ("(*COMMIT)", "(*SKIP)", "(*ACCEPT)", ...), whose
// meaning the library documents together with its start-of-match shortcuts: "(*COMMIT)abc"
// matches "xyzabc" only with them.
bool HasBacktrackingVerb(std::string_view pattern);

// Whether a search of a block of lines may first look for the pattern's required runs (see
// RequiredRuns) and search only the lines that hold one: where the searcher finds that it costs
// less (the program's way), or on every block, or never, as tests take each road.
enum class Prefilter : uint8_t { ByCost, Always, Never };

// A pattern compiled once and then read, never changed, by every thread that searches with it.
// Patterns and subjects are bytes: UTF is never on, whatever the pattern asks for.
class CompiledPattern {
  public:
    // Raises Exception "TPerlRegEx.Compile() - Error in regex at offset %d: %s" with the
    // library's offset and text when `pattern` does not compile.
    CompiledPattern(const Text& pattern, std::shared_ptr<const CharacterTables> tables,
                    Prefilter prefilter = Prefilter::ByCost);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // The pattern as the library reads it, with its start-of-match shortcuts: what the
    // interpreter searches.
    const pcre2_real_code_8* Code() const { return code_; }
    // What the JIT searches first, compiled for it: Code(), or the pattern compiled without the
    // shortcuts where they may make the JIT miss what the interpreter finds
    // (JitShortcutsMayMiss). Null where only the interpreter searches: for patterns that the
    // JIT reads otherwise whatever the shortcuts (verbs, a back-reference to a name used twice),
    // and where the JIT cannot take the pattern.
    const pcre2_real_code_8* JitCode() const { return jitCode_; }
    bool Jit() const { return jitCode_ != nullptr; }
    // Where the JIT's shortcuts may miss and the library's reading rests on them
    // (LibraryShortcutsMayMiss): the pattern compiled without the shortcuts for the JIT, which
    // searches each line a second time with it; the line is read as both searches agree, and by
    // the interpreter where they do not. Null otherwise.
    const pcre2_real_code_8* CheckCode() const { return checkCode_; }

    // The pattern compiled for searching a block of lines in one call with the JIT (multiline;
    // CR, LF and CR LF end lines, exactly as lines are cut), or null when such a search could
    // find other lines than a search of each line (see BlockSearchIsExact), and where the JIT
    // does not search the pattern alone.
    const pcre2_real_code_8* BlockCode() const { return blockCode_; }

    // Tells this pattern from every other one compiled while the program runs.
    uint64_t Serial() const { return serial_; }

    // For each top-level alternative the runs that every match of it holds (RequiredRuns);
    // empty where there are none.
    const std::vector<std::vector<RequiredRun>>& Required() const { return required_; }
    Prefilter PrefilterUse() const { return prefilter_; }
    // Whether a subject holds a match exactly where it holds a run of one alternative: the
    // pattern is nothing but those runs (IsAlternationOfRuns), and each place of them holds the
    // bytes that the library matches there. A line found to hold one then needs no search.
    bool MatchesAreTheRuns() const { return matchesAreTheRuns_; }

  private:
    // The compiled code refers to the tables: they live at least as long.
    std::shared_ptr<const CharacterTables> tables_;
    pcre2_real_code_8* code_ = nullptr;
    // Compiled without the shortcuts, where the JIT needs that; null otherwise.
    pcre2_real_code_8* withoutShortcuts_ = nullptr;
    // Each Code() or withoutShortcuts_, or null; the two are never the same.
    const pcre2_real_code_8* jitCode_ = nullptr;
    const pcre2_real_code_8* checkCode_ = nullptr;
    pcre2_real_code_8* blockCode_ = nullptr;
    uint64_t serial_ = 0;
    std::vector<std::vector<RequiredRun>> required_;
    Prefilter prefilter_ = Prefilter::ByCost;
    bool matchesAreTheRuns_ = false;
};
