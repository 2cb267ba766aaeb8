#include "PieceBorders.h"

#include "LineBreaks.h"

PieceEdges CutPiece(const char* begin, const char* end, const char* inText, bool first,
                    LineViews& lines) {
    const auto toText = [begin, inText](const char* at) { return inText + (at - begin); };
    PieceEdges edges;
    edges.endsWithCr = begin != end && end[-1] == '\r';
    // The text's first byte starts a line; elsewhere the bytes before the piece would tell, so
    // its lines start after its first line break.
    const char* firstLineStart = first ? begin : FirstLineStart(begin, end);
    if (!firstLineStart) return edges;
    if (!first) {
        const char* lineBreak = firstLineStart - 1;
        if (*lineBreak == '\n' && lineBreak > begin && lineBreak[-1] == '\r') --lineBreak;
        edges.firstBreak = toText(lineBreak);
    }
    const char* tail = CutEndedLines(firstLineStart, end, false,
                                     [&lines](std::string_view line) { lines.push_back(line); });
    edges.firstLineStart = toText(firstLineStart);
    edges.tail = toText(tail);
    return edges;
}

bool PieceBorders::Take(const PieceEdges& piece, std::vector<std::string_view>& across) {
    if (!piece.firstLineStart) {
        crSinceUnended_ = crSinceUnended_ || piece.endsWithCr;
        return false;
    }
    // All of them end before the piece's first line start, a CR there included.
    if (piece.firstBreak && !crSinceUnended_) {
        across.emplace_back(unended_, static_cast<size_t>(piece.firstBreak - unended_));
    } else {
        CutEndedLines(unended_, piece.firstLineStart, true,
                      [&across](std::string_view line) { across.push_back(line); });
    }
    unended_ = piece.tail;
    crSinceUnended_ = piece.endsWithCr;
    return true;
}
