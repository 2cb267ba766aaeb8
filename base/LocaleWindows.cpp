#include "Locale.h"

#include <windows.h>

#include <charconv>
#include <clocale>

namespace userlocale {

namespace {

// The number of a code page named as Codeset names it ("CP1252"); 0 for any other name.
UINT CodePageOf(std::string_view codeset) {
    if (!codeset.starts_with("CP")) return 0;
    UINT number = 0;
    const auto [end, error] =
        std::from_chars(codeset.data() + 2, codeset.data() + codeset.size(), number);
    return error == std::errc() && end == codeset.data() + codeset.size() ? number : 0;
}

}  // namespace

void Use() {
    // The C library's character types then follow the user's ANSI code page too.
    std::setlocale(LC_CTYPE, "");
}

bool IsMultiByte() {
    CPINFO information{};
    return GetCPInfo(CP_ACP, &information) && information.MaxCharSize > 1;
}

std::string Codeset() {
    return "CP" + std::to_string(GetACP());
}

std::optional<ByteCharacters> SingleByteCharacters(std::string_view codeset) {
    const UINT codePage = CodePageOf(codeset);
    CPINFO information{};
    if (codePage == 0 || !GetCPInfo(codePage, &information) || information.MaxCharSize != 1) {
        return std::nullopt;
    }
    ByteCharacters characters;
    for (int byte = 0; byte < 256; ++byte) {
        const char in = static_cast<char>(byte);
        wchar_t out[2];
        // A byte that the code page leaves undefined is refused, not made a default character.
        const int made = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        characters[static_cast<size_t>(byte)] = made == 1 ? static_cast<int32_t>(out[0]) : -1;
    }
    return characters;
}

}  // namespace userlocale
