#pragma once

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CompiledPattern.h"
#include "LineBreaks.h"
#include "Searcher.h"

// What the tests of the search share: the character tables, lines cut as the program cuts them,
// and random texts that are the same on every machine. Only the matcher and base/ here, so that
// the matcher's tests include it too.

// Failure reports show results as "line 3: GaveUp".
inline void PrintTo(const LineResult& line, std::ostream* os) {
    *os << "line " << line.index << ": "
        << (line.result == SearchResult::Match    ? "Match"
            : line.result == SearchResult::GaveUp ? "GaveUp"
                                                  : "NoMatch");
}

// One set of tables for every pattern of a test program.
inline std::shared_ptr<const CharacterTables> Tables() {
    static const auto tables = std::make_shared<const CharacterTables>();
    return tables;
}

// The tables of a locale, made while it is the program's for character types; null where the
// machine has no such locale.
inline std::shared_ptr<const CharacterTables> TablesOfLocale(const char* name) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, name) == nullptr) return nullptr;
    auto tables = std::make_shared<const CharacterTables>();
    std::setlocale(LC_CTYPE, before.c_str());
    return tables;
}

// The C locale, one whose bytes above 127 are Latin-1 letters, and the Turkish one, where "i"
// and "I" are no pair of cases: the locales whose tables a test of caseless bytes takes, those
// of them that the machine has.
inline const char* const kCaseLocales[] = {"C", "fr_FR.ISO-8859-1", "tr_TR.ISO-8859-9"};

// The lines of `text` as the line rule cuts them: views into `text`, so that they are parts of
// one buffer, as the lines of a loaded file are.
inline std::vector<std::string_view> CutLines(std::string_view text) {
    std::vector<std::string_view> lines;
    SplitLines(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

// The lines as strings, to compare with those of a list.
inline std::vector<std::string> Strings(const std::vector<std::string_view>& lines) {
    return {lines.begin(), lines.end()};
}

// What searching each line alone finds, as Searcher::SearchLines reports it.
inline std::vector<LineResult> EachAlone(const CompiledPattern& pattern,
                                         std::span<const std::string_view> lines) {
    Searcher searcher;
    std::vector<LineResult> results;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SearchResult result = searcher.Search(pattern, lines[i]);
        if (result != SearchResult::NoMatch) results.push_back({i, result});
    }
    return results;
}

// splitmix64: the same numbers on every machine.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Below(uint64_t n) {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (z ^ (z >> 31)) % n;
    }
    template <typename T, size_t n>
    const T& Pick(const T (&from)[n]) {
        return from[Below(n)];
    }

  private:
    uint64_t state_;
};

// A text of `lines` lines of a few bytes (word and non-word bytes, blanks, NUL, high bytes), some
// empty, one in forty up to `longLineBytes` long, ended by every mix of CR and LF: CR LF, LF CR,
// lone CR, lone LF, several in a row; the last line perhaps unended.
inline std::string RandomText(uint64_t seed, size_t lines, size_t longLineBytes = 200) {
    static const std::string bytes = std::string("aaabbcx y _.-9\t\v\f\xE9\x85") + '\0';
    static const char* const breaks[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n", "\n\n"};
    Random random(seed);
    std::string text;
    for (size_t line = 0; line < lines; ++line) {
        size_t length = random.Below(12);
        if (random.Below(40) == 0) length = random.Below(longLineBytes);
        for (size_t i = 0; i < length; ++i) text += bytes[random.Below(bytes.size())];
        if (line + 1 < lines || random.Below(2) == 0) text += random.Pick(breaks);
    }
    return text;
}
