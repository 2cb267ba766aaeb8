#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Files.h"
#include "LeasedMapping.h"
#include "Text.h"

// Bytes that can be read where they lie, unchanged as long as their owner lives.
struct BytesInPlace {
    std::string_view bytes;
    std::shared_ptr<const void> owner;
    // A first read of the bytes costs more than the system's copy of them (the pages of a mapped
    // file, on virtual machines whose host shadows the page tables): whoever reads them all does
    // better to read them a piece at a time into a copy (TStream::ReadAt) and read that.
    bool firstReadCostsMore = false;
};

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
    // All the stream's bytes where they can be read in place, so that whoever keeps them need
    // not copy them; none where they must be read.
    virtual std::optional<BytesInPlace> InPlace() const { return std::nullopt; }
};

// The failure of an open of the named file whose bytes or lines do not fit in the memory that the
// process has left: EFOpenError "Cannot open file %s: it does not fit in memory".
EFOpenError DoesNotFitInMemory(const std::string& fileName);

// A file opened for reading. Raises EFOpenError "Cannot open file %s" when it cannot be opened.
// Offers its bytes in place where the file could be mapped under a read lease; they stay as they
// are until the lease breaks (files::LeasedMapping::Breaking) and is given back.
class TFileStream : public TStream {
  public:
    explicit TFileStream(const std::string& fileName);
    int64_t Remaining() const override;
    // Raises EStreamError naming the file when the system reports a read error.
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override;
    std::optional<BytesInPlace> InPlace() const override;

  private:
    std::string fileName_;
    files::File file_;
    std::shared_ptr<files::LeasedMapping> mapping_;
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
