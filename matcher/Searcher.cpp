#include "Searcher.h"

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

// Each searcher's JIT stack starts small and grows on demand up to a size that decides lines of
// a few hundred kilobytes even for patterns that backtrack on every byte.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 8 << 20;
// A line that outgrows it is searched again with a stack that may grow to this size, which decides
// plain (not runaway) patterns on lines of tens of megabytes. The memory is reserved, taken only
// as the search needs it and given back afterwards; one such search runs at a time, so that
// threads never hold several of these at once.
constexpr PCRE2_SIZE kLargeJitStackMax = PCRE2_SIZE(1) << 30;
std::mutex largeJitStackInUse;

// An empty match never counts: the search goes on for a non-empty one.
constexpr uint32_t kSearchOptions = PCRE2_NOTEMPTY;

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

int SearchWithLargeJitStack(const pcre2_code* code, std::string_view subject,
                            pcre2_match_data* matchData, pcre2_match_context* context) {
    std::lock_guard<std::mutex> lock(largeJitStackInUse);
    std::unique_ptr<pcre2_jit_stack, JitStackFree> stack(
        pcre2_jit_stack_create(kJitStackStart, kLargeJitStackMax, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> largeContext(
        pcre2_match_context_copy(context));
    if (!stack || !largeContext) return PCRE2_ERROR_JIT_STACKLIMIT;
    pcre2_jit_stack_assign(largeContext.get(), nullptr, stack.get());
    return pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                           kSearchOptions, matchData, largeContext.get());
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
}

Searcher::~Searcher() {
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(matchContext_);
    pcre2_match_data_free(matchData_);
}

SearchResult Searcher::Search(const CompiledPattern& pattern, std::string_view subject) {
    const pcre2_code* code = pattern.Code();
    const auto bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int result;
    if (pattern.Jit()) {
        // The JIT's own entry skips the argument checks of pcre2_match, a large part of the cost
        // of a search on a short line.
        result = pcre2_jit_match(code, bytes, subject.size(), 0, kSearchOptions, matchData_,
                                 matchContext_);
        if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
            result = SearchWithLargeJitStack(code, subject, matchData_, matchContext_);
        }
        // The JIT never decides a line alone: when it gives up, the interpreter searches the
        // line again and its answer stands. Its frames go with its own match data, so that a
        // long line's memory is given back at once.
        if (result < 0 && result != PCRE2_ERROR_NOMATCH) {
            std::unique_ptr<pcre2_match_data, MatchDataFree> frames(
                pcre2_match_data_create(kOvectorPairs, nullptr));
            if (!frames) return SearchResult::GaveUp;
            result = pcre2_match(code, bytes, subject.size(), 0, kSearchOptions | PCRE2_NO_JIT,
                                 frames.get(), matchContext_);
        }
    } else {
        result =
            pcre2_match(code, bytes, subject.size(), 0, kSearchOptions, matchData_, matchContext_);
    }
    // 0: a match that set more groups than the match data holds; the subject does match.
    if (result >= 0) return SearchResult::Match;
    return result == PCRE2_ERROR_NOMATCH ? SearchResult::NoMatch : SearchResult::GaveUp;
}

size_t Searcher::SearchLines(const CompiledPattern& pattern, std::span<const std::string_view> lines,
                             bool /*linesHoldNoBreaks*/, std::vector<LineResult>& decided,
                             const std::atomic<bool>& stop) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) return i;
        if (lines[i].empty()) continue;  // an empty match never counts
        const SearchResult result = Search(pattern, lines[i]);
        if (result != SearchResult::NoMatch) decided.push_back({i, result});
    }
    return lines.size();
}
