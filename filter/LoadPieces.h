#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "LineCollector.h"
#include "LineSlices.h"
#include "Progress.h"
#include "StepObserver.h"

// The core that every road of the load shares (LoadRoads.h): the text is cut into pieces, and
// each is brought, cut and searched on a core while its bytes are in the cache, then put in its
// place in the order of the text, where the lines across its borders are known (PieceBorders.h)
// and are searched after. A road says only how a piece's bytes are brought (PieceBytes).

// Memory that a road lends a piece while the piece is on its way (a copy of its bytes, or of the
// lines across its borders), given back by its destructor once the piece is merged.
class Lent {
  public:
    virtual ~Lent() = default;
};

// A piece's bytes, where a road brought them to be cut and searched.
struct Brought {
    // `got` bytes from `at` on: as many as asked, fewer only where a stream that is read ended.
    const char* at = nullptr;
    int64_t got = 0;
    // Where `at` lies in the text: `at` itself, unless the road brought the bytes into a copy.
    const char* inText = nullptr;
    // What holds the bytes, where the road lent the piece memory for them: the piece's lines
    // are searched there, and its matching lines copied from there.
    std::unique_ptr<Lent> lent;
};

// Lines where they are to be searched, and what holds them where a road lent memory for them.
struct LinesToSearch {
    std::span<const std::string_view> lines;
    std::unique_ptr<Lent> lent;
};

// How one road brings the bytes of a text's pieces to the core. Any core may ask at once.
class PieceBytes {
  public:
    virtual ~PieceBytes() = default;
    // Where the text's bytes lie, each at its offset from here once brought: the lines point
    // into them.
    virtual const char* Start() const = 0;
    // Brings the `size` bytes from `offset` on to where they are cut and searched.
    virtual Brought Bring(int64_t offset, int64_t size) const = 0;
    // Where `across`, lines that lie in the text, are best searched: where they lie, unless the
    // road cuts and searches its pieces in copies.
    virtual LinesToSearch AcrossToSearch(std::span<const std::string_view> across) const {
        return {across, nullptr};
    }
};

// How far a load of the guessed bytes came.
struct PiecesLoaded {
    // How many bytes from the start hold the text: those of the pieces placed.
    int64_t filled = 0;
    // Where the first line that has not ended yet starts (PieceBorders::Unended).
    const char* unended = nullptr;
    // A piece came short: the stream ended before the guessed size.
    bool ended = false;
};

// Brings the first `guess` bytes of the text that `bytes` brings, a piece of `pieceBytes` on each
// core, cuts and searches their lines on every core, and gives them to `collector` in the order
// of the text. Stops early where the stream ends before `guess` bytes, or once cancelled.
// `observer`, where given, hears of each piece at each step (StepObserver).
PiecesLoaded LoadPieces(const PieceBytes& bytes, int64_t guess, LineCollector& collector,
                        Progress& progress, int64_t pieceBytes, StepObserver* observer);

// What a road hands back: what holds the bytes of the text's lines, and whether the text was cut
// while it was loaded.
struct BytesLoaded {
    ByteOwners buffers;
    bool shrank = false;
};
