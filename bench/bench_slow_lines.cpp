// Filters lines that are slow to search: `(a+)+$` on LINES lines of 40 a's and a b (1,500 by
// default), each of which takes the search a while before it gives up. The lines are loaded
// first; the search is then run on every core as the program's filter run does (SearchAllLines),
// while this thread watches the progress as the dialog shows it, in thousandths.
//   usage: bench_slow_lines [LINES]
// Prints one line: <wall seconds> <CPU seconds of the process> <longest seconds the shown
// progress stood still>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "CompiledPattern.h"
#include "ParallelSearch.h"
#include "Progress.h"
#include "TStringList.h"
#include "Text.h"

namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1500;
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::string(40, 'a') + "b\r\n";
    TStringList list;
    list.SetText(Text(text));
    const CompiledPattern pattern(Text("(a+)+$"), std::make_shared<const CharacterTables>());

    using Clock = std::chrono::steady_clock;
    Progress progress;
    std::atomic<bool> done = false;
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    std::thread search([&] {
        SearchAllLines(list.Views(), list.LinesHoldNoBreaks(), pattern, INT64_MAX, progress);
        done = true;
    });
    int shown = 0;
    Clock::time_point moved = start;
    Clock::duration longestStill{};
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = static_cast<int>(progress.Fraction() * 1000);
        const Clock::time_point at = Clock::now();
        if (now != shown) {
            shown = now;
            moved = at;
        }
        longestStill = std::max(longestStill, at - moved);
    }
    search.join();
    const std::chrono::duration<double> wall = Clock::now() - start;
    const std::chrono::duration<double> still = longestStill;
    std::printf("%.3f %.3f %.3f\n", wall.count(), CpuSeconds() - cpuStart, still.count());
    return 0;
}
