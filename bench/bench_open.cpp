// Opens a file with a pattern as the window opens it, and nothing else, so that its whole process
// can be timed as grep's is: the pattern compiled as the window compiles it (TPerlRegEx), the
// file's own stream (TFileStream), read and searched on every core that the process may run on
// (LoadAndSearch; `taskset` sets how many), weighed against the memory available. Every matching
// line is counted, as `grep -c` counts them, where the window stops searching once its view is
// full. The process then ends as any does, letting the lines go, which the next open in the window
// pays too.
//   usage: bench_open FILE PATTERN
// Prints one line of NAME=VALUE fields:
//   lines      matching lines
//   undecided  lines the search gave up on (not counted among the matching)
//   open       seconds from the compile of the pattern until the load returned
//   threads    threads the work may run on
//   road       the road the load took: read, place or copies (as bench_filter names them)
#include <oneapi/tbb/info.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Exceptions.h"
#include "Locale.h"
#include "Memory.h"
#include "ParallelLoad.h"
#include "Progress.h"
#include "RoadName.h"
#include "TPerlRegEx.h"
#include "TStream.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_open FILE PATTERN\n");
        return 2;
    }
    userlocale::Use();
    try {
        const std::string fileName = argv[1];
        const auto start = std::chrono::steady_clock::now();
        TPerlRegEx regEx;
        regEx.SetRegEx(Text(argv[2]));
        const std::shared_ptr<const CompiledPattern> pattern = regEx.Pattern();
        TFileStream stream(fileName);
        memory::Budget budget(memory::AvailableBytes());
        Progress progress;
        LoadedText loaded;
        try {
            loaded = LoadAndSearch(stream, pattern.get(), INT64_MAX, budget, progress);
        } catch (const std::bad_alloc&) {
            throw DoesNotFitInMemory(fileName);
        }
        const std::chrono::duration<double> open = std::chrono::steady_clock::now() - start;
        std::printf("lines=%zu undecided=%lld open=%.6f threads=%d road=%s\n",
                    loaded.found.matching.size(),
                    static_cast<long long>(loaded.found.undecided.count), open.count(),
                    tbb::info::default_concurrency(), RoadName(loaded.road));
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
}
