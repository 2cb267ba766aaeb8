#pragma once

#include "ParallelLoad.h"

// The road that a load took, as the bench's drivers print it and bench_filter's --road names it.
inline const char* RoadName(LoadRoad road) {
    switch (road) {
        case LoadRoad::ByReading:
            return "read";
        case LoadRoad::InPlace:
            return "place";
        case LoadRoad::InPlaceCutInCopies:
            return "copies";
    }
    return "";
}
