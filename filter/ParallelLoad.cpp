/*
 * Picks a road from what the stream offers in place, then runs that road's function, which feeds
 * one collector whichever road it is. The collector's lines and outcome are then joined with the
 * byte owners the road returned. A cancel is checked here only once the road has returned.
 */
#include "ParallelLoad.h"

#include <algorithm>

#include "LineCollector.h"
#include "LoadRoads.h"

LoadRoad RoadFor(const std::optional<BytesInPlace>& inPlace) {
    if (!inPlace) return LoadRoad::ByReading;
    return inPlace->firstReadCostsMore ? LoadRoad::InPlaceCutInCopies : LoadRoad::InPlace;
}

LoadedText LoadAndSearch(TStream& stream, const CompiledPattern* pattern, int64_t matchBytesLeft,
                         memory::Budget& budget, Progress& progress, const PieceSizes& sizes,
                         StepObserver* observer) {
    const std::optional<BytesInPlace> inPlace = stream.InPlace();
    const LoadRoad road = RoadFor(inPlace);
    // A negative remainder counts as 0, so the progress total never starts below zero.
    const int64_t guess = inPlace ? static_cast<int64_t>(inPlace->bytes.size())
                                  : std::max<int64_t>(0, stream.Remaining());
    progress.Begin(guess);
    LineCollector collector(pattern, matchBytesLeft, budget, progress);
    const int64_t pieceBytes = sizes.loadBytes;
    BytesLoaded bytes;
    if (road == LoadRoad::InPlace) {
        bytes = LoadInPlace(stream, *inPlace, collector, progress, pieceBytes, observer);
    } else if (road == LoadRoad::InPlaceCutInCopies) {
        bytes = LoadInPlaceCutInCopies(stream, *inPlace, collector, budget, progress, pieceBytes,
                                       observer);
    } else {
        bytes = LoadByReading(stream, guess, collector, budget, progress, pieceBytes, observer);
    }
    if (progress.Cancellation().Cancelled()) {
        LoadedText none;
        none.found.cancelled = true;
        none.road = road;
        return none;
    }
    // Braced initialisers run left to right, so TakeLines comes before Finish; `shrank` comes from
    // the road's result, so it is set on the finished outcome.
    LoadedText loaded{collector.TakeLines(), std::move(bytes.buffers), collector.Finish(), road};
    loaded.found.shrank = bytes.shrank;
    return loaded;
}
