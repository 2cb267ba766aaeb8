#include "PieceBorders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LineBreaks.h"
#include "LineIndex.h"
#include "SearchSupport.h"
#include "TestSupport.h"

namespace {

using ::PrintTo;

// Whether [begin, end) of `text` holds `at` (its end too).
bool Within(std::string_view text, const char* at) {
    const std::less_equal<const char*> atOrBefore;
    return atOrBefore(text.data(), at) && atOrBefore(at, text.data() + text.size());
}

// What a text cut into pieces of `pieceBytes` gives, as the load cuts it: each piece cut alone
// (from a copy of its own where `inCopies`, as the road in copies cuts it), then taken in order.
struct Cut {
    // For each piece: the lines across its borders that it hands over, then its own lines.
    std::vector<std::vector<std::string>> across;
    std::vector<std::vector<std::string>> own;
    // Every line in the order of the text, the last one, where no line break ends it, included.
    std::vector<std::string_view> lines;
};

Cut CutInPieces(std::string_view text, size_t pieceBytes, bool inCopies) {
    Cut cut;
    PieceBorders borders(text.data());
    for (size_t offset = 0; offset < text.size(); offset += pieceBytes) {
        const std::string_view piece = text.substr(offset, pieceBytes);
        const std::string copy(piece);
        const char* begin = inCopies ? copy.data() : piece.data();
        LineViews own;
        std::vector<uint32_t> following;
        const PieceEdges edges =
            CutPiece(begin, begin + piece.size(), piece.data(), offset == 0, own, following);
        // The edges lie in the text, where their fields say.
        if (edges.firstLineStart) {
            EXPECT_TRUE(Within(piece, edges.firstLineStart));
            EXPECT_TRUE(edges.firstLineStart <= edges.tail && Within(piece, edges.tail));
            EXPECT_EQ(edges.firstBreak == nullptr, offset == 0);
            if (edges.firstBreak) {
                const std::string_view lineBreak(
                    edges.firstBreak, static_cast<size_t>(edges.firstLineStart - edges.firstBreak));
                EXPECT_TRUE(lineBreak == "\n" || lineBreak == "\r" || lineBreak == "\r\n")
                    << "the break before the first line start is "
                    << testing::PrintToString(lineBreak);
            }
        } else {
            EXPECT_EQ(edges.firstBreak, nullptr);
            EXPECT_EQ(edges.tail, nullptr);
        }
        EXPECT_EQ(edges.endsWithCr, piece.back() == '\r');
        // The starts for the index, cut beside the lines, are those the lines give.
        std::vector<uint32_t> fromLines;
        LineIndex::StartsAfterFirst(own, fromLines);
        EXPECT_EQ(following, fromLines);
        LineViews across;
        EXPECT_EQ(borders.Take(edges, across), edges.firstLineStart != nullptr);
        EXPECT_TRUE(Within(text, borders.Unended()));
        cut.across.emplace_back(across.begin(), across.end());
        cut.own.emplace_back(own.begin(), own.end());
        for (const std::string_view line : across) {
            EXPECT_TRUE(Within(text, line.data()) && Within(text, line.data() + line.size()));
            cut.lines.push_back(line);
        }
        for (const std::string_view line : own) {
            EXPECT_TRUE(Within(inCopies ? std::string_view(copy) : piece, line.data()));
            // Where the line lies in the text: the copy's bytes are the piece's.
            cut.lines.push_back(
                text.substr(offset + static_cast<size_t>(line.data() - begin), line.size()));
        }
    }
    const char* end = text.data() + text.size();
    SplitLines(std::string_view(borders.Unended(), static_cast<size_t>(end - borders.Unended())),
               [&cut](std::string_view line) { cut.lines.push_back(line); });
    return cut;
}

using Lines = std::vector<std::string>;

struct BorderCase {
    const char* name;
    std::string text;
    size_t pieceBytes;
    // For each piece, the lines across its borders that it hands over.
    std::vector<Lines> across;
};

// Every way a border can fall: at a line end, inside a CR LF, after a lone CR, in a long line,
// after a CR at the end of a piece inside a line, between empty lines, between LF and CR.
const BorderCase kBorders[] = {
    {"AfterALf", "ab\ncd\n", 3, {{}, {"cd"}}},
    {"InsideACrLf", "ab\r\ncd", 3, {{}, {"ab"}}},
    {"AfterALoneCr", "ab\rcd\n", 3, {{}, {"ab", "cd"}}},
    {"InsideALineOfManyPieces", "0123456789\nx", 3, {{}, {}, {}, {"0123456789"}}},
    {"AfterACrThatEndsAPieceInsideALine", "01234\r\n", 3, {{}, {}, {"01234"}}},
    {"AfterACrInsideALineOfManyPieces", "012\r456789\n", 4, {{}, {}, {"012", "456789"}}},
    {"BetweenEmptyLines", "a\n\n\nb", 2, {{}, {""}, {}}},
    {"BetweenLfAndCr", "a\n\rb", 2, {{}, {""}}},
    {"AtTheStartOfALine", "\nab\n", 1, {{}, {}, {}, {"ab"}}},
    {"InsideACrCrLf", "a\r\r\nb", 2, {{}, {"a", ""}, {}}},
};

class LinesAcrossBorders : public testing::TestWithParam<BorderCase> {};

INSTANTIATE_TEST_SUITE_P(, LinesAcrossBorders, testing::ValuesIn(kBorders), CaseName);

// Each piece hands over exactly the lines that began before it and end in it, where the text
// lies and in a copy of each piece; with its own lines and the last, they are the text's lines.
TEST_P(LinesAcrossBorders, AreHandedOverByThePieceTheyEndIn) {
    const BorderCase& border = GetParam();
    for (const bool inCopies : {false, true}) {
        SCOPED_TRACE(inCopies ? "in copies" : "in place");
        const Cut cut = CutInPieces(border.text, border.pieceBytes, inCopies);
        EXPECT_EQ(cut.across, border.across);
        EXPECT_EQ(cut.lines, CutLines(border.text));
    }
}

// Pieces of every small size put a border at every place of texts with every mix of line ends,
// long lines and NUL bytes: the lines are those that the line rule cuts from the whole text.
TEST(PieceBorders, GiveTheLinesOfTheWholeTextWhereverTheBordersFall) {
    for (const uint64_t seed : {1, 2, 3, 4, 5}) {
        const std::string text = RandomText(seed, 200, 60);
        const std::vector<std::string_view> lines = CutLines(text);
        for (size_t pieceBytes = 1; pieceBytes <= 70; ++pieceBytes) {
            for (const bool inCopies : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", pieces of " +
                             std::to_string(pieceBytes) + (inCopies ? ", in copies" : ""));
                ASSERT_EQ(CutInPieces(text, pieceBytes, inCopies).lines, lines);
            }
        }
    }
}

// A text of lines ended by LF, as most are, of every length around the blocks of 64 bytes that
// the cut reads at once: many lines in a block, none in several; a CR now and then, alone or
// before an LF, wherever it falls in a block or at a block's end.
std::string MostlyLfText(uint64_t seed, size_t lines) {
    Random random(seed);
    std::string text;
    for (size_t line = 0; line < lines; ++line) {
        const size_t lengths[] = {0, 1, 3, 15, 40, 63, 64, 65, 150};
        const size_t length = random.Pick(lengths) + random.Below(3);
        text.append(length, static_cast<char>('a' + random.Below(3)));
        const uint64_t roll = random.Below(40);
        text += roll < 2 ? "\r\n" : roll == 2 ? "\r" : "\n";
    }
    return text;
}

// Pieces around the block's width and larger, where blocks of a piece hold many lines, none, a
// CR, or a CR LF across their border: the lines and their starts are those of the line rule.
TEST(PieceBorders, CutBlocksOfMostlyLfLinesAsTheLineRuleDoes) {
    for (const uint64_t seed : {1, 2, 3, 4}) {
        const std::string text = MostlyLfText(seed, 600);
        const std::vector<std::string_view> lines = CutLines(text);
        for (const size_t pieceBytes : {63, 64, 65, 100, 128, 129, 1000, 4096, 100000}) {
            for (const bool inCopies : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", pieces of " +
                             std::to_string(pieceBytes) + (inCopies ? ", in copies" : ""));
                ASSERT_EQ(CutInPieces(text, pieceBytes, inCopies).lines, lines);
            }
        }
    }
}

}  // namespace
