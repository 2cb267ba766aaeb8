// Opens the same file several times in one process, as a user opening one log after another
// does, after a pause that lets the system take freed memory back, and prints the seconds of
// each open on one line. The list of the previous open lives until the next one is loaded, as
// the window's master list does; from the third open on, the memory of the one before last
// serves again.
//   usage: bench_reopen FILE OPENS PAUSE_SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Exceptions.h"
#include "Memory.h"
#include "ParallelLoad.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_reopen FILE OPENS PAUSE_SECONDS\n");
        return 2;
    }
    const int opens = std::atoi(argv[2]);
    const auto pause = std::chrono::duration<double>(std::atof(argv[3]));
    try {
        LoadedText previous;
        for (int i = 0; i < opens; ++i) {
            std::this_thread::sleep_for(pause);
            const auto start = std::chrono::steady_clock::now();
            TFileStream stream(argv[1]);
            memory::Budget budget(memory::AvailableBytes());
            Progress progress;
            previous = LoadAndSearch(stream, nullptr, 0, budget, progress);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%s%.6f", i ? " " : "", took.count());
        }
        std::printf("\n");
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
}
