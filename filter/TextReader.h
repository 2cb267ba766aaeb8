#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "LineSlices.h"
#include "Memory.h"
#include "TStream.h"

// Reads a stream to its end, one piece after another, and cuts its bytes into lines by the line
// rule (LineBreaks.h) as they come. The size the stream reports is a first guess only (a
// pseudo-file reports 0, a log may grow): when the bytes outgrow the buffer, reading goes on in
// one twice as large, and the lines cut so far stay where they are. Each buffer is taken from
// `budget` before it is touched, so a stream that does not fit in memory raises std::bad_alloc.
class TextReader {
  public:
    // Takes a read buffer for the `guess` bytes the stream is expected to hold, and a margin, so
    // that the end of a stream of exactly that size shows without a second buffer. `budget` must
    // outlive the reader.
    TextReader(TStream& stream, int64_t guess, memory::Budget& budget);

    // The read buffer for the guessed bytes, each at its offset in the text, for a reader that
    // fills it itself (a piece on each core); SetFilled then tells how far it came.
    char* ReadBuffer() const { return start_; }
    // The first `filled` bytes of the read buffer hold the text, and its lines before `unended`
    // are cut; reading goes on after them.
    void SetFilled(int64_t filled, const char* unended);

    // A megabyte: a read of it costs little beside its bytes.
    static constexpr int64_t kPieceBytes = 1 << 20;

    // Reads the next piece of at most `pieceBytes` bytes and cuts the lines it ends; returns how
    // many bytes it got, 0 at the end of the stream.
    int64_t ReadPiece(int64_t pieceBytes = kPieceBytes);
    // The lines that the last piece read ended, valid until the next read.
    std::span<const std::string_view> EndedLines() const { return ended_; }
    // Once the stream has ended: its last line when no line break ends it, else none.
    std::span<const std::string_view> LastLine();
    // The bytes read into the buffer that the lines cut last lie in.
    std::string_view Bytes() const { return {start_, static_cast<size_t>(filled_)}; }
    // The buffers that hold the bytes of every line cut, for whoever keeps the lines.
    ByteOwners TakeBuffers();

  private:
    TStream& stream_;
    memory::Budget& budget_;
    int64_t capacity_;
    std::shared_ptr<char[]> bytes_;
    char* start_;
    int64_t filled_ = 0;   // bytes of `bytes_` that hold the text
    int64_t offset_ = 0;   // in the stream, of the next byte to read
    const char* unended_;  // where the first line that has not ended yet starts
    ByteOwners outgrown_;  // the buffers before `bytes_`, which hold lines cut earlier
    std::vector<std::string_view> ended_;
};
