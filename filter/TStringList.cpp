#include "TStringList.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Exceptions.h"
#include "LineBreaks.h"
#include "Memory.h"

namespace {
constexpr size_t kMaxLines = std::numeric_limits<int32_t>::max();

void CheckRoomFor(size_t lines) {
    if (lines > kMaxLines) {
        throw EStringListError(FormatMessage("Too many lines: a list holds at most %d",
                                             static_cast<int64_t>(kMaxLines)));
    }
}
}  // namespace

Text TStringList::Get(int32_t index) const {
    return Text(owners_, lines_[static_cast<size_t>(index)]);
}

int32_t TStringList::Add(const Text& line) {
    CheckRoomFor(lines_.size() + 1);
    KeepAlive(line.Owner());
    lines_.push_back(line.View());
    return Count() - 1;
}

void TStringList::Clear() {
    if (lines_.empty()) return;
    lines_ = {};
    owners_ = std::make_shared<Owners>();
}

void TStringList::SetText(const Text& text) {
    UpdateBatch batch(*this);
    Lines lines;
    SplitLines(text.View(), [&](std::string_view line) { lines.push_back(line); });
    Owners owners;
    if (text.Owner()) owners.push_back(text.Owner());
    Replace(std::move(lines), std::move(owners));
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TStringList::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    // The size the stream reports is a first guess only: a pseudo-file reports 0 and a log may
    // grow while it is read. Reading goes on to the end; the margin lets the end of a stream of
    // the guessed size show without a second buffer.
    const int64_t guess = std::max<int64_t>(0, stream.Remaining());
    constexpr int64_t kMargin = 64 << 10;
    // Small enough to stay in the cache between the read and the cut.
    constexpr int64_t kChunk = 1 << 20;

    Owners buffers;
    int64_t capacity = guess + kMargin;
    std::shared_ptr<char[]> bytes = memory::AllocateBytes(capacity);
    const char* start = bytes.get();
    const char* unended = start;
    int64_t filled = 0;
    Lines lines;
    auto addLine = [&](std::string_view line) { lines.push_back(line); };
    for (;;) {
        if (filled == capacity) {
            // More than the guess: go on in a buffer twice as large, taking along the line that
            // has not ended yet; the lines cut so far stay where they are.
            const auto carried = static_cast<size_t>(start + filled - unended);
            capacity *= 2;
            std::shared_ptr<char[]> larger = memory::AllocateBytes(capacity);
            if (carried > 0) std::memcpy(larger.get(), unended, carried);
            buffers.push_back(std::move(bytes));
            bytes = std::move(larger);
            start = unended = bytes.get();
            filled = static_cast<int64_t>(carried);
        }
        const int64_t got = stream.Read(bytes.get() + filled, std::min(kChunk, capacity - filled));
        if (got == 0) break;  // the end; a stream that shrank gives exactly what was there
        filled += got;
        unended = CutEndedLines(unended, start + filled, false, addLine);
        if (buffers.empty() && filled == got && filled < guess && !lines.empty()) {
            // Room for the lines the first chunk predicts, with a margin; pages that stay
            // unused take no memory.
            const auto predicted = static_cast<size_t>(lines.size() * (guess / filled) * 5 / 4);
            lines.reserve(std::min(predicted, kMaxLines));
        }
    }
    SplitLines(std::string_view(unended, static_cast<size_t>(start + filled - unended)), addLine);
    buffers.push_back(std::move(bytes));
    Replace(std::move(lines), std::move(buffers));
}

void TStringList::Replace(Lines&& lines, Owners&& owners) {
    CheckRoomFor(lines.size());
    lines_ = std::move(lines);
    owners_ = std::make_shared<Owners>(std::move(owners));
}

void TStringList::KeepAlive(const std::shared_ptr<const void>& owner) {
    // Lines read from this very list, or from the owner added last, are kept alive already.
    if (!owner || owner == owners_ || (!owners_->empty() && owners_->back() == owner)) return;
    if (owners_.use_count() > 1) owners_ = std::make_shared<Owners>(*owners_);
    owners_->push_back(owner);
}
