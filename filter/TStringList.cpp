#include "TStringList.h"

#include <algorithm>
#include <limits>

#include "Exceptions.h"
#include "LineBreaks.h"
#include "ParallelLoad.h"
#include "Progress.h"

void TStringList::CheckRoomFor(size_t count) {
    constexpr size_t kMaxLines = std::numeric_limits<int32_t>::max();
    if (count > kMaxLines) {
        throw EStringListError(FormatMessage("Too many lines: a list holds at most %d",
                                             static_cast<int64_t>(kMaxLines)));
    }
}

Text TStringList::Get(int32_t index) const {
    return Text(owners_, lines_[static_cast<size_t>(index)]);
}

int32_t TStringList::Add(const Text& line) {
    CheckRoomFor(lines_.size() + 1);
    KeepAlive(line.Owner());
    lines_.push_back(line.View());
    cutByLineRule_ = false;
    return Count() - 1;
}

void TStringList::Clear() {
    cutByLineRule_ = true;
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
    Adopt(std::move(lines), std::move(owners), true);
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TStringList::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    Progress progress;
    LoadAndSearch(stream, *this, nullptr, 0, progress);
}

void TStringList::Adopt(Lines&& lines, Owners&& owners, bool cutByLineRule) {
    CheckRoomFor(lines.size());
    lines_ = std::move(lines);
    owners_ = std::make_shared<Owners>(std::move(owners));
    cutByLineRule_ = cutByLineRule;
}

void TStringList::KeepAlive(const std::shared_ptr<const void>& owner) {
    // Lines read from this very list, or from the owner added last, are kept alive already.
    if (!owner || owner == owners_ || (!owners_->empty() && owners_->back() == owner)) return;
    if (owners_.use_count() > 1) owners_ = std::make_shared<Owners>(*owners_);
    owners_->push_back(owner);
}
