#include "TStringList.h"

#include <limits>

#include "Exceptions.h"
#include "LineBreaks.h"

namespace {
constexpr size_t kMaxLines = std::numeric_limits<int32_t>::max();

void CheckRoomFor(size_t lines) {
    if (lines > kMaxLines) {
        throw EStringListError(FormatMessage("Too many lines: a list holds at most %d",
                                             static_cast<int64_t>(kMaxLines)));
    }
}
}  // namespace

Text TStringList::Strings(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EStringListError(FormatMessage("List index out of bounds (%d)", index));
    }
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
    std::vector<std::string_view> lines;
    SplitLines(text.View(), [&](std::string_view line) { lines.push_back(line); });
    CheckRoomFor(lines.size());
    auto owners = std::make_shared<Owners>();
    if (text.Owner()) owners->push_back(text.Owner());
    lines_ = std::move(lines);
    owners_ = std::move(owners);
}

void TStringList::KeepAlive(const std::shared_ptr<const void>& owner) {
    // Lines read from this very list, or from the owner added last, are kept alive already.
    if (!owner || owner == owners_ || (!owners_->empty() && owners_->back() == owner)) return;
    if (owners_.use_count() > 1) owners_ = std::make_shared<Owners>(*owners_);
    owners_->push_back(owner);
}
