#pragma once

#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The line-cutting rule: CR LF, a lone CR and a lone LF each end one line; every other byte,
// NUL included, belongs to its line.

// Calls `onLine(std::string_view line)` for each line of [begin, end) whose end is certain and
// returns where the first line that has not ended starts. Unless `final`, more bytes may follow
// `end`, so a CR as the last byte waits to see whether an LF comes next.
template <class OnLine>
const char* CutEndedLines(const char* begin, const char* end, bool final, OnLine&& onLine) {
    const char* lineStart = begin;
    // Ends the line at `at`, which holds CR or LF; returns where the next line starts, or null
    // when a CR at the end of unfinished input must wait.
    auto endLine = [&](const char* at) -> const char* {
        if (*at == '\r' && at + 1 == end && !final) return nullptr;
        onLine(std::string_view(lineStart, static_cast<size_t>(at - lineStart)));
        if (*at == '\r' && at + 1 != end && at[1] == '\n') ++at;
        lineStart = at + 1;
        return lineStart;
    };

    const char* at = begin;
#if defined(__SSE2__)
    // Sixteen bytes at a time: line ends are rare, so most blocks are skipped in one test.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        const char* blockEnd = at + 16;
        while (mask != 0) {
            const char* next = endLine(at + __builtin_ctz(mask));
            if (next == nullptr) return lineStart;
            if (next >= blockEnd) break;  // a CR LF pair crossed into the next block
            mask &= ~0u << (next - at);   // drop the ends before the next line
        }
        at = lineStart > blockEnd ? lineStart : blockEnd;
    }
#endif
    for (; at != end; ++at) {
        if (*at != '\r' && *at != '\n') continue;
        const char* next = endLine(at);
        if (next == nullptr) return lineStart;
        at = next - 1;
    }
    return lineStart;
}

// Cuts the whole of `text` into lines; a line end at the very end starts no further line.
template <class OnLine>
void SplitLines(std::string_view text, OnLine&& onLine) {
    const char* end = text.data() + text.size();
    const char* rest = CutEndedLines(text.data(), end, true, onLine);
    if (rest != end) onLine(std::string_view(rest, static_cast<size_t>(end - rest)));
}

// Where the first line that starts inside [begin, end) starts, when that is certain without the
// bytes before `begin`: right after the first line end. Null when [begin, end) holds no line
// end, or only a CR as its last byte, which may be the first half of a CR LF.
inline const char* FirstLineStart(const char* begin, const char* end) {
    for (const char* at = begin; at != end; ++at) {
        if (*at == '\n') return at + 1;
        if (*at == '\r') {
            if (at + 1 == end) return nullptr;
            return at[1] == '\n' ? at + 2 : at + 1;
        }
    }
    return nullptr;
}
