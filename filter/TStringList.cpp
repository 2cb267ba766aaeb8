#include "TStringList.h"

#include <algorithm>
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
    Replace(std::move(lines), text.Owner());
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TStringList::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    const int64_t size = stream.Remaining();
    std::shared_ptr<char[]> bytes = memory::AllocateBytes(size);
    const char* const start = bytes.get();
    Lines lines;
    auto addLine = [&](std::string_view line) { lines.push_back(line); };

    // Small enough to stay in the cache between the read and the cut.
    constexpr int64_t kChunk = 1 << 20;
    const char* unended = start;
    int64_t filled = 0;
    while (filled < size) {
        const int64_t got = stream.Read(bytes.get() + filled, std::min(kChunk, size - filled));
        if (got == 0) break;  // the file shrank while it was read: keep what was there
        filled += got;
        unended = CutEndedLines(unended, start + filled, false, addLine);
        if (filled == got && filled < size && !lines.empty()) {
            // Room for the lines the first chunk predicts, with a margin; pages that stay
            // unused take no memory.
            const auto predicted = static_cast<size_t>(lines.size() * (size / filled) * 5 / 4);
            lines.reserve(std::min(predicted, kMaxLines));
        }
    }
    SplitLines(std::string_view(unended, static_cast<size_t>(start + filled - unended)), addLine);
    Replace(std::move(lines), bytes);
}

void TStringList::Replace(Lines&& lines, const std::shared_ptr<const void>& owner) {
    CheckRoomFor(lines.size());
    auto owners = std::make_shared<Owners>();
    if (owner) owners->push_back(owner);
    lines_ = std::move(lines);
    owners_ = std::move(owners);
}

void TStringList::KeepAlive(const std::shared_ptr<const void>& owner) {
    // Lines read from this very list, or from the owner added last, are kept alive already.
    if (!owner || owner == owners_ || (!owners_->empty() && owners_->back() == owner)) return;
    if (owners_.use_count() > 1) owners_ = std::make_shared<Owners>(*owners_);
    owners_->push_back(owner);
}
