#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The user's locale: what a byte is (a letter, a digit, ...) and which character set texts are in.
// For Linux: setlocale, nl_langinfo and iconv as glibc has them.
// For Windows: the user's ANSI code page (GetACP, GetCPInfo, MultiByteToWideChar).
namespace userlocale {

// Makes the user's locale the program's for character types.
void Use();
// Whether the locale's character set takes more than one byte for some characters (UTF-8).
bool IsMultiByte();
// The name of the locale's character set, as the system names it ("ISO-8859-1", "CP1252").
std::string Codeset();

// The character (Unicode code point) each byte stands for in a single-byte character set, or
// -1 for a byte that stands for none; nothing when the system does not know the set.
using ByteCharacters = std::array<int32_t, 256>;
std::optional<ByteCharacters> SingleByteCharacters(std::string_view codeset);

}  // namespace userlocale
