// Times one thread's search of every line of a file with Searcher::SearchLines, line by line and
// as lines cut by the line rule (in blocks where that pays), and prints one line per pattern:
//   <pattern> <lines decided> <seconds line by line> <seconds in blocks> <block form: yes|no>
// Both ways must decide every line the same. Seconds are processor time, the best of a few runs:
// on a shared machine that varies less than the time on the clock.
//   usage: bench_search_lines FILE PATTERN...   (a file from make_corpus, say)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"
#include "LineBreaks.h"
#include "Searcher.h"

namespace {

constexpr int kRuns = 5;

template <class Search>
double BestSeconds(Search&& search) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const std::clock_t start = std::clock();
        search();
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_search_lines FILE PATTERN...\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string_view> lines;
    SplitLines(text, [&](std::string_view line) { lines.push_back(line); });

    const auto tables = std::make_shared<const CharacterTables>();
    Searcher searcher;
    const std::atomic<bool> stop{false};
    for (int i = 2; i < argc; ++i) {
        const CompiledPattern pattern{Text(argv[i]), tables};
        std::vector<LineResult> eachAlone;
        std::vector<LineResult> inBlocks;
        const double eachSeconds = BestSeconds([&] {
            eachAlone.clear();
            searcher.SearchLines(pattern, lines, false, eachAlone, stop);
        });
        const double blockSeconds = BestSeconds([&] {
            inBlocks.clear();
            searcher.SearchLines(pattern, lines, true, inBlocks, stop);
        });
        if (inBlocks != eachAlone) {
            std::fprintf(stderr, "%s: the two ways decide differently\n", argv[i]);
            return 1;
        }
        std::printf("%-28s %9zu %8.3f %8.3f %s\n", argv[i], eachAlone.size(), eachSeconds,
                    blockSeconds, pattern.BlockCode() ? "yes" : "no");
    }
    return 0;
}
