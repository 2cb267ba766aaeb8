/*
 * Takes the process's character-type locale from the environment and answers questions about
 * character sets. IsMultiByte and Codeset read the current locale, which is "C" until a setlocale
 * call such as the one in Use, while SingleByteCharacters depends only on the name passed in.
 */
#include "Locale.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>

namespace userlocale {

void Use() {
    std::setlocale(LC_CTYPE, "");
}

bool IsMultiByte() {
    return MB_CUR_MAX > 1;
}

std::string Codeset() {
    return nl_langinfo(CODESET);
}

namespace {

// The one character that iconv makes of `byte` alone, or -1 when it makes none or several.
int32_t SingleCharacter(iconv_t converter, unsigned char byte) {
    char in = static_cast<char>(byte);
    unsigned char out[8];
    char* inAt = &in;
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) return -1;
    if (inLeft != 0 || sizeof out - outLeft != 4) return -1;
    // Byte 0xE9 in ISO-8859-1 comes out as E9 00 00 00, giving 233; the assembly works on any host
    // byte order.
    return static_cast<int32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

std::optional<ByteCharacters> SingleByteCharacters(std::string_view codeset) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would break the
    // four-byte check.
    iconv_t converter = iconv_open("UTF-32LE", std::string(codeset).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    ByteCharacters characters;
    for (int byte = 0; byte < 256; ++byte) {
        characters[static_cast<size_t>(byte)] =
            SingleCharacter(converter, static_cast<unsigned char>(byte));
    }
    iconv_close(converter);
    return characters;
}

}  // namespace userlocale
