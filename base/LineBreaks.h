#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LINE_BREAKS_AVX2 1
#endif

// The line-cutting rule: CR LF, a lone CR and a lone LF each end one line; every other byte,
// NUL included, belongs to its line.

namespace linebreaks {

// Line ends are rare, so most of a text is skimmed a block at a time: a scanner tells which
// bytes of the block at `at` are CR or LF (bit i for at[i]).
struct NoBlocks {
    static constexpr ptrdiff_t kWidth = 0;
};

#if defined(__SSE2__)
struct BreaksIn16 {
    static constexpr ptrdiff_t kWidth = 16;
    unsigned operator()(const char* at) const {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
    }
};
using DefaultBreaks = BreaksIn16;
#else
using DefaultBreaks = NoBlocks;
#endif

#if defined(LINE_BREAKS_AVX2)
// Twice as wide, on processors that have AVX2 (the program is built for those that may not):
// it cuts a log into lines in about 40% less time.
struct BreaksIn32 {
    static constexpr ptrdiff_t kWidth = 32;
    [[gnu::target("avx2")]] unsigned operator()(const char* at) const {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r')),
                            _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')))));
    }
};

// Whether this processor has AVX2: asked once, as the answer holds for the whole run.
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// CutEndedLines (below) with the scanner `Breaks`. Always inlined, so that it takes on the
// instruction set of the function it is inlined into.
template <class Breaks, class OnLine>
[[gnu::always_inline]] inline const char* CutEndedLinesBy(const char* begin, const char* end,
                                                          bool final, OnLine& onLine) {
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
    if constexpr (Breaks::kWidth > 0) {
        while (end - at >= Breaks::kWidth) {
            unsigned mask = Breaks()(at);
            const char* blockEnd = at + Breaks::kWidth;
            while (mask != 0) {
                const char* next = endLine(at + __builtin_ctz(mask));
                if (next == nullptr) return lineStart;
                if (next >= blockEnd) break;  // a CR LF pair crossed into the next block
                mask &= ~0u << (next - at);   // drop the ends before the next line
            }
            at = lineStart > blockEnd ? lineStart : blockEnd;
        }
    }
    for (; at != end; ++at) {
        if (*at != '\r' && *at != '\n') continue;
        const char* next = endLine(at);
        if (next == nullptr) return lineStart;
        at = next - 1;
    }
    return lineStart;
}

// The first CR or LF of [at, end), or `end` when there is none, found with the scanner `Breaks`.
template <class Breaks>
[[gnu::always_inline]] inline const char* FirstBreakBy(const char* at, const char* end) {
    if constexpr (Breaks::kWidth > 0) {
        for (; end - at >= Breaks::kWidth; at += Breaks::kWidth) {
            if (const unsigned mask = Breaks()(at); mask != 0) return at + __builtin_ctz(mask);
        }
    }
    while (at != end && *at != '\r' && *at != '\n') ++at;
    return at;
}

#if defined(LINE_BREAKS_AVX2)
// Calls `skim(BreaksIn32())` inside a function built for AVX2, so that an always inlined `skim`
// takes on AVX2 and the scanner is inlined into it.
template <class Skim>
[[gnu::target("avx2")]] auto SkimIn32(const Skim& skim) {
    return skim(BreaksIn32());
}
#endif

// The one place that picks the scanner: calls `skim(breaks)` with the widest scanner this
// processor has. `skim` must be always inlined (see SkimIn32).
template <class Skim>
[[gnu::always_inline]] inline auto SkimWithWidest(const Skim& skim) {
#if defined(LINE_BREAKS_AVX2)
    if (HasAvx2()) return SkimIn32(skim);
#endif
    return skim(DefaultBreaks());
}

}  // namespace linebreaks

// Calls `onLine(std::string_view line)` for each line of [begin, end) whose end is certain and
// returns where the first line that has not ended starts. Unless `final`, more bytes may follow
// `end`, so a CR as the last byte waits to see whether an LF comes next.
template <class OnLine>
const char* CutEndedLines(const char* begin, const char* end, bool final, OnLine&& onLine) {
    return linebreaks::SkimWithWidest([&](auto breaks) __attribute__((always_inline)) {
        return linebreaks::CutEndedLinesBy<decltype(breaks)>(begin, end, final, onLine);
    });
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
// end, or only a CR as its last byte, which may be the first half of a CR LF. A piece of a file
// of long lines may hold no line end at all, so it is skimmed as in cutting.
inline const char* FirstLineStart(const char* begin, const char* end) {
    const char* at = linebreaks::SkimWithWidest([&](auto breaks) __attribute__((always_inline)) {
        return linebreaks::FirstBreakBy<decltype(breaks)>(begin, end);
    });
    if (at == end) return nullptr;
    if (*at == '\n') return at + 1;
    if (at + 1 == end) return nullptr;
    return at[1] == '\n' ? at + 2 : at + 1;
}
