#pragma once

#include <cstdint>
#include <string>

#include "Files.h"
#include "Text.h"

// A source of bytes that knows its size and where it stands.
class TStream {
  public:
    virtual ~TStream() = default;
    // Bytes from the current position to the end, as far as known: a first guess, since a
    // pseudo-file reports none and a file may grow or shrink while it is read.
    virtual int64_t Remaining() const = 0;
    // Reads up to `count` bytes; returns how many were read, 0 at the end.
    virtual int64_t Read(char* buffer, int64_t count) = 0;
};

// A file opened for reading. Raises EFOpenError "Cannot open file %s" when it cannot be opened.
class TFileStream : public TStream {
  public:
    explicit TFileStream(const std::string& fileName);
    int64_t Remaining() const override;
    // Raises EStreamError naming the file when the system reports a read error.
    int64_t Read(char* buffer, int64_t count) override;

  private:
    std::string fileName_;
    files::File file_;
};

// The bytes of a text, read from the start.
class TBytesStream : public TStream {
  public:
    explicit TBytesStream(Text bytes) : bytes_(std::move(bytes)) {}
    int64_t Remaining() const override { return bytes_.Length() - position_; }
    int64_t Read(char* buffer, int64_t count) override;

  private:
    Text bytes_;
    int64_t position_ = 0;
};
