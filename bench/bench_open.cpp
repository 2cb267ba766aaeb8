// Opens a file with a pattern as the window opens it, and nothing else, so that its whole process
// can be timed as grep's is: the pattern compiled as the window compiles it (TPerlRegEx), the
// file's own stream (TFileStream), read and searched on every core that the process may run on
// (LoadAndSearch; `taskset` sets how many), weighed against the memory available. Every matching
// line is counted, as `grep -c` counts them, where the window stops searching once its view is
// full. The process then ends as any does, letting the lines go, which the next open in the window
// pays too. --match-bytes keeps only the matching lines that fit so many bytes, as the window keeps
// those that fit its view: the open the window makes.
//   usage: bench_open [--match-bytes BYTES] FILE PATTERN
// Prints one line of NAME=VALUE fields:
//   lines      matching lines
//   undecided  lines the search gave up on (not counted among the matching)
//   open       seconds from the compile of the pattern until the load returned
//   threads    threads the work may run on
//   road       the road the load took: read, place or copies (as bench_filter names them)
#include <oneapi/tbb/info.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Locale.h"
#include "Memory.h"
#include "ParallelLoad.h"
#include "Progress.h"
#include "RoadName.h"
#include "TPerlRegEx.h"
#include "TStream.h"

int main(int argc, char** argv) {
    int64_t matchBytesLeft = INT64_MAX;
    int at = 1;
    bool understood = true;
    if (at + 1 < argc && std::string_view(argv[at]) == "--match-bytes") {
        const std::string_view bytes = argv[at + 1];
        const auto [end, error] =
            std::from_chars(bytes.data(), bytes.data() + bytes.size(), matchBytesLeft);
        understood =
            error == std::errc() && end == bytes.data() + bytes.size() && matchBytesLeft >= 0;
        at += 2;
    }
    if (!understood || argc - at != 2) {
        std::fprintf(stderr, "usage: bench_open [--match-bytes BYTES] FILE PATTERN\n");
        return 2;
    }
    userlocale::Use();
    try {
        const std::string fileName = argv[at];
        const auto start = std::chrono::steady_clock::now();
        TPerlRegEx regEx;
        regEx.SetRegEx(Text(argv[at + 1]));
        const std::shared_ptr<const CompiledPattern> pattern = regEx.Pattern();
        TFileStream stream(fileName);
        memory::Budget budget(memory::AvailableBytes());
        Progress progress;
        LoadedText loaded;
        try {
            loaded = LoadAndSearch(stream, pattern.get(), matchBytesLeft, budget, progress);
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
