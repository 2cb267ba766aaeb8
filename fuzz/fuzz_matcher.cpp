// Compiles an arbitrary pattern and searches arbitrary subjects with it, under the program's
// flags and limits. Input: pattern, a NUL byte, then subjects separated by LF. Every search must
// end, a pattern either compiles or raises its message, and wherever the library's interpreter
// decides a subject, the program's search decides it the same. The reading is the library's own:
// its interpreter, with its start-of-match shortcuts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "CompiledPattern.h"
#include "Exceptions.h"
#include "Searcher.h"
#include "TPerlRegEx.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;

// The pattern compiled as the library reads it by default, never UTF.
Code AsTheLibraryReadsIt(std::string_view pattern) {
    static const CharacterTables tables;
    const std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    pcre2_set_character_tables(context.get(), tables.Get());
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_NEVER_UTF, &errorCode, &errorOffset, context.get()),
                pcre2_code_free);
}

// The interpreter's answer, or GaveUp when it reached a limit.
SearchResult Interpreted(const pcre2_code* code, std::string_view subject) {
    static const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
        pcre2_match_data_create(100, nullptr), pcre2_match_data_free);
    const int result =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                    PCRE2_NOTEMPTY | PCRE2_NO_JIT, matchData.get(), nullptr);
    if (result >= 0) return SearchResult::Match;
    return result == PCRE2_ERROR_NOMATCH ? SearchResult::NoMatch : SearchResult::GaveUp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    if (split == std::string_view::npos || split == 0) return 0;

    static TPerlRegEx matcher;
    const std::string_view pattern = input.substr(0, split);
    matcher.SetRegEx(Text(pattern));
    std::string_view subjects = input.substr(split + 1);
    const Code reference = AsTheLibraryReadsIt(pattern);
    try {
        for (;;) {
            const size_t lineEnd = subjects.find('\n');
            const std::string_view subject = subjects.substr(0, lineEnd);
            matcher.SetSubject(Text(subject));
            matcher.Match();
            static Searcher searcher;
            const SearchResult searched = searcher.Search(*matcher.Pattern(), subject);
            const SearchResult interpreted = Interpreted(reference.get(), subject);
            if (searched != SearchResult::GaveUp && interpreted != SearchResult::GaveUp) {
                Check(searched == interpreted);
            }
            if (lineEnd == std::string_view::npos) break;
            subjects.remove_prefix(lineEnd + 1);
        }
    } catch (const Exception& e) {
        if (e.Message().rfind("TPerlRegEx.Compile() - Error in regex at offset ", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
