#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LineNumber.h"
#include "Memory.h"
#include "Searcher.h"
#include "Text.h"

// What a search of lines finds, as the load and the search of loaded lines hand it back.

// The lines of a run that the search gave up on (SearchResult::GaveUp): whether they match is
// unknown, and they are not shown.
struct UndecidedLines {
    LineNumber count = 0;
    // The number in the master list of the first of them; -1 when there are none.
    LineNumber first = -1;
};

// What searching the master list found, in the order of the list.
struct SearchOutcome {
    // The numbers of the matching lines, up to and including the first that no longer fits the
    // bytes given for them (whose Add then fails, as it would have in a search line by line). Every
    // line of a large file may match: the numbers take large blocks, as the lines themselves do.
    std::vector<LineNumber, memory::LargeBlockAllocator<LineNumber>> matching;
    // Copies of the first of them, made by a load while it had their bytes in the cache, as
    // many as fit the bytes it was given for them: showing these reads none of the lines where
    // they lie, which for a mapped file is a first read of its pages, slow on virtual machines.
    std::vector<Text> matchingCopies;
    // Among the lines up to the last one in `matching`, or all searched lines when all fit.
    UndecidedLines undecided;
    // The user stopped the search: the lines above are those of the part searched.
    bool cancelled = false;
    // The text was cut short while it was read (a log rotated under the reader): the lines are
    // those of the bytes read, the last of them perhaps cut.
    bool shrank = false;
};

// What searching a run of lines found, summed up on the thread that searched it, so that
// merging, which runs on one thread, has little left to do.
struct RunResults {
    // As Searcher::SearchLines reports them.
    std::vector<LineResult> decided;
    // How many lines of the run, from the first, were searched: all unless a cancel cut it short.
    size_t searched = 0;
    // The bytes that the matching lines take, each with its line break (JoinedLength).
    int64_t matchingBytes = 0;
    // Every line of `decided` is a match: the search gave up on none.
    bool allMatch = true;
};
