// The library's own reading of each pattern on each line, to check the program against: the
// interpreter (pcre2_match) with the start-of-match optimisations on, PCRE2_NOTEMPTY, never UTF,
// character tables made for the locale in effect, the match limit 10,000,000, every other limit
// the library's default. It knows nothing of the program: libpcre2-8 alone.
//   usage: pcre2_reference [--no-start-optimize] [--c-locale] PATTERNS LINES
// PATTERNS holds one pattern a line; pattern N (counted from 0) is searched over the lines of the
// file LINES/N where LINES is a folder, else every pattern over the lines of LINES (each ended by
// LF, holding no CR, LF or NUL). Prints one line for each pattern, in order:
//   E OFFSET MESSAGE           the pattern does not compile: the library's offset and text
//   R MATCHING... ; GAVE_UP... the lines (numbered from 0) that hold a non-empty match, and those
//                              on which the search ended with an error (a limit) before it decided
// --no-start-optimize compiles without the start-of-match optimisations, to tell a fault of
// theirs when the program's reading differs.
// --c-locale makes the character tables of the C locale, whichever is in effect: on Windows a
// program takes the user's code page whatever its environment says, and with the same tables
// the Windows build's library can be read beside the Linux build's.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

std::vector<std::string> LinesOf(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    uint32_t options = PCRE2_NEVER_UTF;
    if (at < argc && std::string_view(argv[at]) == "--no-start-optimize") {
        options |= PCRE2_NO_START_OPTIMIZE;
        ++at;
    }
    bool cLocale = false;
    if (at < argc && std::string_view(argv[at]) == "--c-locale") {
        cLocale = true;
        ++at;
    }
    if (argc - at != 2) {
        std::fprintf(stderr,
                     "usage: pcre2_reference [--no-start-optimize] [--c-locale] PATTERNS LINES\n");
        return 2;
    }
    const std::vector<std::string> patterns = LinesOf(argv[at]);
    const std::string lines = argv[at + 1];
    const bool linesOfEach = std::filesystem::is_directory(lines);
    const std::vector<std::string> linesOfAll =
        linesOfEach ? std::vector<std::string>{} : LinesOf(lines);

    if (!cLocale) std::setlocale(LC_CTYPE, "");
    const uint8_t* tables = pcre2_maketables(nullptr);
    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    pcre2_set_character_tables(compileContext, tables);
    pcre2_match_context* matchContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(matchContext, 10'000'000);
    pcre2_match_data* matchData = pcre2_match_data_create(100, nullptr);
    if (!tables || !compileContext || !matchContext || !matchData) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }

    for (size_t index = 0; index < patterns.size(); ++index) {
        const std::string& pattern = patterns[index];
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &errorCode, &errorOffset, compileContext);
        if (!code) {
            PCRE2_UCHAR message[256];
            if (pcre2_get_error_message(errorCode, message, sizeof message) < 0) message[0] = 0;
            std::printf("E %zu %s\n", static_cast<size_t>(errorOffset),
                        reinterpret_cast<const char*>(message));
            continue;
        }
        const std::vector<std::string> own =
            linesOfEach ? LinesOf(lines + '/' + std::to_string(index)) : std::vector<std::string>{};
        const std::vector<std::string>& subjects = linesOfEach ? own : linesOfAll;
        std::string matching;
        std::string gaveUp;
        for (size_t line = 0; line < subjects.size(); ++line) {
            const std::string& subject = subjects[line];
            const int result =
                pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                            PCRE2_NOTEMPTY | PCRE2_NO_JIT, matchData, matchContext);
            // 0: the match set more groups than the match data holds; it is a match.
            if (result >= 0) {
                matching += ' ' + std::to_string(line);
            } else if (result != PCRE2_ERROR_NOMATCH) {
                gaveUp += ' ' + std::to_string(line);
            }
        }
        std::printf("R%s ;%s\n", matching.c_str(), gaveUp.c_str());
        pcre2_code_free(code);
    }
    return 0;
}
