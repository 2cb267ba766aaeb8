// Searches the lines of arbitrary bytes, cut by the line rule, with an arbitrary pattern both
// line by line and in blocks (Searcher::SearchLines): every line must come out the same.
// Input: pattern, a NUL byte, then the text. A pattern that starts with byte 0xFF is made of
// pieces that a block search takes, one picked by each byte after it: most arbitrary patterns
// fail to compile or have no block form.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"
#include "Exceptions.h"
#include "LineBreaks.h"
#include "Searcher.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kPieces[] = {
    "a",    "b",        "x",     " ",     "^",    "$",    ".",    "\\b",   "\\B", "\\s", "\\S",
    "\\w",  "\\W",      "\\d",   "\\R",   "\\v",  "\\h",  "\\n",  "\\r",   "\\N", "\\C", "[^a]",
    "[ab]", "[\\r\\n]", "\\x00", "\\xe9", "(?s)", "(?i)", "(?U)", "(?-s)", "(",   "(?:", ")",
    "|",    "*",        "+",     "?",     "*?",   "+?",   "{2}",  "{1,3}", "\\t", "A",
};

// A line may take the search up to its match limit before it gives up, about half a second
// under the sanitizers, and each line is searched twice: so many lines keep an input well inside
// the fuzzer's timeout (scripts/run-fuzz), while every way the blocks cut lines still comes up.
constexpr size_t kMostLines = 16;

// The pattern that `bytes` pick from kPieces, its groups closed.
std::string Assembled(std::string_view bytes) {
    std::string pattern;
    int open = 0;
    for (const char byte : bytes) {
        const std::string_view piece = kPieces[static_cast<uint8_t>(byte) % std::size(kPieces)];
        if (piece == ")") {
            if (open == 0) continue;
            --open;
        } else if (piece.front() == '(' && piece.back() != ')') {
            ++open;
        }
        pattern += piece;
    }
    pattern.append(static_cast<size_t>(open), ')');
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    if (split == std::string_view::npos || split == 0) return 0;

    static const auto tables = std::make_shared<const CharacterTables>();
    const std::string_view given = input.substr(0, split);
    const std::string patternText =
        given[0] == '\xFF' ? Assembled(given.substr(1)) : std::string(given);
    std::unique_ptr<const CompiledPattern> pattern;
    try {
        pattern = std::make_unique<const CompiledPattern>(Text(patternText), tables);
    } catch (const Exception&) {
        return 0;  // a faulty pattern: fuzz_matcher checks its message
    }
    if (!pattern->BlockCode()) return 0;

    std::vector<std::string_view> lines;
    SplitLines(input.substr(split + 1), [&](std::string_view line) {
        if (lines.size() < kMostLines) lines.push_back(line);
    });

    // Each pattern is new to the searchers, so the first block is searched in one call.
    static Searcher eachAlone;
    static Searcher inBlocks;
    std::vector<LineResult> expected;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SearchResult result = eachAlone.Search(*pattern, lines[i]);
        if (result != SearchResult::NoMatch) expected.push_back({i, result});
    }
    const std::atomic<bool> stop{false};
    std::vector<LineResult> results;
    Check(inBlocks.SearchLines(*pattern, lines, true, results, stop) == lines.size());
    Check(results == expected);
    return 0;
}
