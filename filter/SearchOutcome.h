#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Memory.h"
#include "Searcher.h"
#include "Text.h"

// What a search of lines finds, as the load and the search of loaded lines hand it back, and the
// sizes in which both cut their work.

// The lines of a run that the search gave up on (SearchResult::GaveUp): whether they match is
// unknown, and they are not shown.
struct UndecidedLines {
    int64_t count = 0;
    // Index in the master list of the first of them; -1 when there are none.
    int32_t first = -1;
};

// What searching the master list found, in the order of the list.
struct SearchOutcome {
    // The indices of the matching lines, up to and including the first that no longer fits the
    // room given (whose Add then fails, as it would have in a search line by line). Every line of
    // a large file may match: the indices take large blocks, as the lines themselves do.
    std::vector<int32_t, memory::LargeBlockAllocator<int32_t>> matching;
    // Copies of the first of them, made by a load while it had their bytes in the cache, as
    // many as fit the room it was given for them: showing these reads none of the lines where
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

// How long work is cut into pieces for the threads: large enough that handing a piece to a
// thread costs little, small enough to spread a file over every core, to keep a piece in the
// cache from its reading to its search, and to stop soon after a cancel. Tests make them tiny,
// to put piece borders everywhere.
struct PieceSizes {
    // Bytes of a text read, cut and searched as one piece. Where the text lies in place, the
    // copies of the pieces in flight are much of the program's own memory beside the line index:
    // against pieces of 256 KiB, these took the own peak of `status=5\d\d` on the bench's 64 MB
    // log from 0.063 to 0.058 of the file, and the open and filter as fast (medians of 11 to 15
    // runs alternated: `worker` 86 against 85 ms, long lines 73 against 72). To repeat:
    // bench/run.py build-bench --against a build with other pieces; the own peak is in its first
    // table.
    int64_t loadBytes = 192 << 10;
    // Lines of a loaded list searched as one piece, and at most so many bytes of them.
    size_t searchLines = 8192;
    int64_t searchBytes = 256 << 10;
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
