// Opens a file and filters it as the program does, then filters it once more as the user does
// with a changed pattern, and prints one line:
//   <matching lines> <seconds to open and filter> <peak resident bytes> <seconds to filter again>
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
        const auto filtered = std::chrono::steady_clock::now();
        const std::chrono::duration<double> elapsed = filtered - start;
        // The same pattern again, compiled afresh, over the lines already loaded.
        TPerlRegEx freshMatcher;
        RunFilter(Text(argv[2]), allLines, view, freshMatcher, EmptyMasterList::KeepEmpty);
        const std::chrono::duration<double> again = std::chrono::steady_clock::now() - filtered;

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%d %.6f %lld %.6f\n", view.Count(), elapsed.count(),
                    static_cast<long long>(usage.ru_maxrss) * 1024, again.count());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
}
