#pragma once

#include <cstdint>

#include "LineCollector.h"
#include "LoadPieces.h"
#include "Memory.h"
#include "Progress.h"
#include "StepObserver.h"
#include "TStream.h"

// The roads of a load (LoadRoad, ParallelLoad.h), one file each, over the core that they share
// (LoadPieces.h): how each gets the bytes of a text, and what it hands back. Each takes pieces of
// `pieceBytes`, gives the lines to `collector` in the order of the text, and lets `observer` hear
// of each piece (StepObserver).

// LoadByReading.cpp: reads the text into memory of its own, a piece on each core into a read
// buffer for the size the stream reports, then on past that size to the stream's end (the size is
// a first guess only: a pseudo-file reports 0, a log may grow). The buffer and any larger ones are
// taken from `budget` before they are touched. A stream that ends before its size gives the bytes
// read, and says that it shrank.
BytesLoaded LoadByReading(TStream& stream, int64_t guess, LineCollector& collector,
                          memory::Budget& budget, Progress& progress, int64_t pieceBytes,
                          StepObserver* observer);

// LoadInPlace.cpp: cuts and searches the bytes that the stream offers in place where they lie;
// they are the whole text, so nothing is read and no line runs past them.
BytesLoaded LoadInPlace(TStream& stream, const BytesInPlace& inPlace, LineCollector& collector,
                        Progress& progress, int64_t pieceBytes, StepObserver* observer);

// LoadInPlaceCutInCopies.cpp: the same bytes in place, but cut and searched in copies of their
// pieces, read a piece at a time (TStream::ReadAt), and the lines across piece borders in copies
// that grow within `budget`: for bytes whose first read costs more than a copy. The lines point
// into the bytes in place all the same.
BytesLoaded LoadInPlaceCutInCopies(TStream& stream, const BytesInPlace& inPlace,
                                   LineCollector& collector, memory::Budget& budget,
                                   Progress& progress, int64_t pieceBytes, StepObserver* observer);

// What both roads in place do once the core has loaded their pieces (LoadInPlace.cpp): the last
// line, when no line break ends it; the owner of the bytes, which keeps them; and whether the
// stream now reports fewer bytes than were offered (a file cut under a mapping reads zeros past
// its new end).
BytesLoaded FinishInPlace(TStream& stream, const BytesInPlace& inPlace, const PiecesLoaded& loaded,
                          LineCollector& collector, Progress& progress);
