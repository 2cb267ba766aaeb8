#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"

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

// A line of a run that matches, or on which the search gave up.
struct LineResult {
    size_t index;  // within the run
    SearchResult result;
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
    // more groups than the match data holds (group 100 and up) still counts.
    SearchResult Search(const CompiledPattern& pattern, std::string_view subject);
    // Searches each line of a run, in order, and appends a LineResult for each line that
    // matches or on which the search gave up. Stops at a line boundary once `stop` is set and
    // returns how many lines (from the first) were searched. `linesHoldNoBreaks`: no line holds
    // CR or LF, as for lines cut by the line rule.
    size_t SearchLines(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                       bool linesHoldNoBreaks, std::vector<LineResult>& decided,
                       const std::atomic<bool>& stop);

  private:
    pcre2_real_match_data_8* matchData_ = nullptr;
    pcre2_real_match_context_8* matchContext_ = nullptr;
    pcre2_real_jit_stack_8* jitStack_ = nullptr;
};
