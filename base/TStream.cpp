#include "TStream.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"

TFileStream::TFileStream(const std::string& fileName)
    : fileName_(fileName), file_(files::OpenForReading(fileName)) {
    if (!file_.IsOpen()) throw EFOpenError(FormatMessage("Cannot open file %s", fileName));
}

int64_t TFileStream::Remaining() const {
    return std::max<int64_t>(0, file_.Size() - file_.Position());
}

int64_t TFileStream::Read(char* buffer, int64_t count) {
    int64_t got = file_.Read(buffer, count);
    if (got < 0) {
        throw EStreamError("Cannot read file " + fileName_ + ": " + files::LastErrorText());
    }
    return got;
}

int64_t TBytesStream::Read(char* buffer, int64_t count) {
    int64_t got = std::min(count, bytes_.Length() - position_);
    if (got > 0) std::memcpy(buffer, bytes_.Data() + position_, static_cast<size_t>(got));
    position_ += got;
    return got;
}
