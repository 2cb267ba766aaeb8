// Compiles an arbitrary pattern and searches arbitrary subjects with it, under the program's
// flags and limits. Input: pattern, a NUL byte, then subjects separated by LF. Every search must
// end, and a pattern either compiles or raises its message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Exceptions.h"
#include "TPerlRegEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    if (split == std::string_view::npos || split == 0) return 0;

    static TPerlRegEx matcher;
    matcher.SetRegEx(Text(input.substr(0, split)));
    std::string_view subjects = input.substr(split + 1);
    try {
        for (;;) {
            const size_t lineEnd = subjects.find('\n');
            matcher.SetSubject(Text(subjects.substr(0, lineEnd)));
            matcher.Match();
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
