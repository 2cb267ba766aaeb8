#pragma once

#include <cstdint>

#include "LineNumber.h"

// How long work is cut into pieces for the threads, by the load (LoadAndSearch, a text in pieces
// of bytes) and by the search of loaded lines (SearchAllLines, in runs of lines): large enough
// that handing a piece to a thread costs little, small enough to spread a file over every core,
// to keep a piece in the cache from its reading to its search, and to stop soon after a cancel.
// Tests make them tiny, to put piece borders everywhere.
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
    LineNumber searchLines = 8192;
    int64_t searchBytes = 256 << 10;
};
