#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The bytes that may stand at one place of a run: one byte, or under a caseless pattern every
// byte that the library may take for one of its cases. Sorted, each once.
using PlaceBytes = std::vector<uint8_t>;

// Bytes that every match of a part of a pattern holds one after another, place by place.
using RequiredRun = std::vector<PlaceBytes>;

// For each alternative at the top level of the pattern, the runs of bytes that every match of it
// holds: plain bytes outside any group that no repeat lets be left out ("?", "*", "{0,...}"), a
// run ending at whatever else stands between them. A match of the pattern is a match of one
// alternative and holds every run of that alternative; so a subject that lacks, for each
// alternative, one of its runs holds no match. Caseless bytes take their cases from `tables` (the
// character tables the pattern is compiled with, as pcre2_maketables makes them): each byte that
// folds to the same lower case as the pattern's byte, or that either flips to.
//
// Empty where the pattern gives no such promise that this reading can be sure of: an alternative
// without a run; a backtracking verb ("(*ACCEPT)" ends a match before what follows it), a
// setting at the start ("(*UCP)" changes what caseless means), extended mode (white space is
// then no byte), or what does not compile. Looks at the pattern's bytes only: it may find fewer
// runs than there are, never one that a match may lack.
std::vector<std::vector<RequiredRun>> RequiredRuns(std::string_view pattern, const uint8_t* tables);

// Whether every top-level alternative of `pattern` is a run of plain bytes and nothing else (an
// option setting before it aside), so that what RequiredRuns gives is the whole pattern: a subject
// holds a match exactly where it holds one alternative's run, given places that hold exactly the
// bytes the library matches there.
bool IsAlternationOfRuns(std::string_view pattern);

// Whether `subject` holds every run of some alternative (`alternatives` as RequiredRuns gives
// them, not empty). Where it does not, it holds no match, whatever a search of it would take.
// Reads the subject once for each start of each run: for the few lines that a search gave up on.
bool MayHoldAMatch(const std::vector<std::vector<RequiredRun>>& alternatives,
                   std::string_view subject);

// Finds the lines of a block that hold a required run: for each alternative the run, and in it
// two places, whose bytes a sample of the text holds least often; then each place of the run is
// checked where those are found. Many runs are looked for in one pass, each by its rarest pair of
// bytes side by side. Made once for a pattern and a text by each searcher, then only read.
class RequiredRunFinder {
  public:
    // `alternatives` as RequiredRuns gives them, not empty.
    RequiredRunFinder(const std::vector<std::vector<RequiredRun>>& alternatives,
                      std::string_view sample);

    // Appends to `found`, in order and each once, the indices of the lines among [first, end)
    // that hold one of the chosen runs wholly inside them. The lines lie one after another in one
    // buffer, at most two bytes apart (the blocks of Searcher::SearchLines): the bytes between
    // them are read too.
    void FindLines(std::span<const std::string_view> lines, size_t first, size_t end,
                   std::vector<size_t>& found) const;

  private:
    struct Needle {
        // For each place of the run, whether each byte may stand there.
        std::vector<std::array<bool, 256>> places;
        // The two places looked for first (the same one for a run of one byte), and their bytes,
        // each given twice where the place takes one byte only.
        size_t first = 0;
        size_t second = 0;
        std::array<uint8_t, 2> firstBytes{};
        std::array<uint8_t, 2> secondBytes{};
        // Whether both of them take at most two bytes, so that a vector compare finds them.
        bool pairOfTwo = false;
        // Looked for in one pass with other runs: where its pair of bytes side by side starts.
        size_t pair = 0;
    };
    static Needle NeedleFor(const RequiredRun& run, const std::array<size_t, 256>& counts);
    static bool StandsAt(const Needle& needle, const uint8_t* bytes, size_t start);
    // One pass over the block for each run.
    void FindLinesOf(const Needle& needle, std::span<const std::string_view> lines, size_t first,
                     size_t end, std::vector<size_t>& found) const;
    // One pass for all the runs, by the pairs of bytes (`pairs_`).
    void FindLinesInOnePass(std::span<const std::string_view> lines, size_t first, size_t end,
                            std::vector<size_t>& found) const;

    std::vector<Needle> needles_;
    // Where several runs are looked for, each by a pair of bytes side by side in it: a bit for
    // each pair of bytes (the first byte the low one), set where some run's pair may be those.
    // Empty where each run is looked for in a pass of its own.
    std::vector<uint64_t> pairs_;
};
