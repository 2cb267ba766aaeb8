// Opens a file and filters it as the program does, then prints one line:
//   <matching lines> <seconds> <peak resident bytes>
// The view is an in-memory line list, so this measures the core without the window.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "Exceptions.h"
#include "FilterRun.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_filter FILE PATTERN\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        TStringList allLines;
        TStringList view;
        TPerlRegEx matcher;
        allLines.LoadFromFile(argv[1]);
        RunFilter(Text(argv[2]), allLines, view, matcher, EmptyMasterList::KeepEmpty);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%d %.6f %lld\n", view.Count(), elapsed.count(),
                    static_cast<long long>(usage.ru_maxrss) * 1024);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
}
