// Searches every line of SUBJECTS with every pattern of PATTERNS (one a line each), one line at a
// time as the program's searcher does, and times each line: the costliest lines of PCRE2's own
// test data (tests/pcre2/testdata.py writes both files).
//   usage: bench_worst_line [--threads N] PATTERNS SUBJECTS
// Patterns are shared out among N threads (every core by default), each with a searcher of its
// own; the ten costliest lines are then timed again one after another, alone, as the load of the
// other threads slows each down. Prints one line of NAME=VALUE fields, then those ten lines, the
// worst first, as "SECONDS RESULT PATTERN_INDEX LINE_INDEX LINE_BYTES PATTERN":
//   worst        seconds of the costliest line, timed alone
//   over_1s      lines that took more than a second
//   patterns     patterns that compiled
//   lines        lines searched in all
//   gave_up      lines the search gave up on
//   cpu          seconds of all searches together
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CompiledPattern.h"
#include "Exceptions.h"
#include "Locale.h"
#include "Searcher.h"

namespace {

std::vector<std::string> LinesOf(const char* fileName) {
    std::ifstream file(fileName, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

struct LineTime {
    double seconds = 0;
    SearchResult result = SearchResult::NoMatch;
    size_t pattern = 0;
    size_t line = 0;
};

const char* Name(SearchResult result) {
    switch (result) {
        case SearchResult::Match:
            return "match";
        case SearchResult::NoMatch:
            return "no-match";
        case SearchResult::GaveUp:
            return "gave-up";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (argc > 2 && std::string_view(argv[1]) == "--threads") {
        const std::string_view count(argv[2]);
        if (std::from_chars(count.data(), count.data() + count.size(), threads).ec != std::errc() ||
            threads == 0) {
            threads = 0;
        }
        at = 3;
    }
    if (argc - at != 2 || threads == 0) {
        std::fprintf(stderr, "usage: bench_worst_line [--threads N] PATTERNS SUBJECTS\n");
        return 2;
    }
    userlocale::Use();
    const std::vector<std::string> patterns = LinesOf(argv[at]);
    const std::vector<std::string> subjects = LinesOf(argv[at + 1]);
    const auto tables = std::make_shared<const CharacterTables>();

    std::atomic<size_t> next{0};
    std::mutex merge;
    std::vector<LineTime> costliest;  // the ten costliest, of all threads
    size_t compiled = 0, lines = 0, gaveUp = 0, overASecond = 0;
    double cpu = 0;
    const auto work = [&] {
        Searcher searcher;
        std::vector<LineTime> mine;
        size_t myCompiled = 0, myLines = 0, myGaveUp = 0, myOver = 0;
        double myCpu = 0;
        for (size_t p = next++; p < patterns.size(); p = next++) {
            std::optional<CompiledPattern> pattern;
            try {
                pattern.emplace(Text(patterns[p]), tables);
            } catch (const Exception&) {
                continue;
            }
            ++myCompiled;
            for (size_t line = 0; line < subjects.size(); ++line) {
                const auto start = std::chrono::steady_clock::now();
                const SearchResult result = searcher.Search(*pattern, subjects[line]);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++myLines;
                myCpu += seconds;
                if (result == SearchResult::GaveUp) ++myGaveUp;
                if (seconds > 1) ++myOver;
                mine.push_back({seconds, result, p, line});
                if (mine.size() > 64) {
                    std::partial_sort(
                        mine.begin(), mine.begin() + 10, mine.end(),
                        [](const LineTime& a, const LineTime& b) { return a.seconds > b.seconds; });
                    mine.resize(10);
                }
            }
        }
        std::lock_guard lock(merge);
        costliest.insert(costliest.end(), mine.begin(), mine.end());
        compiled += myCompiled;
        lines += myLines;
        gaveUp += myGaveUp;
        overASecond += myOver;
        cpu += myCpu;
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();

    const auto costlier = [](const LineTime& a, const LineTime& b) {
        return a.seconds > b.seconds;
    };
    std::sort(costliest.begin(), costliest.end(), costlier);
    costliest.resize(std::min<size_t>(costliest.size(), 10));
    Searcher searcher;
    for (LineTime& line : costliest) {
        const CompiledPattern pattern(Text{patterns[line.pattern]}, tables);
        const auto start = std::chrono::steady_clock::now();
        line.result = searcher.Search(pattern, subjects[line.line]);
        line.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(costliest.begin(), costliest.end(), costlier);
    std::printf("worst=%.3f over_1s=%zu patterns=%zu lines=%zu gave_up=%zu cpu=%.1f\n",
                costliest.empty() ? 0.0 : costliest.front().seconds, overASecond, compiled, lines,
                gaveUp, cpu);
    for (const LineTime& line : costliest) {
        std::printf("%.3f %s %zu %zu %zu %s\n", line.seconds, Name(line.result), line.pattern,
                    line.line, subjects[line.line].size(), patterns[line.pattern].c_str());
    }
    return 0;
}
