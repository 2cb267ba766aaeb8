#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A text is cut into lines a piece at a time, on several cores at once: each core cuts the lines
// that start and end inside its piece (CutPiece), and the one step that takes the pieces in the
// order of the text cuts the lines that run across their borders (PieceBorders), which only it
// sees whole.

using LineViews = std::vector<std::string_view>;

// What a piece holds at its edges, in the text's addresses: all that the lines across its borders
// need of it.
struct PieceEdges {
    // Where the first line that starts inside the piece starts, right after the piece's first line
    // break; in the text's first piece, its first byte. Null where no line surely starts in it:
    // it holds no line break, or only a CR as its last byte, which may be half of a CR LF.
    const char* firstLineStart = nullptr;
    // Where the line break right before `firstLineStart` begins: firstBreak < firstLineStart, and
    // only that CR, LF or CR LF lies between them. Null in the text's first piece, and where
    // `firstLineStart` is.
    const char* firstBreak = nullptr;
    // Where the line that the piece's end leaves open starts: firstLineStart <= tail <= the
    // piece's end. Null where `firstLineStart` is.
    const char* tail = nullptr;
    // The piece's last byte is a CR, which the next piece's first byte may make a CR LF.
    bool endsWithCr = false;
};

// Cuts the lines that start and end inside a piece: its bytes [begin, end) where they were
// brought to be cut (the text itself, or a copy of the piece), which lie at `inText` in the text;
// `first`: the piece starts the text. Replaces `lines` by the lines, where they were cut, and
// `following` by the starts of those after the first as LineIndex::StartsAfterFirst gives them,
// and returns the piece's edges in the text. Lists that held a piece's lines before take the next
// piece's with less work than empty ones.
PieceEdges CutPiece(const char* begin, const char* end, const char* inText, bool first,
                    LineViews& lines, std::vector<uint32_t>& following);

// The lines across the borders of a text's pieces, as the pieces come in the order of the text:
// each piece hands over the lines that began in pieces before it and end in it.
class PieceBorders {
  public:
    // For a text whose first byte lies at `start`.
    explicit PieceBorders(const char* start) : unended_(start) {}

    // Takes the next piece in the order of the text, by its edges, and appends to `across` the
    // lines that began before it and end in it. False where no line starts in it (it lies wholly
    // inside a line): it ends none either, and hands over nothing.
    bool Take(const PieceEdges& piece, std::vector<std::string_view>& across);
    // Where the first line that has not ended yet starts: once the last piece is taken, the
    // text's last line, where no line break ends the text.
    const char* Unended() const { return unended_; }

  private:
    // Every line that starts before it has been handed out, across a border or as a piece's own.
    // It is the tail of the last piece taken in which a line starts, or the text's first byte
    // before any.
    const char* unended_;
    // A piece taken since `unended_` was set, or the one that set it, ended with a CR: a line
    // break may stand at that border (a lone CR, or a CR LF cut in two), so the bytes from
    // `unended_` on must be cut by the line rule. Without one, no line break lies between
    // `unended_` and the next piece's first one: they are one line, taken whole without reading
    // them again (a line of megabytes spans many pieces).
    bool crSinceUnended_ = false;
};
