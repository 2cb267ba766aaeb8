#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// A line's number in a list of lines, 0 for the first, and a count of lines: the one type in
// which TStrings numbers and counts its lines, and every unit that hands lines on to another.
// Positions within a run of lines that one search takes (a span) stay the span's own.
using LineNumber = int32_t;

// The most lines a list holds.
inline constexpr LineNumber kMostLines = std::numeric_limits<LineNumber>::max();

// Raises EStringListError "Too many lines: a list holds at most 2147483647".
[[noreturn]] void RaiseTooManyLines();

// The one conversion of a container's size, or a position in one, into a line's number or a
// count of lines. Past kMostLines it raises (RaiseTooManyLines), where a cast would wrap: 2^32
// lines would count as none.
inline LineNumber LineNumberOf(size_t value) {
    if (value > static_cast<size_t>(kMostLines)) [[unlikely]]
        RaiseTooManyLines();
    return static_cast<LineNumber>(value);
}
