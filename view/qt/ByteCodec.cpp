#include "ByteCodec.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "Locale.h"

namespace {

// Byte b shows as the lone surrogate kEscapeBase + b.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char kUnencodable = '?';

bool IsEscape(char16_t unit) {
    return unit >= kEscapeBase && unit <= kEscapeBase + 0xFF;
}

// Characters that a text document does not keep or show as they are: CR, LF, U+2029 and the
// frame marks U+FDD0 and U+FDD1 split a block, U+2028 breaks the shown line, U+00A0 turns into
// a blank in plain-text copies, a leading U+FEFF is taken for a byte-order mark and NUL shows
// as nothing.
bool IsAltered(char32_t c) {
    switch (c) {
        case 0x0000:
        case 0x000A:
        case 0x000D:
        case 0x00A0:
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
        case 0xFEFF:
            return true;
        default:
            return false;
    }
}

// The length of the well-formed UTF-8 sequence that `bytes` starts with and its code point in
// `c`; 0 when there is none. Overlong forms, surrogates and values above U+10FFFF are not
// well-formed, so a code point decodes from exactly one byte sequence.
int Utf8Sequence(std::string_view bytes, char32_t& c) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    int length;
    if (p[0] < 0x80) {
        c = p[0];
        return 1;
    } else if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
        c = p[0] & 0x1F;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        c = p[0] & 0x0F;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        c = p[0] & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < static_cast<size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Codeset names compared the way they are spelt in the wild: "UTF-8", "utf8", "UTF_8".
std::string Normalized(std::string_view codeset) {
    std::string name;
    for (char c : codeset) {
        if (c != '-' && c != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

bool IsUtf8OrAscii(std::string_view codeset) {
    const std::string name = Normalized(codeset);
    return name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII";
}

}  // namespace

const ByteCodec& ByteCodec::ForLocale() {
    // A multi-byte set other than UTF-8 (EUC-JP, GB18030...) has no byte table; UTF-8 still
    // keeps every byte.
    static const ByteCodec codec =
        userlocale::IsMultiByte() ? ByteCodec() : ForCodeset(userlocale::Codeset());
    return codec;
}

ByteCodec ByteCodec::ForCodeset(std::string_view codeset) {
    ByteCodec codec;
    if (IsUtf8OrAscii(codeset)) return codec;
    const std::optional<userlocale::ByteCharacters> characters =
        userlocale::SingleByteCharacters(codeset);
    if (!characters) return codec;  // an unknown set: UTF-8 loses nothing

    codec.utf8_ = false;
    for (int byte = 0; byte < 256; ++byte) {
        const int32_t c = (*characters)[static_cast<size_t>(byte)];
        // A character two bytes share could not tell its way back; the second one is escaped.
        const bool keeps = c >= 0 && c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF) &&
                           !IsAltered(static_cast<char32_t>(c)) &&
                           !codec.toByte_.contains(static_cast<char16_t>(c));
        if (keeps) {
            codec.toChar_[byte] = static_cast<char16_t>(c);
            codec.toByte_.emplace(static_cast<char16_t>(c), static_cast<char>(byte));
        } else {
            codec.toChar_[byte] = static_cast<char16_t>(kEscapeBase + byte);
        }
    }
    return codec;
}

QString ByteCodec::Decode(std::string_view bytes) const {
    return utf8_ ? DecodeUtf8(bytes) : DecodeTable(bytes);
}

std::string ByteCodec::Encode(QStringView text) const {
    return utf8_ ? EncodeUtf8(text) : EncodeTable(text);
}

QString ByteCodec::DecodeUtf8(std::string_view bytes) const {
    // Never more UTF-16 units than bytes: a 4-byte sequence gives two.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    while (!bytes.empty()) {
        char32_t c;
        const int length = Utf8Sequence(bytes, c);
        if (length == 0 || IsAltered(c)) {
            // An undecodable byte alone; an altered character's bytes all of them.
            for (int i = 0; i < std::max(length, 1); ++i) {
                *out++ = QChar(
                    static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            }
            bytes.remove_prefix(static_cast<size_t>(std::max(length, 1)));
            continue;
        }
        if (c < 0x10000) {
            *out++ = QChar(static_cast<char16_t>(c));
        } else {
            *out++ = QChar(QChar::highSurrogate(c));
            *out++ = QChar(QChar::lowSurrogate(c));
        }
        bytes.remove_prefix(static_cast<size_t>(length));
    }
    text.truncate(out - text.constData());
    return text;
}

std::string ByteCodec::EncodeUtf8(QStringView text) const {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[++i].unicode()));
        } else if (IsEscape(unit)) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            bytes += kUnencodable;
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString ByteCodec::DecodeTable(std::string_view bytes) const {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : bytes) *out++ = QChar(toChar_[static_cast<unsigned char>(byte)]);
    return text;
}

std::string ByteCodec::EncodeTable(QStringView text) const {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;  // no single-byte set holds a character beyond U+FFFF
            bytes += kUnencodable;
        } else if (IsEscape(unit)) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (auto found = toByte_.find(unit); found != toByte_.end()) {
            bytes += found->second;
        } else {
            bytes += kUnencodable;
        }
    }
    return bytes;
}

QString DecodeBytes(std::string_view bytes) {
    return ByteCodec::ForLocale().Decode(bytes);
}

std::string EncodeText(const QString& text) {
    return ByteCodec::ForLocale().Encode(text);
}
