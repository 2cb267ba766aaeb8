#include "TPerlRegEx.h"

#include <new>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "Exceptions.h"

namespace {

// Whole match plus groups 1..99. A match that sets a higher group still counts (pcre2_match
// then returns 0).
constexpr uint32_t kOvectorPairs = 100;

// Bounds a runaway pattern (nested repeats on a long line): the search gives up and the line
// counts as not matching.
constexpr uint32_t kMatchLimit = 10'000'000;

// In KiB: 1 GiB. The library's default (20 GB) is far more than one line should ever take.
// The depth limit stays at the library's default.
constexpr uint32_t kHeapLimitKiB = 1024 * 1024;

// The JIT stack starts small and grows on demand; a search that outgrows it is redone by the
// interpreter, so the maximum only decides how often that happens.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;

template <typename T>
T* Created(T* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void TPerlRegEx::CodeFree::operator()(pcre2_code* p) const {
    pcre2_code_free(p);
}
void TPerlRegEx::MatchDataFree::operator()(pcre2_match_data* p) const {
    pcre2_match_data_free(p);
}
void TPerlRegEx::TablesFree::operator()(const uint8_t* p) const {
    pcre2_maketables_free(nullptr, p);
}
void TPerlRegEx::CompileContextFree::operator()(pcre2_compile_context* p) const {
    pcre2_compile_context_free(p);
}
void TPerlRegEx::MatchContextFree::operator()(pcre2_match_context* p) const {
    pcre2_match_context_free(p);
}
void TPerlRegEx::JitStackFree::operator()(pcre2_jit_stack* p) const {
    pcre2_jit_stack_free(p);
}

TPerlRegEx::TPerlRegEx(TComponent* owner) : TComponent(owner) {
    // Everything a search needs is made here, once: a search itself allocates nothing.
    matchData_.reset(Created(pcre2_match_data_create(kOvectorPairs, nullptr)));
    // Character classes (\w, (?i), ...) follow the locale in effect now, for every compile.
    tables_.reset(Created(pcre2_maketables(nullptr)));
    compileContext_.reset(Created(pcre2_compile_context_create(nullptr)));
    pcre2_set_character_tables(compileContext_.get(), tables_.get());

    matchContext_.reset(Created(pcre2_match_context_create(nullptr)));
    pcre2_set_match_limit(matchContext_.get(), kMatchLimit);
    pcre2_set_heap_limit(matchContext_.get(), kHeapLimitKiB);
    // No JIT stack (JIT unsupported, or no memory) just means the interpreter does the work.
    jitStack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (jitStack_) pcre2_jit_stack_assign(matchContext_.get(), nullptr, jitStack_.get());
}

TPerlRegEx::~TPerlRegEx() {
    // The compiled pattern refers to the tables; let it go first.
    code_.reset();
}

void TPerlRegEx::SetRegEx(const Text& regEx) {
    if (regEx == regEx_) return;
    regEx_ = regEx;
    code_.reset();
    compiled_ = false;
    jitCompiled_ = false;
}

void TPerlRegEx::SetSubject(const Text& subject) {
    subject_ = subject;
}

void TPerlRegEx::Compile() {
    if (regEx_.IsEmpty()) {
        throw Exception(
            "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first");
    }
    code_.reset();
    compiled_ = false;
    jitCompiled_ = false;

    // No option but this one: bytes are bytes, whatever the pattern asks for.
    const uint32_t compileOptions = PCRE2_NEVER_UTF;

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(regEx_.Data()), regEx_.Length(), compileOptions,
                      &errorCode, &errorOffset, compileContext_.get());
    if (!code) {
        PCRE2_UCHAR errorText[256];
        if (pcre2_get_error_message(errorCode, errorText, sizeof errorText) < 0) {
            errorText[0] = 0;
        }
        const std::string withOffset =
            FormatMessage("TPerlRegEx.Compile() - Error in regex at offset %d: %s",
                          static_cast<int64_t>(errorOffset));
        throw Exception(FormatMessage(withOffset, reinterpret_cast<const char*>(errorText)));
    }
    code_.reset(code);
    // A pattern the JIT cannot take is still searched, by the interpreter.
    jitCompiled_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    compiled_ = true;
}

bool TPerlRegEx::Match() {
    if (!compiled_) Compile();
    if (subject_.IsEmpty()) return false;

    // An empty match never counts: the search goes on for a non-empty one.
    const uint32_t matchOptions = PCRE2_NOTEMPTY;

    const auto subject = reinterpret_cast<PCRE2_SPTR>(subject_.Data());
    const auto length = static_cast<PCRE2_SIZE>(subject_.Length());
    constexpr PCRE2_SIZE startOffset = 0;
    // The JIT's own entry skips the argument checks of pcre2_match, a large part of the cost of
    // a search on a short line.
    int result = jitCompiled_ ? pcre2_jit_match(code_.get(), subject, length, startOffset,
                                                matchOptions, matchData_.get(), matchContext_.get())
                              : pcre2_match(code_.get(), subject, length, startOffset, matchOptions,
                                            matchData_.get(), matchContext_.get());
    // The JIT never decides a line alone: when it gives up (its stack, its match count, ...)
    // the interpreter searches the line again and its answer stands.
    if (result < 0 && result != PCRE2_ERROR_NOMATCH && jitCompiled_) {
        result = pcre2_match(code_.get(), subject, length, startOffset, matchOptions | PCRE2_NO_JIT,
                             matchData_.get(), matchContext_.get());
    }
    // 0: a match that set more groups than the vector holds; the line does match.
    return result >= 0;
}
