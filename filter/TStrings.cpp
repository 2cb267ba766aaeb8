/*
 * Joins and cuts lines through the Count, Strings, Add and Clear of the concrete list. A load
 * reads the stream into one block and hands it to SetText, where each line becomes a slice sharing
 * the block's owner. Update batches nest along that path, so the list hears of one change.
 */
#include "TStrings.h"

#include <cstring>

#include "LineBreaks.h"
#include "Platform.h"

Text TStrings::GetText() const {
    const int32_t count = Count();
    int64_t length = 0;
    // The 2 is for CR LF: "ab" and an empty line take 4 + 2 = 6 bytes, so only a list without
    // lines gives 0.
    for (int32_t i = 0; i < count; ++i) length += Strings(i).Length() + 2;
    if (length == 0) return Text();

    std::shared_ptr<char[]> bytes = platform::AllocateBytes(length);
    char* out = bytes.get();
    for (int32_t i = 0; i < count; ++i) {
        Text line = Strings(i);
        if (!line.IsEmpty()) {  // an empty line may have no bytes at all to copy from
            std::memcpy(out, line.Data(), static_cast<size_t>(line.Length()));
            out += line.Length();
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    // Taken before the call, whose arguments may be evaluated in any order, the move first.
    const char* start = bytes.get();
    return Text(std::move(bytes), std::string_view(start, static_cast<size_t>(length)));
}

void TStrings::SetText(const Text& text) {
    UpdateBatch batch(*this);
    Clear();
    SplitLines(text.View(), [&](std::string_view line) { Add(Text(text.Owner(), line)); });
}

void TStrings::Assign(const TStrings& source) {
    UpdateBatch batch(*this);
    // `source` must be another list, as its lines are read after this.
    Clear();
    const int32_t count = source.Count();
    for (int32_t i = 0; i < count; ++i) Add(source.Strings(i));
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    const int64_t size = stream.Remaining();
    std::shared_ptr<char[]> bytes = platform::AllocateBytes(size);
    // A file that shrinks while it is read yields the bytes that were there.
    int64_t filled = 0;
    // One read may return fewer bytes than asked for.
    while (filled < size) {
        int64_t got = stream.Read(bytes.get() + filled, size - filled);
        if (got == 0) break;
        filled += got;
    }
    const char* start = bytes.get();
    SetText(Text(std::move(bytes), std::string_view(start, static_cast<size_t>(filled))));
}

void TStrings::BeginUpdate() {
    // Announced before counting: if this throws, the count stays 0.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    --updateCount_;
    if (updateCount_ == 0) SetUpdateState(false);
}
