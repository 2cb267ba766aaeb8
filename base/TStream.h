#pragma once

#include <cstdint>
#include <string>

#include "Files.h"
#include "Text.h"

// A source of bytes, read from where it stands (for a file just opened, its start).
class TStream {
  public:
    virtual ~TStream() = default;
    // Bytes to the end, as far as known: a first guess, since a pseudo-file reports none and a
    // file may grow or shrink while it is read.
    virtual int64_t Remaining() const = 0;
    // Reads `count` bytes from `offset` bytes on, fewer only where the stream ends; returns how
    // many were read. Threads may read at once.
    virtual int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const = 0;
};

// A file opened for reading. Raises EFOpenError "Cannot open file %s" when it cannot be opened.
class TFileStream : public TStream {
  public:
    explicit TFileStream(const std::string& fileName);
    int64_t Remaining() const override;
    // Raises EStreamError naming the file when the system reports a read error.
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override;

  private:
    std::string fileName_;
    files::File file_;
};

// The bytes of a text, read from the start.
class TBytesStream : public TStream {
  public:
    explicit TBytesStream(Text bytes) : bytes_(std::move(bytes)) {}
    int64_t Remaining() const override { return bytes_.Length(); }
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override;

  private:
    Text bytes_;
};
