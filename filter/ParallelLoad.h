#pragma once

#include <cstdint>

#include "CompiledPattern.h"
#include "ParallelSearch.h"
#include "Progress.h"
#include "TStream.h"

class TStringList;

// Reads `stream` to its end and makes its lines, cut by the line rule (LineBreaks.h), the lines
// of `into`, once everything is read: a failure or a cancel leaves `into` as it was. The size
// the stream reports is a first guess only (a pseudo-file reports 0, a log may grow): reading
// goes on to the end; a stream that shrinks gives exactly the bytes read, and the outcome says
// that it shrank.
// Reading, cutting and, when `pattern` is given, searching the lines run on all cores, a piece
// of the text at a time while it is still in the cache; the search stops once the matching
// lines no longer fit `room` bytes, the reading goes on. Progress counts bytes; once cancelled,
// the work ends soon after with `cancelled` set.
SearchOutcome LoadAndSearch(TStream& stream, TStringList& into, const CompiledPattern* pattern,
                            int64_t room, Progress& progress, const PieceSizes& sizes = {});
