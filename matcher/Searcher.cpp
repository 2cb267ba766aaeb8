#include "Searcher.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Whole match plus groups 1..99.
constexpr uint32_t kOvectorPairs = 100;

// Bounds a runaway pattern (nested repeats on a long line): the search gives up.
constexpr uint32_t kMatchLimit = 10'000'000;

// In KiB: 1 GiB for the interpreter's backtracking frames on one subject.
constexpr uint32_t kHeapLimitKiB = 1024 * 1024;

// Each searcher's JIT stack starts small and may grow to a size that decides lines of a kilobyte
// or two even for patterns that backtrack on every byte. It is small because the JIT fills it
// ever more slowly where a pattern calls itself at one place without end, as
// "(?P<L1>(?P<L2>0|)|(?P>L2)(?P>L1))" does: 0.001 s for 64 KiB, 0.02 s for 256 KiB, 0.35 s for
// 1 MiB, 12 s for 8 MiB, on every line. The library's interpreter tells such a pattern at once.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 64 * 1024;
// A line that outgrows it is first given to the interpreter with these limits, which decide most
// such lines in a moment (lines of tens of kilobytes for patterns that backtrack on every byte)
// and tell the patterns that call themselves without end; where they do not suffice, they end
// the try soon. What the interpreter decides within them, it decides as with the searcher's own
// limits.
constexpr uint32_t kTryMatchLimit = 100'000;
constexpr uint32_t kTryHeapLimitKiB = 8 * 1024;
// Then the JIT searches the line again with a stack that may grow to this much per byte of the
// line, up to kLargeJitStackMax: plain (not runaway) patterns need far less per byte than this
// ("(?:a|b)+" 27 bytes, a recursion that takes a byte each time, ".((?2)(?R)|\1|$)()", under
// 500). So a short line never gets a large stack, and a long one only as its length asks.
constexpr PCRE2_SIZE kLargeJitStackPerByte = 1024;
// At most, which decides plain patterns on lines of tens of megabytes. The memory is reserved,
// taken only as the search needs it and given back afterwards; one such search runs at a time,
// so that threads never hold several of these at once.
constexpr PCRE2_SIZE kLargeJitStackMax = PCRE2_SIZE(1) << 30;
std::mutex largeJitStackInUse;

// An empty match never counts: the search goes on for a non-empty one.
constexpr uint32_t kSearchOptions = PCRE2_NOTEMPTY;

// A block holds lines of at most this many bytes in all (or one longer line alone): enough that
// the cost of a call vanishes on short lines, little enough that the stop flag is looked at often
// and that a repeat which runs on past line ends (say [^,]* where commas are rare) has little to
// run over.
constexpr size_t kBlockBytes = 64 * 1024;

// Every so many blocks are searched another way than the one that cost least when last measured.
constexpr uint32_t kTryTheOtherWayEvery = 32;

template <typename T>
T* Created(T* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

// The JIT's answer with a stack sized for `subject`, or PCRE2_ERROR_JIT_STACKLIMIT where that is no
// larger than a searcher's own.
int SearchWithLargeJitStack(const pcre2_code* code, std::string_view subject,
                            pcre2_match_data* matchData, pcre2_match_context* context) {
    const PCRE2_SIZE size = std::min(
        kLargeJitStackMax, std::max<PCRE2_SIZE>(subject.size(), 1) * kLargeJitStackPerByte);
    if (size <= kJitStackMax) return PCRE2_ERROR_JIT_STACKLIMIT;
    std::lock_guard<std::mutex> lock(largeJitStackInUse);
    std::unique_ptr<pcre2_jit_stack, JitStackFree> stack(
        pcre2_jit_stack_create(kJitStackStart, size, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> largeContext(
        pcre2_match_context_copy(context));
    if (!stack || !largeContext) return PCRE2_ERROR_JIT_STACKLIMIT;
    pcre2_jit_stack_assign(largeContext.get(), nullptr, stack.get());
    return pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                           kSearchOptions, matchData, largeContext.get());
}

SearchResult Outcome(int result) {
    // 0: a match that set more groups than the match data holds; the subject does match.
    if (result >= 0) return SearchResult::Match;
    return result == PCRE2_ERROR_NOMATCH ? SearchResult::NoMatch : SearchResult::GaveUp;
}

// Whether a search found a match or found none, rather than giving up.
bool Decided(int result) {
    return result >= 0 || result == PCRE2_ERROR_NOMATCH;
}

// Whether the interpreter stopped for one of its limits (or for want of memory), so that higher
// limits might let it decide.
bool ReachedALimit(int result) {
    return result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT ||
           result == PCRE2_ERROR_HEAPLIMIT || result == PCRE2_ERROR_NOMEMORY;
}

// Whether `next` starts one or two bytes after `line` ends, as when a line break stands between
// them. Only the addresses are looked at; SearchBlock reads the bytes once a search has brought
// them into the cache.
bool FollowsClosely(std::string_view line, std::string_view next) {
    const uintptr_t distance = reinterpret_cast<uintptr_t>(next.data()) -
                               reinterpret_cast<uintptr_t>(line.data() + line.size());
    return distance == 1 || distance == 2;
}

// Whether the one or two bytes between two lines that follow closely are all CR or LF: one line
// break, or two around an empty line that the run leaves out. Either way the search sees the
// lines' edges as it sees a subject's, and an empty line holds no match.
bool OnlyBreaksBetween(std::string_view line, std::string_view next) {
    for (const char* at = line.data() + line.size(); at != next.data(); ++at) {
        if (*at != '\n' && *at != '\r') return false;
    }
    return true;
}

// The end of the block of lines that starts at `first`: the lines that follow one another closely,
// as many as fit in kBlockBytes, and at least the first.
size_t BlockEnd(std::span<const std::string_view> lines, size_t first) {
    const char* begin = lines[first].data();
    size_t end = first + 1;
    while (end < lines.size() && FollowsClosely(lines[end - 1], lines[end]) &&
           static_cast<size_t>(lines[end].data() + lines[end].size() - begin) <= kBlockBytes) {
        ++end;
    }
    return end;
}

// Appends a line's result, unless it is NoMatch, which is left unsaid.
void Note(std::vector<LineResult>& decided, size_t index, SearchResult result) {
    if (result != SearchResult::NoMatch) decided.push_back({index, result});
}

}  // namespace

Searcher::Searcher() {
    // Everything a search needs is made here, once: a search itself allocates nothing.
    matchData_ = Created(pcre2_match_data_create(kOvectorPairs, nullptr));
    matchContext_ = Created(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(matchContext_, kMatchLimit);
    pcre2_set_heap_limit(matchContext_, kHeapLimitKiB);
    // No JIT stack (JIT unsupported, or no memory) just means the interpreter does the work.
    jitStack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jitStack_) pcre2_jit_stack_assign(matchContext_, nullptr, jitStack_);
    tryContext_ = Created(pcre2_match_context_copy(matchContext_));
    pcre2_set_match_limit(tryContext_, kTryMatchLimit);
    pcre2_set_heap_limit(tryContext_, kTryHeapLimitKiB);
}

Searcher::~Searcher() {
    pcre2_match_context_free(tryContext_);
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(matchContext_);
    pcre2_match_data_free(matchData_);
}

SearchResult Searcher::Search(const CompiledPattern& pattern, std::string_view subject) {
    const SearchResult result = SearchAlone(pattern, subject);
    // A subject that lacks a run of every alternative holds no match, wherever a search of it
    // gives up; so every way of searching it says the same (the required runs first never
    // search it at all).
    if (result == SearchResult::GaveUp && !pattern.Required().empty() &&
        !MayHoldAMatch(pattern.Required(), subject)) {
        return SearchResult::NoMatch;
    }
    return result;
}

SearchResult Searcher::SearchAlone(const CompiledPattern& pattern, std::string_view subject) {
    const pcre2_code* code = pattern.Code();
    const auto bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    if (!pattern.Jit()) {
        return Outcome(
            pcre2_match(code, bytes, subject.size(), 0, kSearchOptions, matchData_, matchContext_));
    }
    // The interpreter's frames go with match data of their own, so that a long line's memory is
    // given back at once.
    const auto interpret = [&](pcre2_match_context* context) {
        std::unique_ptr<pcre2_match_data, MatchDataFree> frames(
            pcre2_match_data_create(kOvectorPairs, nullptr));
        if (!frames) return PCRE2_ERROR_NOMEMORY;
        return pcre2_match(code, bytes, subject.size(), 0, kSearchOptions | PCRE2_NO_JIT,
                           frames.get(), context);
    };
    // The JIT's own entry skips the argument checks of pcre2_match, a large part of the cost of a
    // search on a short line.
    const auto jit = [&](const pcre2_code* compiled) {
        return pcre2_jit_match(compiled, bytes, subject.size(), 0, kSearchOptions, matchData_,
                               matchContext_);
    };
    const pcre2_code* jitCode = pattern.JitCode();
    int result = jit(jitCode);
    if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
        result = interpret(tryContext_);
        if (!ReachedALimit(result)) return Outcome(result);
        result = SearchWithLargeJitStack(jitCode, subject, matchData_, matchContext_);
    }
    // A search without the shortcuts must agree (CompiledPattern::CheckCode); one that does not
    // decide counts as one that does not agree.
    if (const pcre2_code* check = pattern.CheckCode(); check && Decided(result)) {
        int checked = jit(check);
        if (checked == PCRE2_ERROR_JIT_STACKLIMIT) {
            checked = SearchWithLargeJitStack(check, subject, matchData_, matchContext_);
        }
        if (!Decided(checked) || (checked >= 0) != (result >= 0)) {
            return Outcome(interpret(matchContext_));
        }
    }
    // The JIT never decides a line alone: when it gives up, the interpreter searches the line
    // again and its answer stands.
    if (!Decided(result)) result = interpret(matchContext_);
    return Outcome(result);
}

size_t Searcher::SearchLines(const CompiledPattern& pattern,
                             std::span<const std::string_view> lines, bool linesHoldNoBreaks,
                             std::vector<LineResult>& decided, const std::atomic<bool>& stop) {
    if (!linesHoldNoBreaks || !HasABlockWay(pattern)) {
        return SearchEach(pattern, lines, 0, lines.size(), decided, stop);
    }
    size_t line = 0;
    while (line < lines.size()) {
        const size_t end = BlockEnd(lines, line);
        size_t reached;
        if (end - line == 1) {
            reached = SearchEach(pattern, lines, line, end, decided, stop);
        } else {
            const size_t bytes = static_cast<size_t>(lines[end - 1].data() + lines[end - 1].size() -
                                                     lines[line].data());
            const BlockWay way = NextBlockWay(pattern, {lines[line].data(), bytes});
            const auto start = std::chrono::steady_clock::now();
            switch (way) {
                case kInOneCall:
                    reached = SearchBlock(pattern, lines, line, end, decided, stop);
                    break;
                case kRequiredRunsFirst:
                    reached = SearchWhereRequiredRunsAre(pattern, lines, line, end, decided, stop);
                    break;
                default:
                    reached = SearchEach(pattern, lines, line, end, decided, stop);
                    break;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (reached == end) NoteBlockCost(way, bytes, took.count());
        }
        if (reached != end) return reached;
        line = end;
    }
    return line;
}

bool Searcher::LooksForRequiredRuns(const CompiledPattern& pattern) {
    return !pattern.Required().empty() && pattern.PrefilterUse() != Prefilter::Never;
}

bool Searcher::HasABlockWay(const CompiledPattern& pattern) {
    return pattern.BlockCode() != nullptr || LooksForRequiredRuns(pattern);
}

Searcher::BlockWay Searcher::NextBlockWay(const CompiledPattern& pattern, std::string_view block) {
    if (costsOf_ != pattern.Serial()) {
        costsOf_ = pattern.Serial();
        costs_ = {};
        blocksChosen_ = 0;
        otherWaysTried_ = 0;
        finder_.reset();
    }
    const bool required = LooksForRequiredRuns(pattern);
    if (required && !finder_) finder_.emplace(pattern.Required(), block);
    if (required && pattern.PrefilterUse() == Prefilter::Always) return kRequiredRunsFirst;

    std::array<BlockWay, kBlockWays> ways{};
    size_t count = 0;
    if (pattern.BlockCode() != nullptr) ways[count++] = kInOneCall;
    if (required) ways[count++] = kRequiredRunsFirst;
    ways[count++] = kLineByLine;
    // Each way once first, the likely cheapest first.
    for (size_t i = 0; i < count; ++i) {
        if (!costs_[ways[i]].Known()) return ways[i];
    }
    BlockWay cheapest = ways[0];
    for (size_t i = 1; i < count; ++i) {
        if (costs_[ways[i]].Estimate() < costs_[cheapest].Estimate()) cheapest = ways[i];
    }
    if (++blocksChosen_ % kTryTheOtherWayEvery != 0) return cheapest;
    // Another way, each of the others in turn.
    BlockWay other = cheapest;
    while (other == cheapest) other = ways[otherWaysTried_++ % count];
    return other;
}

void Searcher::NoteBlockCost(BlockWay way, size_t bytes, double seconds) {
    costs_[way].Note(seconds / static_cast<double>(bytes));
}

size_t Searcher::SearchWhereRequiredRunsAre(const CompiledPattern& pattern,
                                            std::span<const std::string_view> lines, size_t first,
                                            size_t end, std::vector<LineResult>& decided,
                                            const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed)) return first;
    candidates_.clear();
    finder_->FindLines(lines, first, end, candidates_);
    // A line that lacks every required run holds no match: left unsaid, as NoMatch is.
    if (pattern.MatchesAreTheRuns()) {
        for (const size_t line : candidates_) decided.push_back({line, SearchResult::Match});
        return end;
    }
    for (const size_t line : candidates_) {
        if (stop.load(std::memory_order_relaxed)) return line;
        Note(decided, line, Search(pattern, lines[line]));
    }
    return end;
}

size_t Searcher::SearchEach(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                            size_t first, size_t end, std::vector<LineResult>& decided,
                            const std::atomic<bool>& stop) {
    for (size_t line = first; line < end; ++line) {
        if (stop.load(std::memory_order_relaxed)) return line;
        Note(decided, line, Search(pattern, lines[line]));
    }
    return end;
}

size_t Searcher::SearchBlock(const CompiledPattern& pattern,
                             std::span<const std::string_view> lines, size_t first, size_t end,
                             std::vector<LineResult>& decided, const std::atomic<bool>& stop) {
    const char* const begin = lines[first].data();
    const std::string_view block(
        begin, static_cast<size_t>(lines[end - 1].data() + lines[end - 1].size() - begin));
    const auto startOf = [&](size_t line) {
        return static_cast<size_t>(lines[line].data() - begin);
    };
    const auto endOf = [&](size_t line) { return startOf(line) + lines[line].size(); };
    // The lines up to `checked` are known to have only line breaks between them. The bytes
    // between are read once a search has run over them: read before, each would cost a trip to
    // memory.
    size_t checked = first;
    const auto onlyBreaksThrough = [&](size_t last) {
        for (; checked < last; ++checked) {
            if (!OnlyBreaksBetween(lines[checked], lines[checked + 1])) return false;
        }
        return true;
    };

    const pcre2_code* code = pattern.BlockCode();
    const auto bytes = reinterpret_cast<PCRE2_SPTR>(block.data());

    size_t line = first;  // the first line not yet decided
    while (line < end) {
        if (stop.load(std::memory_order_relaxed)) return line;
        // From the line's start: the byte before it is a line break, which ^ and \b take for the
        // start of a subject.
        const int result = pcre2_jit_match(code, bytes, block.size(), startOf(line), kSearchOptions,
                                           matchData_, matchContext_);
        if (result == PCRE2_ERROR_NOMATCH) {
            return onlyBreaksThrough(end - 1)
                       ? end
                       : SearchEach(pattern, lines, line, end, decided, stop);
        }
        // The block search gave up (a limit, the JIT stack): the lines left are searched alone,
        // and their answers stand.
        if (result < 0) return SearchEach(pattern, lines, line, end, decided, stop);

        const PCRE2_SIZE* match = pcre2_get_ovector_pointer(matchData_);
        const size_t matchStart = match[0];
        const size_t matchEnd = match[1];
        // The line the match starts in, or in whose line break it starts. The lines before it hold
        // no match: the search would have found it first.
        size_t matchLine = line;
        while (matchLine + 1 < end && startOf(matchLine + 1) <= matchStart) ++matchLine;
        // What the search says holds only where the bytes between these lines, and after the
        // match line, are line breaks. Otherwise these are no lines of one buffer.
        if (!onlyBreaksThrough(std::min(matchLine + 1, end - 1))) {
            return SearchEach(pattern, lines, line, end, decided, stop);
        }
        line = matchLine;
        if (matchEnd <= endOf(line)) {
            decided.push_back({line, SearchResult::Match});
            ++line;
            continue;
        }
        // The match runs on past the line's end. If it starts inside the line, the line alone
        // decides; if it starts in the line break, the line holds none, by the same argument.
        if (matchStart < endOf(line)) Note(decided, line, Search(pattern, lines[line]));
        ++line;
        // The lines that lie wholly inside the match are searched alone as well, so that bytes
        // a far-reaching match ran over are not run over again from each of these lines. The
        // block search goes on from the line the match ends in.
        size_t resume = line;
        while (resume + 1 < end && startOf(resume + 1) <= matchEnd) ++resume;
        line = SearchEach(pattern, lines, line, resume, decided, stop);
        if (line != resume) return line;
    }
    return end;
}
