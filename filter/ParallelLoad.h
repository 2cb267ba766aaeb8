#pragma once

#include <cstdint>
#include <optional>

#include "CompiledPattern.h"
#include "LineIndex.h"
#include "LineSlices.h"
#include "Memory.h"
#include "PieceSizes.h"
#include "Progress.h"
#include "SearchOutcome.h"
#include "StepObserver.h"
#include "TStream.h"

// The ways a load gets the bytes of a text, one type each over a core they share (LoadRoads.h).
// LoadAndSearch takes the one that RoadFor names.
enum class LoadRoad {
    // Read into memory of the load's own: the stream offers no bytes in place (a file that cannot
    // be mapped under a lease: a live log, a pseudo-file, another user's file).
    ByReading,
    // Cut and searched where they lie, in place, for bytes whose first read costs less than the
    // system's copy of them.
    InPlace,
    // Where they lie, but cut and searched in copies of their pieces, read a piece at a time, for
    // bytes whose first read costs more than a copy (the pages of a mapped file, on virtual
    // machines whose host shadows the page tables). The lines still point into the bytes in place.
    InPlaceCutInCopies,
};

// The road for a stream that offers `inPlace` (none where its bytes must be read): the stream's
// own weighing of a first read against a copy (BytesInPlace::firstReadCostsMore) decides between
// the two in place.
LoadRoad RoadFor(const std::optional<BytesInPlace>& inPlace);

// What a load read, and what searching it found.
struct LoadedText {
    // The lines of the text, cut by the line rule (LineBreaks.h): none holds CR or LF.
    LineIndex lines;
    // What holds the bytes of the lines: the buffers read into, or the owner of the bytes the
    // stream offered in place (none for an empty stream that has no owner).
    ByteOwners buffers;
    SearchOutcome found;
    // The road the load took.
    LoadRoad road = LoadRoad::ByReading;
};

// Reads `stream` to its end and cuts it into lines by the line rule. Where the stream offers its
// bytes in place (TStream::InPlace), the lines point into those bytes, which are the whole text
// (they are cut and searched in copies of their pieces where a first read of them costs more
// than a copy), and the outcome says that it shrank when the stream reports fewer bytes after
// the load (a file cut under a mapping reads zeros past its new end). Otherwise the size the
// stream reports is a first guess only (a pseudo-file reports 0, a log may grow): reading goes
// on to the end; a stream that shrinks gives exactly the bytes read, and the outcome says that
// it shrank.
// Reading, cutting and, when `pattern` is given, searching the lines run on all cores, a piece
// of the text at a time while it is still in the cache; the search stops once the matching
// lines no longer fit `matchBytesLeft` bytes (JoinedLength), the reading goes on. Progress counts
// bytes; once cancelled, the work ends soon after with no lines and `found.cancelled` set. Raises
// EStringListError when the text holds more lines than a list can count. Whatever grows with the
// text (the bytes read, the index of the lines, the matching lines and their copies) is taken from
// `budget` before it is touched: a text that does not fit raises std::bad_alloc before it can take
// memory the process does not have. `observer`, where given, hears of each piece at each step of
// the work (StepObserver).
LoadedText LoadAndSearch(TStream& stream, const CompiledPattern* pattern, int64_t matchBytesLeft,
                         memory::Budget& budget, Progress& progress, const PieceSizes& sizes = {},
                         StepObserver* observer = nullptr);
