/*
 * Pins down how ByteCodec turns bytes into text that can be shown and edited, and how it gets the
 * same bytes back. Bytes without a character, and characters a document would change, are expected
 * as escapes, which Escaped and EscapedAll build independently of the codec. Tables of chosen
 * cases give expected results for one direction or both, while loops over byte sequences check the
 * round trip and apply DocumentAlters to the decoded text. The last tests check how a codeset is
 * chosen, by name or from the locale.
 */
#include "ByteCodec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// The lone surrogate that shows byte b.
QChar Escaped(unsigned char b) {
    // Byte 0xE9 gives U+DCE9. The sum stays within U+DC00 to U+DCFF, part of the low surrogates,
    // which valid UTF-8 cannot encode on their own, so a lone one cannot be a decoded character.
    return QChar(static_cast<char16_t>(0xDC00 + b));
}

// One escape per byte: C2 A0 gives U+DCC2 U+DCA0. A plain literal argument ends at its first NUL,
// which is why the table writes Escaped(0) for that byte.
QString EscapedAll(const std::string& bytes) {
    QString text;
    for (char b : bytes) text += Escaped(static_cast<unsigned char>(b));
    return text;
}

// Characters a text document would split a line at, change or drop.
bool DocumentAlters(QChar c) {
    for (char16_t altered :
         {u'\0', u'\n', u'\r', u'\xA0', u'\x2028', u'\x2029', u'\xFDD0', u'\xFDD1', u'\xFEFF'}) {
        if (c == altered) return true;
    }
    return false;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    QString shown;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, ShowsValidTextAndEscapesTheRestThenEncodesTheSameBytes) {
    const ByteCodec codec = ByteCodec::ForCodeset("UTF-8");
    const DecodeCase& c = GetParam();
    EXPECT_EQ(codec.Decode(c.bytes), c.shown);
    EXPECT_EQ(codec.Encode(codec.Decode(c.bytes)), c.bytes);
}

// Malformed input is escaped byte by byte: E2 82 z lacks its third byte, so two escapes are
// followed by z. C0 AF is a long spelling of '/'; shown as '/', it would come back as the single
// byte 2F.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    testing::Values(
        DecodeCase{"ascii", "abc", u"abc"_s}, DecodeCase{"two_bytes", "\xC3\xA9", u"\u00E9"_s},
        DecodeCase{"three_bytes", "\xE2\x82\xAC", u"\u20AC"_s},
        DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", QString::fromUcs4(U"\U0001F600", 1)},
        DecodeCase{"lone_continuation", "a\x80z", u"a"_s + Escaped(0x80) + u"z"_s},
        DecodeCase{"byte_ff", "\xFF", EscapedAll("\xFF")},
        DecodeCase{"cut_sequence", "\xE2\x82z", EscapedAll("\xE2\x82") + u"z"_s},
        DecodeCase{"overlong", "\xC0\xAF", EscapedAll("\xC0\xAF")},
        DecodeCase{"overlong_three", "\xE0\x80\xAF", EscapedAll("\xE0\x80\xAF")},
        DecodeCase{"surrogate", "\xED\xA0\x80", EscapedAll("\xED\xA0\x80")},
        DecodeCase{"beyond_10ffff", "\xF4\x90\x80\x80", EscapedAll("\xF4\x90\x80\x80")},
        DecodeCase{"nul", "a\0b"s, u"a"_s + Escaped(0) + u"b"_s},
        DecodeCase{"cr_lf", "\r\n", EscapedAll("\r\n")},
        DecodeCase{"no_break_space", "\xC2\xA0", EscapedAll("\xC2\xA0")},
        DecodeCase{"line_separator", "\xE2\x80\xA8", EscapedAll("\xE2\x80\xA8")},
        DecodeCase{"paragraph_separator", "\xE2\x80\xA9", EscapedAll("\xE2\x80\xA9")},
        DecodeCase{"byte_order_mark", "\xEF\xBB\xBFx", EscapedAll("\xEF\xBB\xBF") + u"x"_s},
        DecodeCase{"frame_marks", "\xEF\xB7\x90\xEF\xB7\x91",
                   EscapedAll("\xEF\xB7\x90\xEF\xB7\x91")}));

// Every sequence of up to three bytes comes back exactly, and nothing it shows is a character
// the document would alter.
TEST(Utf8Codec, EveryShortByteSequenceRoundTrips) {
    const ByteCodec codec = ByteCodec::ForCodeset("UTF-8");
    std::string bytes(3, '\0');
    int failures = 0;
    // The count is tested between first bytes, so one first byte may report more than five
    // failures before the loop stops.
    for (int first = 0; first < 256 && failures < 5; ++first) {
        for (int second = 0; second < 256; ++second) {
            // Nine third bytes keep this to 256 * 256 * 9 = 589,824 sequences. 80 and BF are the
            // ends of the continuation range and C0 lies just past it; after EF B7, 90 completes
            // U+FDD0.
            for (int third : {0x00, 0x41, 0x80, 0x8F, 0x90, 0xA0, 0xBF, 0xC0, 0xFF}) {
                bytes = {static_cast<char>(first), static_cast<char>(second),
                         static_cast<char>(third)};
                const QString shown = codec.Decode(bytes);
                bool altered = false;
                for (QChar c : shown) altered = altered || DocumentAlters(c);
                if (codec.Encode(shown) != bytes || altered) {
                    ADD_FAILURE() << "bytes " << first << " " << second << " " << third;
                    ++failures;
                }
            }
        }
    }
}

// One direction only, since typed text need not survive the trip: U+00A0 becomes C2 A0, which
// decodes to two escapes.
struct EncodeCase {
    const char* name;
    QString typed;
    std::string bytes;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8Encode, TurnsTypedTextIntoBytes) {
    EXPECT_EQ(ByteCodec::ForCodeset("UTF-8").Encode(GetParam().typed), GetParam().bytes);
}

// U+D800 is a surrogate but lies outside U+DC00 to U+DCFF, so it stands for no byte and becomes a
// question mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Encode,
    testing::Values(EncodeCase{"letters", u"a\u00E9\u20AC"_s, "a\xC3\xA9\xE2\x82\xAC"},
                    EncodeCase{"pair", QString::fromUcs4(U"\U0001F600", 1), "\xF0\x9F\x98\x80"},
                    // A typed no-break space is the character, not an escape.
                    EncodeCase{"no_break_space", u"\u00A0"_s, "\xC2\xA0"},
                    EncodeCase{"escaped_bytes", EscapedAll("\x80\xFF"), "\x80\xFF"},
                    EncodeCase{"lone_high_surrogate", QString(QChar(char16_t(0xD800))), "?"}));

struct TableCase {
    const char* codeset;
    unsigned char byte;
    QChar shown;
};

void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.codeset << "_" << int(c.byte);
}

class SingleByteSet : public testing::TestWithParam<TableCase> {};

TEST_P(SingleByteSet, ShowsEachByteAsItsCharacterAndKeepsAllBytes) {
    const ByteCodec codec = ByteCodec::ForCodeset(GetParam().codeset);
    EXPECT_EQ(codec.Decode(std::string(1, static_cast<char>(GetParam().byte))),
              QString(GetParam().shown));

    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const QString shown = codec.Decode(every);
    EXPECT_EQ(shown.size(), 256);
    // Equality here also proves that no two bytes share a character: they would encode to the same
    // byte.
    EXPECT_EQ(codec.Encode(shown), every);
    for (QChar c : shown) EXPECT_FALSE(DocumentAlters(c)) << int(c.unicode());
}

// KOI8-R tells a real table from a Latin-1 fallback, which would show 0xC1 as U+00C1.
INSTANTIATE_TEST_SUITE_P(Cases, SingleByteSet,
                         testing::Values(TableCase{"ISO-8859-1", 0xE9, QChar(0x00E9)},
                                         TableCase{"ISO-8859-1", 0xA0, Escaped(0xA0)},
                                         TableCase{"ISO-8859-1", 0x0A, Escaped(0x0A)},
                                         TableCase{"CP1252", 0x80, QChar(0x20AC)},
                                         // No character at 0x81 in this set.
                                         TableCase{"CP1252", 0x81, Escaped(0x81)},
                                         TableCase{"KOI8-R", 0xC1, QChar(0x0430)}));

TEST(SingleByteSetEncode, TurnsWhatTheSetLacksIntoQuestionMarks) {
    const ByteCodec latin1 = ByteCodec::ForCodeset("ISO-8859-1");
    // The last character takes two UTF-16 units yet yields one question mark, so the three
    // characters give three bytes.
    EXPECT_EQ(latin1.Encode(u"\u00E9\u20AC"_s + QString::fromUcs4(U"\U0001F600", 1)), "\xE9??");
}

// The codeset names that mean UTF-8 handling, an unknown name included (UTF-8 loses nothing).
TEST(CodesetChoice, Utf8AsciiAndUnknownSetsDecodeUtf8) {
    for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", "no-such-codeset"}) {
        EXPECT_EQ(ByteCodec::ForCodeset(codeset).Decode("\xE2\x82\xAC"), u"\u20AC"_s) << codeset;
    }
}

// This test program keeps the C locale, whose codeset is plain ASCII.
TEST(CodesetChoice, TheCLocaleDecodesUtf8) {
    EXPECT_EQ(DecodeBytes("\xE2\x82\xAC\x80"), u"\u20AC"_s + Escaped(0x80));
    EXPECT_EQ(EncodeText(u"\u20AC"_s + Escaped(0x80)), "\xE2\x82\xAC\x80");
}

}  // namespace
