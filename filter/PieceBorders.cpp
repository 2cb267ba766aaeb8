#include "PieceBorders.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "LineBreaks.h"
#include "LineIndex.h"

namespace {

// Which bytes of the 64 at `at` are LF and which CR (bit i for at[i]), read in blocks as wide as
// those of the scanner passed.
struct Breaks64 {
    uint64_t lf;
    uint64_t cr;
};

template <class AnyBreaks>
Breaks64 BreaksAt(const char* at, AnyBreaks) {
    Breaks64 found{0, 0};
    for (int i = 0; i < 64; ++i) {
        found.lf |= uint64_t{at[i] == '\n'} << i;
        found.cr |= uint64_t{at[i] == '\r'} << i;
    }
    return found;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline Breaks64 BreaksAt(const char* at, linebreaks::BreaksIn16) {
    Breaks64 found{0, 0};
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
        const auto lf =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        const auto cr =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        found.lf |= uint64_t{lf} << (16 * block);
        found.cr |= uint64_t{cr} << (16 * block);
    }
    return found;
}
#endif

#if defined(LINE_BREAKS_AVX2)
[[gnu::target("avx2")]] inline uint32_t BytesIn32(__m256i bytes, char byte) {
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte))));
}

[[gnu::target("avx2")]] inline Breaks64 BreaksAt(const char* at, linebreaks::BreaksIn32) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    return {BytesIn32(low, '\n') | uint64_t{BytesIn32(high, '\n')} << 32,
            BytesIn32(low, '\r') | uint64_t{BytesIn32(high, '\r')} << 32};
}
#endif

// The lines of a piece cut straight into the two forms the load needs: views, which the search
// reads, and the starts of the lines after the first as the index keeps them
// (LineIndex::StartsAfterFirst), written side by side in one pass.
class OwnLineWriter {
  public:
    OwnLineWriter(const char* firstStart, LineViews& views, std::vector<uint32_t>& following)
        : firstStart_(firstStart), views_(views), following_(following) {}

    // Room for `more` lines past those written, so that a block of them may be written before it
    // is known how many there are.
    void MakeRoom(size_t more) {
        if (views_.size() < count_ + more || following_.size() < count_ + more) Grow(more);
    }
    // The line [start, end), which a break of `breakBytes` ends. MakeRoom must have made room.
    void Write(const char* start, const char* end, size_t breakBytes) {
        views_[count_] = std::string_view(start, static_cast<size_t>(end - start));
        following_[count_] = StartOf(end + breakBytes, breakBytes == 2);
        ++count_;
    }
    // The next line's start, `next`, as the index keeps it.
    uint32_t StartOf(const char* next, bool afterCrLf) const {
        return static_cast<uint32_t>(next - firstStart_) | (afterCrLf ? LineIndex::kAfterCrLf : 0);
    }
    // The slots after the lines written, which MakeRoom made, for a block's lines to be written
    // into before they are counted (Counted).
    std::string_view* ViewSlots() { return views_.data() + count_; }
    uint32_t* StartSlots() { return following_.data() + count_; }
    void Counted(size_t more) { count_ += more; }
    // Cuts the lists to the lines written; the start after the last line is no line's start.
    void Finish() {
        views_.resize(count_);
        following_.resize(count_ == 0 ? 0 : count_ - 1);
    }

  private:
    const char* firstStart_;
    LineViews& views_;
    std::vector<uint32_t>& following_;
    size_t count_ = 0;

    // The lists keep their size from the piece before (Finish): growing them fills in every slot
    // they grow by, so they grow by little more than needed.
    [[gnu::noinline]] void Grow(size_t more) {
        const size_t room = count_ + more + count_ / 8;
        if (views_.size() < room) views_.resize(room);
        if (following_.size() < room) following_.resize(room);
    }
};

// How many lines of a block of 64 bytes that holds any are written before it is known whether
// more follow. The bench's real text has lines of 39 bytes on average and its log 150: against 4,
// 2 took the open of the real text with `ERROR` on one core from 108 to 103 ms and of the log with
// `e` from 101 to 98 (5 runs each in turns); 1 was no faster. To repeat: time a build with another
// number beside this one (bench/run.py build-bench --against OTHER_BUILD --tables one).
constexpr int kLinesWrittenAhead = 2;

// Cuts the lines that end in [lineStart, end) into `out`, as CutEndedLines does with `final`
// false, and returns where the first line that has not ended starts. Most blocks of 64 bytes of a
// text hold no CR: their lines end at each LF, and are written without a branch per line. Always
// inlined, so that it takes on the instruction set of the function it is inlined into.
template <class Breaks>
[[gnu::always_inline]] inline const char* CutOwnLinesBy(const char* lineStart, const char* end,
                                                        OwnLineWriter& out) {
    const char* at = lineStart;
    // Ends the line at `at`, which holds CR or LF, as the line rule does; returns where the next
    // line starts, or null where a CR at the piece's end must wait for the byte after it.
    auto endLine = [&](const char* at) -> const char* {
        if (*at == '\r' && at + 1 == end) return nullptr;
        const size_t breakBytes = *at == '\r' && at[1] == '\n' ? 2 : 1;
        out.Write(lineStart, at, breakBytes);
        lineStart = at + breakBytes;
        return lineStart;
    };
    while (end - at >= 64) {
        out.MakeRoom(64);
        const Breaks64 found = BreaksAt(at, Breaks());
        // A CR LF that crossed into this block ended its line already.
        const uint64_t keep = lineStart > at ? ~uint64_t{1} : ~uint64_t{0};
        if (found.cr == 0) {
            uint64_t lf = found.lf & keep;
            // Long lines leave most blocks without a line end.
            if (lf == 0) {
                at += 64;
                continue;
            }
            const int lines = std::popcount(lf);
            // The slots past the block's lines take empty lines at the block's end, which the
            // next lines written overwrite.
            std::string_view* views = out.ViewSlots();
            uint32_t* starts = out.StartSlots();
            const char* start = lineStart;
            const auto put = [&](int slot) {
                const int lineEnd = std::countr_zero(lf);
                const char* next = at + std::min(lineEnd + 1, 64);
                views[slot] = std::string_view(start, static_cast<size_t>(at + lineEnd - start));
                starts[slot] = out.StartOf(next, false);
                start = next;
                lf &= lf - 1;
            };
            for (int slot = 0; slot < kLinesWrittenAhead; ++slot) put(slot);
            for (int slot = kLinesWrittenAhead; slot < lines; ++slot) put(slot);
            out.Counted(static_cast<size_t>(lines));
            lineStart = at + 64 - std::countl_zero(found.lf & keep);
        } else {
            uint64_t breaks = (found.lf | found.cr) & keep;
            while (breaks != 0) {
                const char* next = endLine(at + std::countr_zero(breaks));
                if (next == nullptr) return lineStart;
                if (next >= at + 64) break;  // a CR LF pair crossed into the next block
                breaks &= ~uint64_t{0} << (next - at);
            }
        }
        at += 64;
    }
    out.MakeRoom(64);
    for (at = std::max(at, lineStart); at != end; ++at) {
        if (*at != '\r' && *at != '\n') continue;
        const char* next = endLine(at);
        if (next == nullptr) return lineStart;
        at = next - 1;
    }
    return lineStart;
}

const char* CutOwnLines(const char* lineStart, const char* end, OwnLineWriter& out) {
    return linebreaks::SkimWithWidest([&](auto breaks) __attribute__((always_inline)) {
        return CutOwnLinesBy<decltype(breaks)>(lineStart, end, out);
    });
}

}  // namespace

PieceEdges CutPiece(const char* begin, const char* end, const char* inText, bool first,
                    LineViews& lines, std::vector<uint32_t>& following) {
    const auto toText = [begin, inText](const char* at) { return inText + (at - begin); };
    PieceEdges edges;
    edges.endsWithCr = begin != end && end[-1] == '\r';
    // The text's first byte starts a line; elsewhere the bytes before the piece would tell, so
    // its lines start after its first line break.
    const char* firstLineStart = first ? begin : FirstLineStart(begin, end);
    OwnLineWriter out(firstLineStart, lines, following);
    if (!firstLineStart) {
        out.Finish();
        return edges;
    }
    if (!first) {
        const char* lineBreak = firstLineStart - 1;
        if (*lineBreak == '\n' && lineBreak > begin && lineBreak[-1] == '\r') --lineBreak;
        edges.firstBreak = toText(lineBreak);
    }
    const char* tail = CutOwnLines(firstLineStart, end, out);
    out.Finish();
    edges.firstLineStart = toText(firstLineStart);
    edges.tail = toText(tail);
    return edges;
}

bool PieceBorders::Take(const PieceEdges& piece, std::vector<std::string_view>& across) {
    if (!piece.firstLineStart) {
        crSinceUnended_ = crSinceUnended_ || piece.endsWithCr;
        return false;
    }
    // All of them end before the piece's first line start, a CR there included.
    if (piece.firstBreak && !crSinceUnended_) {
        across.emplace_back(unended_, static_cast<size_t>(piece.firstBreak - unended_));
    } else {
        CutEndedLines(unended_, piece.firstLineStart, true,
                      [&across](std::string_view line) { across.push_back(line); });
    }
    unended_ = piece.tail;
    crSinceUnended_ = piece.endsWithCr;
    return true;
}
