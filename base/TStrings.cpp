/*
 * Works on a list through its virtual primitives. Joining walks the lines twice, first to size one
 * block, then to fill it; copying runs inside an update batch, which a counter lets nest.
 */
#include "TStrings.h"

#include <cstring>
#include <memory>

#include "Exceptions.h"
#include "Memory.h"

Text TStrings::Strings(LineNumber index) const {
    if (index < 0 || index >= Count()) {
        throw EStringListError(FormatMessage("List index out of bounds (%d)", index));
    }
    return Get(index);
}

Text TStrings::GetText() const {
    const LineNumber count = Count();
    int64_t length = 0;
    for (LineNumber i = 0; i < count; ++i) length += JoinedLength(Get(i).View());
    // Each line counts at least 2 bytes, so 0 means no lines.
    if (length == 0) return Text();

    std::shared_ptr<char[]> bytes = memory::AllocateBytes(length);
    char* out = bytes.get();
    for (LineNumber i = 0; i < count; ++i) {
        Text line = Get(i);
        if (!line.IsEmpty()) {  // an empty line may have no bytes at all to copy from
            std::memcpy(out, line.Data(), static_cast<size_t>(line.Length()));
            out += line.Length();
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    // Taken before `bytes` is moved from, which empties it.
    const char* start = bytes.get();
    return Text(std::move(bytes), std::string_view(start, static_cast<size_t>(length)));
}

void TStrings::Assign(const TStrings& source) {
    UpdateBatch batch(*this);
    Clear();
    const LineNumber count = source.Count();
    for (LineNumber i = 0; i < count; ++i) Add(source.Get(i));
}

void TStrings::BeginUpdate() {
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    --updateCount_;
    // With two nested batches the count runs 1, 2, 1, 0, and only the last step announces the end.
    if (updateCount_ == 0) SetUpdateState(false);
}
