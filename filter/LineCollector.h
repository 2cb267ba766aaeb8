#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "CompiledPattern.h"
#include "LineIndex.h"
#include "Memory.h"
#include "Progress.h"
#include "SearchOutcome.h"
#include "SearchRun.h"
#include "ViewCapacity.h"

// Progress counts the bytes of the text; lines whose bytes it counted already bring nothing more.
inline void CountedAlready(size_t /*lines*/) {}

// The lines of a loaded text in the order of the text, and what searching them found: any core
// searches lines (Search), the one step that takes pieces in the order of the text appends them
// (Append...), and the one step that merges takes what their search found (Merge). The index of
// the lines and the matching lines grow within `budget`.
class LineCollector {
  public:
    LineCollector(const CompiledPattern* pattern, int64_t matchBytesLeft, memory::Budget& budget,
                  Progress& progress);

    // Searches `lines`, unless there is no pattern or no more matches fit; `decided` hears
    // how far it has come.
    RunResults Search(std::span<const std::string_view> lines, const LinesDecided& decided);
    // Whether a search would find anything: there is a pattern, and more matches fit.
    bool StillSearching() const { return pattern_ && !merger_.Full(); }
    // Appends the next lines of the text, which lie in `text`, and returns the number of the
    // first.
    LineNumber Append(std::string_view text, std::span<const std::string_view> lines);
    // The same for a run of at least one line cut on another core, as LineIndex::AppendEveryLine
    // takes it: `first`, the others' starts as LineIndex::StartsAfterFirst gave them, and where
    // the last ends, all in `text`.
    LineNumber AppendEveryLine(std::string_view text, std::string_view first,
                               std::span<const uint32_t> following, const char* end);
    // Takes what searching `lines`, from the line `first` on, found, in the order of the text;
    // `lines` as they were searched, where their first matching ones are copied from.
    void Merge(LineNumber first, std::span<const std::string_view> lines, const RunResults& found);
    // Searches lines of `text` whose bytes progress has counted already, and appends them.
    void SearchAndAppend(std::string_view text, std::span<const std::string_view> lines);
    // Capacity for about so many lines, and matching lines: pages that stay unused take no memory,
    // where growing would copy the list over and over.
    void ExpectLines(LineNumber lines) { lines_.Reserve(lines, budget_); }
    void ExpectMatches(LineNumber lines) {
        if (pattern_) merger_.Expect(lines);
    }

    LineIndex TakeLines() { return std::move(lines_); }
    SearchOutcome Finish() { return std::move(merger_).Finish(false); }

  private:
    const CompiledPattern* pattern_;
    OutcomeMerger merger_;
    memory::Budget& budget_;
    Progress& progress_;
    SearcherPool searchers_;
    LineIndex lines_;
};
