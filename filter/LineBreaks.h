#pragma once

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Cuts `text` into lines and calls `onLine(std::string_view line)` for each, in order.
// CR LF, a lone CR and a lone LF each end one line; a line end at the very end of the text
// starts no further line; every other byte, NUL included, belongs to its line.
template <class OnLine>
void SplitLines(std::string_view text, OnLine&& onLine) {
    const char* const end = text.data() + text.size();
    const char* lineStart = text.data();
    // Ends the line at `at`, which holds CR or LF, and returns where the next line starts.
    auto endLine = [&](const char* at) {
        onLine(std::string_view(lineStart, static_cast<size_t>(at - lineStart)));
        if (*at == '\r' && at + 1 != end && at[1] == '\n') ++at;
        lineStart = at + 1;
        return lineStart;
    };

    const char* at = text.data();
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
            const char* lineEnd = at + __builtin_ctz(mask);
            const char* next = endLine(lineEnd);
            if (next >= blockEnd) break;  // a CR LF pair crossed into the next block
            mask &= ~0u << (next - at);   // drop the ends before the next line
        }
        at = lineStart > blockEnd ? lineStart : blockEnd;
    }
#endif
    for (; at != end; ++at) {
        if (*at == '\r' || *at == '\n') at = endLine(at) - 1;
    }
    if (lineStart != end) onLine(std::string_view(lineStart, static_cast<size_t>(end - lineStart)));
}
