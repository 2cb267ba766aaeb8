/*
 * Serves bytes by offset from an open file or from a text in memory. A file that could be mapped
 * also offers its bytes without a copy.
 */
#include "TStream.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"

EFOpenError DoesNotFitInMemory(const std::string& fileName) {
    return EFOpenError(FormatMessage("Cannot open file %s: it does not fit in memory", fileName));
}

TFileStream::TFileStream(const std::string& fileName)
    : fileName_(fileName), file_(files::OpenForReading(fileName)) {
    if (!file_.IsOpen()) throw EFOpenError(FormatMessage("Cannot open file %s", fileName));
    mapping_ = files::LeasedMapping::Map(file_, fileName_);
}

int64_t TFileStream::Remaining() const {
    return std::max<int64_t>(0, file_.Size());
}

int64_t TFileStream::ReadAt(int64_t offset, char* buffer, int64_t count) const {
    const int64_t got = file_.ReadAt(offset, buffer, count);
    if (got < 0) {
        throw EStreamError("Cannot read file " + fileName_ + ": " + files::LastErrorText());
    }
    return got;
}

std::optional<BytesInPlace> TFileStream::InPlace() const {
    if (!mapping_) return std::nullopt;
    // The mapping goes along as the owner, so the bytes can outlive this stream.
    return BytesInPlace{mapping_->Bytes(), mapping_, mapping_->FirstReadCostsMore()};
}

int64_t TBytesStream::ReadAt(int64_t offset, char* buffer, int64_t count) const {
    // With 10 bytes, 8 asked for at offset 6 give 4; at offset 12 the difference is -2, raised to
    // 0.
    const int64_t got = std::max<int64_t>(0, std::min(count, bytes_.Length() - offset));
    if (got > 0) std::memcpy(buffer, bytes_.Data() + offset, static_cast<size_t>(got));
    return got;
}
