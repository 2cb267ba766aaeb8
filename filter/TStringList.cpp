#include "TStringList.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "LineBreaks.h"
#include "Memory.h"
#include "TextReader.h"

Text TStringList::Get(int32_t index) const {
    return Text(owners_, lines_[static_cast<size_t>(index)]);
}

int32_t TStringList::Add(const Text& line) {
    CheckRoomForLines(lines_.size() + 1);
    KeepAlive(line.Owner());
    lines_.push_back(line.View());
    cutByLineRule_ = false;
    return Count() - 1;
}

void TStringList::Clear() {
    cutByLineRule_ = true;
    if (lines_.empty()) return;
    lines_ = {};
    owners_ = std::make_shared<ByteOwners>();
}

void TStringList::SetText(const Text& text) {
    UpdateBatch batch(*this);
    LineSlices lines;
    SplitLines(text.View(), [&](std::string_view line) { lines.push_back(line); });
    ByteOwners owners;
    if (text.Owner()) owners.push_back(text.Owner());
    Adopt(std::move(lines), std::move(owners), true);
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TStringList::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    // One piece after another: the load that searches as it reads (LoadAndSearch) reads and
    // cuts on every core, this one needs no threads.
    TextReader reader(stream, stream.Remaining());
    LineSlices lines;
    const auto take = [&lines](std::span<const std::string_view> more) {
        CheckRoomForLines(lines.size() + more.size());
        lines.insert(lines.end(), more.begin(), more.end());
    };
    while (reader.ReadPiece() > 0) take(reader.EndedLines());
    take(reader.LastLine());
    Adopt(std::move(lines), reader.TakeBuffers(), true);
}

void TStringList::Adopt(LineSlices&& lines, ByteOwners&& owners, bool cutByLineRule) {
    CheckRoomForLines(lines.size());
    lines_ = std::move(lines);
    owners_ = std::make_shared<ByteOwners>(std::move(owners));
    cutByLineRule_ = cutByLineRule;
}

void TStringList::CopyLinesWithin(std::string_view region,
                                  const std::shared_ptr<const void>& regionOwner) {
    // Everything that may fail comes first, so that a failure leaves the list as it was.
    std::shared_ptr<char[]> copy = memory::AllocateBytes(static_cast<int64_t>(region.size()));
    if (!region.empty()) std::memcpy(copy.get(), region.data(), region.size());
    // Lines read out earlier share the set of owners, and keep the one they were read with.
    auto owners = std::make_shared<ByteOwners>(*owners_);
    std::erase(*owners, regionOwner);
    owners->push_back(copy);

    const char* begin = region.data();
    const char* end = begin + region.size();
    const std::less_equal<const char*> atOrBefore;
    for (std::string_view& line : lines_) {
        if (atOrBefore(begin, line.data()) && atOrBefore(line.data() + line.size(), end)) {
            line = std::string_view(copy.get() + (line.data() - begin), line.size());
        }
    }
    owners_ = std::move(owners);
}

bool TStringList::Holds(const std::shared_ptr<const void>& owner) const {
    return std::ranges::find(*owners_, owner) != owners_->end();
}

void TStringList::KeepAlive(const std::shared_ptr<const void>& owner) {
    // Lines read from this very list, or from the owner added last, are kept alive already.
    if (!owner || owner == owners_ || (!owners_->empty() && owners_->back() == owner)) return;
    if (owners_.use_count() > 1) owners_ = std::make_shared<ByteOwners>(*owners_);
    owners_->push_back(owner);
}
