#include "RequiredRuns.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "PatternTokens.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REQUIRED_RUNS_SSE2 1
#endif

namespace {

// Where pcre2_maketables puts its tables of lower cases and of flipped cases: the first two of
// its four (pcre2_maketables.c; a test checks every byte's cases against the library's search).
constexpr size_t kLowerCases = 0;
constexpr size_t kFlippedCases = 256;

// From so many runs on, one pass over a block looks for all of them by a pair of bytes of each,
// rather than a pass for each run: a pass for each costs as many times one, the one pass about as
// much as seven of them. One core, the bench's real text, our open, medians of 5 alternated, a
// pass for each against one pass: 3 runs (`(?i)error|warn|fatal`) 306 against 373 ms, 5 words
// 433 against 487, 10 words 728 against 589. To repeat: bench/run.py --against a build with
// another figure here.
constexpr size_t kOnePassFrom = 8;

// The byte that a Byte token stands for, where it is read plainly: itself, an escaped
// punctuation byte, a named control ("\n") or a hexadecimal escape. Nothing for the other
// escapes (octal, "\c", "\o{}"), which end a run instead: fewer runs, never a wrong one.
std::optional<uint8_t> ByteOf(std::string_view text) {
    if (text.size() == 1) return static_cast<uint8_t>(text[0]);
    if (text.size() < 2 || text[0] != '\\') return std::nullopt;
    const char escaped = text[1];
    if (text.size() == 2) {
        switch (escaped) {
            case 'a':
                return 7;
            case 'e':
                return 27;
            case 'f':
                return 12;
            case 'n':
                return 10;
            case 'r':
                return 13;
            case 't':
                return 9;
            default:
                break;
        }
        const bool letterOrDigit = (escaped >= 'a' && escaped <= 'z') ||
                                   (escaped >= 'A' && escaped <= 'Z') ||
                                   (escaped >= '0' && escaped <= '9');
        if (letterOrDigit) return std::nullopt;
        return static_cast<uint8_t>(escaped);
    }
    if (escaped != 'x') return std::nullopt;
    std::string_view digits = text.substr(2);
    if (digits.starts_with('{') && digits.ends_with('}'))
        digits = digits.substr(1, digits.size() - 2);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (const char digit : digits) {
        unsigned nibble;
        if (digit >= '0' && digit <= '9') {
            nibble = digit - '0';
        } else if (digit >= 'a' && digit <= 'f') {
            nibble = digit - 'a' + 10;
        } else if (digit >= 'A' && digit <= 'F') {
            nibble = digit - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + nibble;
    }
    return static_cast<uint8_t>(value);
}

// The bytes that may stand for `byte`: itself, or caseless every byte with the same lower case
// and those that flip to it or from it. More than the library takes does no harm here.
PlaceBytes PlaceFor(uint8_t byte, bool caseless, const uint8_t* tables) {
    if (!caseless) return {byte};
    const uint8_t* lower = tables + kLowerCases;
    const uint8_t* flipped = tables + kFlippedCases;
    PlaceBytes place;
    for (unsigned other = 0; other < 256; ++other) {
        if (other == byte || lower[other] == lower[byte] || flipped[byte] == other ||
            flipped[other] == byte) {
            place.push_back(static_cast<uint8_t>(other));
        }
    }
    return place;
}

// Applies an option setting's letters ("i", "-i", "^", "^i", "s-i") to caseless.
bool CaselessAfter(std::string_view options, bool caseless) {
    bool setting = true;
    for (const char letter : options) {
        if (letter == '^') caseless = false;
        if (letter == '-') setting = false;
        if (letter == 'i') caseless = setting;
    }
    return caseless;
}

// Whether the pattern holds what this reading does not follow anywhere in it.
bool Unfollowed(const PatternToken& token) {
    switch (token.kind) {
        case TokenKind::Verb:
        case TokenKind::Malformed:
            return true;
        // "(*UCP)" makes caseless matching Unicode's; the others (limits, line ends, "(*NO_JIT)")
        // leave a byte's cases alone.
        case TokenKind::Setting:
            return token.text == "(*UCP)" || token.text == "(*UTF)";
        case TokenKind::OptionSetting:
            return token.options.find('x') != std::string_view::npos;
        case TokenKind::GroupOpening:
            return token.group == GroupKind::Options &&
                   token.options.find('x') != std::string_view::npos;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::vector<RequiredRun>> RequiredRuns(std::string_view pattern,
                                                   const uint8_t* tables) {
    const std::vector<PatternToken> tokens = TokenizePattern(pattern);
    if (std::ranges::any_of(tokens, Unfollowed)) return {};

    std::vector<std::vector<RequiredRun>> alternatives(1);
    RequiredRun run;
    const auto endRun = [&] {
        if (!run.empty()) alternatives.back().push_back(std::move(run));
        run.clear();
    };
    bool caseless = false;
    int depth = 0;
    // What the last item at the top level was, for the repeat that may follow it.
    enum class Last { Byte, RepeatedByte, Other } last = Last::Other;
    for (const PatternToken& token : tokens) {
        if (token.kind == TokenKind::Dropped) continue;  // a repeat after it is the item's before
        if (depth > 0) {
            if (token.kind == TokenKind::GroupOpening) ++depth;
            if (token.kind == TokenKind::GroupClosing) --depth;
            continue;
        }
        switch (token.kind) {
            case TokenKind::Byte:
                if (const std::optional<uint8_t> byte = ByteOf(token.text)) {
                    run.push_back(PlaceFor(*byte, caseless, tables));
                    last = Last::Byte;
                    continue;
                }
                break;
            case TokenKind::Repeat:
                if (last == Last::RepeatedByte) return {};  // a repeat of a repeat: not followed
                if (last == Last::Byte) {
                    // The byte may be left out: the run ends before it. Taken several times: the
                    // run ends with its first, and its last starts the next one.
                    PlaceBytes repeated = std::move(run.back());
                    run.pop_back();
                    if (token.least > 0) run.push_back(repeated);
                    if (token.least == 1 && token.most == 1) {
                        last = Last::RepeatedByte;
                        continue;
                    }
                    endRun();
                    if (token.least > 0) run.push_back(std::move(repeated));
                    last = Last::RepeatedByte;
                    continue;
                }
                break;
            case TokenKind::Alternation:
                endRun();
                alternatives.emplace_back();
                last = Last::Other;
                continue;
            case TokenKind::OptionSetting:
                // Lasts to the end of the pattern, into the alternatives after it.
                caseless = CaselessAfter(token.options, caseless);
                break;
            case TokenKind::GroupOpening:
                ++depth;
                break;
            case TokenKind::GroupClosing:
                return {};  // closes no group: does not compile
            default:
                break;
        }
        endRun();
        last = Last::Other;
    }
    endRun();
    if (depth > 0) return {};  // a group left open: does not compile
    if (std::ranges::any_of(alternatives, [](const auto& runs) { return runs.empty(); })) return {};
    return alternatives;
}

bool IsAlternationOfRuns(std::string_view pattern) {
    bool runStarted = false;  // in the alternative that is read
    for (const PatternToken& token : TokenizePattern(pattern)) {
        switch (token.kind) {
            case TokenKind::Byte:
                if (!ByteOf(token.text)) return false;
                runStarted = true;
                break;
            case TokenKind::Dropped:
                break;
            case TokenKind::OptionSetting:
                // Before the run only, where it changes the cases of all of it; and never one
                // that makes white space no byte.
                if (runStarted || Unfollowed(token)) return false;
                break;
            case TokenKind::Alternation:
                if (!runStarted) return false;
                runStarted = false;
                break;
            default:
                return false;
        }
    }
    return runStarted;
}

bool MayHoldAMatch(const std::vector<std::vector<RequiredRun>>& alternatives,
                   std::string_view subject) {
    const auto standsAt = [&](const RequiredRun& run, size_t start) {
        for (size_t at = 0; at < run.size(); ++at) {
            if (!std::ranges::binary_search(run[at], static_cast<uint8_t>(subject[start + at]))) {
                return false;
            }
        }
        return true;
    };
    const auto holds = [&](const RequiredRun& run) {
        for (size_t start = 0; start + run.size() <= subject.size(); ++start) {
            if (standsAt(run, start)) return true;
        }
        return false;
    };
    return std::ranges::any_of(alternatives,
                               [&](const auto& runs) { return std::ranges::all_of(runs, holds); });
}

RequiredRunFinder::RequiredRunFinder(const std::vector<std::vector<RequiredRun>>& alternatives,
                                     std::string_view sample) {
    std::array<size_t, 256> counts{};
    for (const char byte : sample) ++counts[static_cast<uint8_t>(byte)];
    const auto countOf = [&](const PlaceBytes& place) {
        size_t count = 0;
        for (const uint8_t byte : place) count += counts[byte];
        return count;
    };
    // How often the sample holds a run, roughly: its rarest place's count, made smaller by the
    // share of the next rarest, as if the bytes stood apart from each other.
    const auto estimate = [&](const RequiredRun& run) {
        std::vector<double> placeCounts;
        for (const PlaceBytes& place : run)
            placeCounts.push_back(static_cast<double>(countOf(place)));
        std::ranges::sort(placeCounts);
        if (placeCounts.size() == 1) return placeCounts[0];
        return placeCounts[0] * (placeCounts[1] + 1) / static_cast<double>(sample.size() + 1);
    };
    std::vector<const RequiredRun*> chosen;
    for (const std::vector<RequiredRun>& runs : alternatives) {
        const RequiredRun* rarest = &runs.front();
        for (const RequiredRun& run : runs) {
            const double here = estimate(run);
            const double best = estimate(*rarest);
            if (here < best || (here == best && run.size() > rarest->size())) rarest = &run;
        }
        // Alternatives that share their rarest run ("ab|abc") need it looked for once.
        if (std::ranges::find_if(chosen, [&](const RequiredRun* run) { return *run == *rarest; }) ==
            chosen.end()) {
            chosen.push_back(rarest);
        }
    }
    for (const RequiredRun* run : chosen) needles_.push_back(NeedleFor(*run, counts));
    if (needles_.size() < kOnePassFrom ||
        std::ranges::any_of(chosen, [](const RequiredRun* run) { return run->size() < 2; })) {
        return;
    }
    // Each run by the pair of its places side by side that the sample holds least often.
    std::vector<uint32_t> pairCounts(1 << 16);
    for (size_t at = 0; at + 1 < sample.size(); ++at) {
        ++pairCounts[static_cast<uint8_t>(sample[at]) | static_cast<uint8_t>(sample[at + 1]) << 8];
    }
    const auto countOfPair = [&](const PlaceBytes& one, const PlaceBytes& two) {
        uint64_t count = 0;
        for (const uint8_t a : one) {
            for (const uint8_t b : two) count += pairCounts[a | b << 8];
        }
        return count;
    };
    pairs_.assign((1 << 16) / 64, 0);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const RequiredRun& run = *chosen[i];
        size_t rarest = 0;
        for (size_t at = 1; at + 1 < run.size(); ++at) {
            if (countOfPair(run[at], run[at + 1]) < countOfPair(run[rarest], run[rarest + 1])) {
                rarest = at;
            }
        }
        needles_[i].pair = rarest;
        for (const uint8_t a : run[rarest]) {
            for (const uint8_t b : run[rarest + 1]) {
                const unsigned pair = a | b << 8;
                pairs_[pair / 64] |= uint64_t{1} << (pair % 64);
            }
        }
    }
}

RequiredRunFinder::Needle RequiredRunFinder::NeedleFor(const RequiredRun& run,
                                                       const std::array<size_t, 256>& counts) {
    Needle needle;
    std::vector<std::pair<size_t, size_t>> byCount;  // (count, place)
    for (size_t at = 0; at < run.size(); ++at) {
        std::array<bool, 256> may{};
        size_t count = 0;
        for (const uint8_t byte : run[at]) {
            may[byte] = true;
            count += counts[byte];
        }
        needle.places.push_back(may);
        // A place of many bytes is a poor one to look for first, whatever the sample says.
        byCount.emplace_back(run[at].size() > 2 ? SIZE_MAX : count, at);
    }
    std::ranges::sort(byCount);
    needle.first = byCount[0].second;
    needle.second = byCount.size() > 1 ? byCount[1].second : needle.first;
    const auto twoBytes = [&](size_t at, std::array<uint8_t, 2>& bytes) {
        const PlaceBytes& place = run[at];
        if (place.size() > 2) return false;
        bytes = {place.front(), place.back()};
        return true;
    };
    needle.pairOfTwo =
        twoBytes(needle.first, needle.firstBytes) && twoBytes(needle.second, needle.secondBytes);
    return needle;
}

namespace {

// The lines of a block as a search for runs goes through its bytes from the start.
class BlockLines {
  public:
    BlockLines(std::span<const std::string_view> lines, size_t first, size_t end,
               std::vector<size_t>& found)
        : lines_(lines), notFound_(first), end_(end), found_(found) {
        begin_ = lines[first].data();
        size = static_cast<size_t>(lines[end - 1].data() + lines[end - 1].size() - begin_);
        bytes = reinterpret_cast<const uint8_t*>(begin_);
    }

    // Where a run of `length` bytes found at `start` lies inside one line that is not noted yet:
    // notes the line, and gives where the next line starts, for the search to go on from there.
    // 0 where the run starts in the bytes between two lines, runs over a line's end or lies in a
    // line noted before. So the lines are noted in order, each once.
    size_t Hit(size_t start, size_t length) {
        const char* const place = begin_ + start;
        if (place < lines_[notFound_].data()) return 0;
        const auto after =
            std::upper_bound(lines_.begin() + static_cast<ptrdiff_t>(notFound_),
                             lines_.begin() + static_cast<ptrdiff_t>(end_), place,
                             [](const char* p, std::string_view l) { return p < l.data(); });
        const size_t line = static_cast<size_t>(after - lines_.begin()) - 1;
        if (place + length > lines_[line].data() + lines_[line].size()) return 0;
        found_.push_back(line);
        notFound_ = line + 1;
        return notFound_ < end_ ? static_cast<size_t>(lines_[notFound_].data() - begin_) : size;
    }

    const uint8_t* bytes;
    size_t size;

  private:
    std::span<const std::string_view> lines_;
    const char* begin_;
    // The first line after the last one noted; the lines before it are done with.
    size_t notFound_;
    size_t end_;
    std::vector<size_t>& found_;
};

}  // namespace

bool RequiredRunFinder::StandsAt(const Needle& needle, const uint8_t* bytes, size_t start) {
    for (size_t at = 0; at < needle.places.size(); ++at) {
        if (!needle.places[at][bytes[start + at]]) return false;
    }
    return true;
}

void RequiredRunFinder::FindLines(std::span<const std::string_view> lines, size_t first, size_t end,
                                  std::vector<size_t>& found) const {
    if (first >= end) return;
    if (!pairs_.empty()) return FindLinesInOnePass(lines, first, end, found);
    const size_t before = found.size();
    for (const Needle& needle : needles_) FindLinesOf(needle, lines, first, end, found);
    if (needles_.size() > 1) {
        const auto from = found.begin() + static_cast<ptrdiff_t>(before);
        std::sort(from, found.end());
        found.erase(std::unique(from, found.end()), found.end());
    }
}

void RequiredRunFinder::FindLinesInOnePass(std::span<const std::string_view> lines, size_t first,
                                           size_t end, std::vector<size_t>& found) const {
    BlockLines block(lines, first, end, found);
    const uint8_t* const bytes = block.bytes;
    size_t at = 0;  // where the pair of bytes looked at starts
    while (at + 1 < block.size) {
        const unsigned pair = bytes[at] | unsigned{bytes[at + 1]} << 8;
        if ((pairs_[pair / 64] >> (pair % 64) & 1) == 0) {
            ++at;
            continue;
        }
        size_t resume = 0;
        for (const Needle& needle : needles_) {
            if (at < needle.pair || at - needle.pair + needle.places.size() > block.size) continue;
            const size_t start = at - needle.pair;
            if (StandsAt(needle, bytes, start)) {
                resume = block.Hit(start, needle.places.size());
                if (resume != 0) break;
            }
        }
        at = resume != 0 ? resume : at + 1;
    }
}

void RequiredRunFinder::FindLinesOf(const Needle& needle, std::span<const std::string_view> lines,
                                    size_t first, size_t end, std::vector<size_t>& found) const {
    BlockLines block(lines, first, end, found);
    const size_t size = block.size;
    const uint8_t* const bytes = block.bytes;
    const size_t length = needle.places.size();
    if (size < length) return;
    const size_t lastStart = size - length;
    const auto lineAt = [&](size_t start) -> size_t {
        return StandsAt(needle, bytes, start) ? block.Hit(start, length) : 0;
    };

    size_t at = 0;  // the next start to look at
    // A place of one byte is found by memchr, the library's own vector search, faster here than
    // the compare of two places below (one core, the bench's real text, our open, medians of 5
    // alternated: `ERROR` 140 against 178 ms, `id=0000` 125 against 145, `\w+@\w+\.com` 206
    // against 226); a place of two (a letter's cases) by the compare: 307 against 689 ms for
    // `(?i)error|warn|fatal` byte by byte.
    const bool oneByteFirst = needle.firstBytes[0] == needle.firstBytes[1] && needle.pairOfTwo;
#ifdef REQUIRED_RUNS_SSE2
    if (needle.pairOfTwo && !oneByteFirst) {
        // Sixteen starts at a time: where both places hold one of their bytes.
        const size_t reach = std::max(needle.first, needle.second) + 16;
        const auto same = [](__m128i bytesHere, const std::array<uint8_t, 2>& wanted) {
            return _mm_or_si128(
                _mm_cmpeq_epi8(bytesHere, _mm_set1_epi8(static_cast<char>(wanted[0]))),
                _mm_cmpeq_epi8(bytesHere, _mm_set1_epi8(static_cast<char>(wanted[1]))));
        };
        while (at + reach <= size) {
            const auto load = [&](size_t place) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + place));
            };
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(same(load(needle.first), needle.firstBytes),
                                                same(load(needle.second), needle.secondBytes))));
            size_t next = at + 16;
            while (mask != 0) {
                const size_t start = at + static_cast<size_t>(std::countr_zero(mask));
                if (start > lastStart) break;
                if (const size_t resume = lineAt(start)) {
                    next = resume;
                    break;
                }
                mask &= mask - 1;
            }
            at = next;
        }
    }
#endif
    while (at <= lastStart) {
        if (oneByteFirst) {
            const void* next =
                std::memchr(bytes + at + needle.first, needle.firstBytes[0], lastStart - at + 1);
            if (next == nullptr) return;
            at = static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) - needle.first;
        }
        if (needle.places[needle.first][bytes[at + needle.first]]) {
            if (const size_t resume = lineAt(at)) {
                at = resume;
                continue;
            }
        }
        ++at;
    }
}
