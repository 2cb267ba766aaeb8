// Both roads by which the program filters lines with a pattern, for each of many patterns:
// opening a file with the pattern in the box (the load searches each piece as it reads it), and
// filtering the lines loaded (a run after the pattern changed). The matcher compiles the pattern
// as the window's does.
//   usage: pcre2_roads PATTERNS LINES
// PATTERNS holds one pattern a line; the file opened with pattern N (counted from 0) is LINES/N
// where LINES is a folder, else LINES itself.
// Prints for each pattern, in order, either
//   E MESSAGE                  the error that the pattern's compile raises
// or two lines, the open's and the filter run's:
//   O MATCHING... ; COUNT FIRST
//   F MATCHING... ; COUNT FIRST
// the matching lines (numbered from 0), then how many lines the search could not decide and the
// first of them (-1 for none).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Locale.h"
#include "Memory.h"
#include "ParallelLoad.h"
#include "ParallelSearch.h"
#include "Progress.h"
#include "TPerlRegEx.h"
#include "TStream.h"
#include "WorkerThreads.h"

namespace {

// Every matching line is kept, where the window keeps those that fit its view.
constexpr int64_t kRoom = std::numeric_limits<int64_t>::max();

void Print(char road, const SearchOutcome& found) {
    std::string line(1, road);
    for (const int32_t index : found.matching) line += ' ' + std::to_string(index);
    line +=
        " ; " + std::to_string(found.undecided.count) + ' ' + std::to_string(found.undecided.first);
    std::puts(line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pcre2_roads PATTERNS LINES\n");
        return 2;
    }
    // Ends last, once the worker threads have: under Wine a process that ends while they run can
    // crash after its last line.
    WorkerThreads workers;
    userlocale::Use();
    std::ifstream patterns(argv[1], std::ios::binary);
    const std::string lines = argv[2];
    const bool linesOfEach = std::filesystem::is_directory(lines);
    std::string pattern;
    try {
        for (size_t index = 0; std::getline(patterns, pattern); ++index) {
            TPerlRegEx matcher;
            matcher.SetRegEx(Text(pattern));
            std::shared_ptr<const CompiledPattern> compiled;
            try {
                compiled = matcher.Pattern();
            } catch (const Exception& error) {
                std::printf("E %s\n", error.Message().c_str());
                continue;
            }
            TFileStream stream(linesOfEach ? lines + '/' + std::to_string(index) : lines);
            Progress opening;
            memory::Budget budget(memory::AvailableBytes());
            const LoadedText loaded = LoadAndSearch(stream, compiled.get(), kRoom, budget, opening);
            Print('O', loaded.found);
            Progress filtering;
            Print('F', SearchAllLines(loaded.lines, true, *compiled, kRoom, filtering));
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
    return 0;
}
