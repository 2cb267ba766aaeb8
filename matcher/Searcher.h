#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"
#include "RequiredRuns.h"

struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

// What a search of one subject found out.
enum class SearchResult {
    Match,
    NoMatch,
    // The search could not be finished: the pattern took too many steps (the match limit) or too
    // much memory on this subject. Whether it matches is unknown.
    GaveUp,
};

// A line of a run (Searcher::SearchLines) that holds a match or that the search gave up on.
struct LineResult {
    // Index of the line in the run.
    size_t index;
    // Match or GaveUp, never NoMatch.
    SearchResult result;

    friend bool operator==(const LineResult&, const LineResult&) = default;
};

// Searches subjects for a non-empty match of a compiled pattern. Each thread that searches has
// its own Searcher (match data, limits, JIT stack); the pattern itself is shared.
class Searcher {
  public:
    Searcher();
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // An empty match never counts: the search goes on for a non-empty one. A match that sets
    // more groups than the match data holds (group 100 and up) still counts. A subject that lacks
    // every required run of the pattern (MayHoldAMatch) holds no match, even where the library
    // would give up on it.
    SearchResult Search(const CompiledPattern& pattern, std::string_view subject);

    // Searches each of `lines` as Search does and appends, in order, a LineResult for every line
    // that matches or that the search gave up on; the lines not named hold no match. Returns how
    // many lines, from the first, were searched before `stop` was seen set (it is looked at
    // before each line or block of lines); those after them are left out of `decided`.
    //
    // Gives exactly the results of Search, line by line. When the pattern has a block form
    // (CompiledPattern::BlockCode) and `linesHoldNoBreaks` says that no line holds CR or LF (they
    // were cut by the line rule, LineBreaks.h), lines that follow one another in memory with a
    // line break between them ("\n", "\r" or "\r\n"; or two, around an empty line the run
    // leaves out) may be searched many in one call, which is faster for many patterns on short
    // lines; and where the pattern has required runs (CompiledPattern::Required), such lines may
    // be searched by looking for the runs first, and only the lines that hold one searched alone,
    // or taken for matches where the pattern is nothing but its runs (CompiledPattern::
    // PrefilterUse says when, CompiledPattern::MatchesAreTheRuns where). The bytes between two
    // lines that lie one or two bytes apart are read, so such lines must be parts of one buffer.
    size_t SearchLines(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                       bool linesHoldNoBreaks, std::vector<LineResult>& decided,
                       const std::atomic<bool>& stop);

  private:
    // The library's answer for `subject`, by the JIT and the interpreter.
    SearchResult SearchAlone(const CompiledPattern& pattern, std::string_view subject);
    // Searches lines [first, end) each alone; returns where it stopped (`end` unless `stop`).
    size_t SearchEach(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                      size_t first, size_t end, std::vector<LineResult>& decided,
                      const std::atomic<bool>& stop);
    // Searches lines [first, end), which follow one another closely in memory, as one subject
    // with the block form where the bytes between them are line breaks, and each alone where
    // not; returns where it stopped (`end` unless `stop`).
    size_t SearchBlock(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                       size_t first, size_t end, std::vector<LineResult>& decided,
                       const std::atomic<bool>& stop);

    // Searches lines [first, end), which follow one another closely in memory, by looking for
    // the pattern's required runs first: only the lines that hold one are searched, each alone.
    // Returns where it stopped (`end` unless `stop`).
    size_t SearchWhereRequiredRunsAre(const CompiledPattern& pattern,
                                      std::span<const std::string_view> lines, size_t first,
                                      size_t end, std::vector<LineResult>& decided,
                                      const std::atomic<bool>& stop);

    // The ways of searching a block of lines.
    enum BlockWay : uint8_t { kInOneCall, kLineByLine, kRequiredRunsFirst, kBlockWays };
    // Whether blocks of lines may be searched by the pattern's required runs first.
    static bool LooksForRequiredRuns(const CompiledPattern& pattern);
    // Whether the pattern can be searched in blocks some way better than line by line.
    static bool HasABlockWay(const CompiledPattern& pattern);
    // How to search the next block of lines, whose bytes start at `block`.
    BlockWay NextBlockWay(const CompiledPattern& pattern, std::string_view block);
    // Notes what searching a block of `bytes` bytes one way took.
    void NoteBlockCost(BlockWay way, size_t bytes, double seconds);

    pcre2_real_match_data_8* matchData_ = nullptr;
    pcre2_real_match_context_8* matchContext_ = nullptr;
    pcre2_real_jit_stack_8* jitStack_ = nullptr;
    // The interpreter's limits for a first try at a line that outgrew the JIT's stack.
    pcre2_real_match_context_8* tryContext_ = nullptr;

    // What searching blocks one way cost per byte: the lesser of the last two measurements, so
    // that a block slowed down by something else on the machine does not decide alone.
    struct BlockCost {
        double last = -1;  // seconds per byte; negative: not measured yet
        double before = -1;
        bool Known() const { return last >= 0; }
        double Estimate() const { return before < 0 ? last : std::min(last, before); }
        void Note(double secondsPerByte) {
            before = last;
            last = secondsPerByte;
        }
    };
    // No way of searching a block is always cheaper: line by line, a line that lacks the
    // pattern's last fixed byte is passed over at once, and an anchored pattern is tried once per
    // line; in one call, the cost of a call vanishes on short lines; looking for the required
    // runs first skips the lines that lack them, fast where they are rare and slower than either
    // where most lines hold them ("e"). So blocks are searched the way that cost least lately,
    // and now and then another way, to see whether that changed. The costs are those measured
    // with the pattern whose CompiledPattern::Serial is `costsOf_`.
    uint64_t costsOf_ = 0;
    std::array<BlockCost, kBlockWays> costs_;
    // Blocks whose way was chosen by cost: now and then one goes another way, each in turn.
    uint32_t blocksChosen_ = 0;
    uint32_t otherWaysTried_ = 0;
    // Looks for the required runs of the pattern of `costsOf_`, made from the first block that a
    // search of it looked for them in; and the lines found to hold them.
    std::optional<RequiredRunFinder> finder_;
    std::vector<size_t> candidates_;
};
