#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

// Turns the program's 8-bit text into what the widgets show and back without losing a byte.
// Bytes that do not decode, and the bytes of the few characters that a text document would
// change, split or drop (NUL, CR, LF, U+00A0, U+2028, U+2029, U+FEFF, U+FDD0, U+FDD1), are
// shown as the lone surrogates U+DC00 + byte; valid text never decodes to a lone surrogate,
// so Encode turns exactly those back into their bytes.
class ByteCodec {
  public:
    // The codec of the user's locale (LC_CTYPE), chosen on first use: UTF-8 when the locale's
    // codeset is UTF-8, plain ASCII (the C locale) or any other multi-byte set; otherwise the
    // locale's single-byte set.
    static const ByteCodec& ForLocale();
    // The codec of a codeset named as iconv names it: UTF-8 for UTF-8 and ASCII, otherwise a
    // table of the set's 256 bytes, those without a single character of their own escaped.
    static ByteCodec ForCodeset(std::string_view codeset);

    QString Decode(std::string_view bytes) const;
    // A character that the character set cannot hold becomes '?'.
    std::string Encode(QStringView text) const;

  private:
    ByteCodec() = default;

    QString DecodeUtf8(std::string_view bytes) const;
    std::string EncodeUtf8(QStringView text) const;
    QString DecodeTable(std::string_view bytes) const;
    std::string EncodeTable(QStringView text) const;

    bool utf8_ = true;
    // Single-byte sets only: what each byte shows as, and the way back.
    std::array<char16_t, 256> toChar_{};
    std::unordered_map<char16_t, char> toByte_;
};

// Bytes in the user's character set to what the widgets show, and back, losslessly.
QString DecodeBytes(std::string_view bytes);
std::string EncodeText(const QString& text);
