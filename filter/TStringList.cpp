#include "TStringList.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string_view>

#include "LineBreaks.h"
#include "Memory.h"
#include "TextReader.h"

Text TStringList::Get(LineNumber index) const {
    return Text(owners_, indexed_ ? index_.Line(index) : views_[index]);
}

LineNumber TStringList::Add(const Text& line) {
    const LineNumber added = Count();
    if (added == kMostLines) RaiseTooManyLines();
    if (indexed_) {
        // A line may hold any bytes and come from any owner, so the index turns into views: rare,
        // as lines cut from a text come in whole through SetText, a load or Adopt.
        views_.resize(index_.Count());
        index_.Views(0, views_);
        index_.Clear();
        indexed_ = false;
    }
    KeepAlive(line.Owner());
    views_.push_back(line.View());
    return added;
}

void TStringList::Clear() {
    const bool empty = Count() == 0;
    indexed_ = true;
    if (empty) return;
    index_.Clear();
    views_ = {};
    owners_ = std::make_shared<ByteOwners>();
}

void TStringList::SetText(const Text& text) {
    UpdateBatch batch(*this);
    LineIndex lines;
    lines.SetText(text.View());
    ByteOwners owners;
    if (text.Owner()) owners.push_back(text.Owner());
    Adopt(std::move(lines), std::move(owners));
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    try {
        LoadFromStream(stream);
    } catch (const std::bad_alloc&) {
        throw DoesNotFitInMemory(fileName);
    }
}

void TStringList::LoadFromStream(TStream& stream) {
    UpdateBatch batch(*this);
    // One piece after another: the load that searches as it reads (LoadAndSearch) reads and
    // cuts on every core, this one needs no threads.
    memory::Budget budget(memory::AvailableBytes());
    TextReader reader(stream, stream.Remaining(), budget);
    LineIndex lines;
    const auto append = [&](std::span<const std::string_view> cut) {
        lines.ReserveMore(cut.size(), budget);
        lines.Append(reader.Bytes(), cut);
    };
    while (reader.ReadPiece() > 0) append(reader.EndedLines());
    append(reader.LastLine());
    Adopt(std::move(lines), reader.TakeBuffers());
}

void TStringList::Adopt(LineIndex&& lines, ByteOwners&& owners) {
    index_ = std::move(lines);
    views_ = {};
    indexed_ = true;
    owners_ = std::make_shared<ByteOwners>(std::move(owners));
}

LineRange TStringList::Views() const {
    if (indexed_) return LineRange(index_);
    return LineRange(views_);
}

bool TStringList::CopyLinesWithin(std::string_view region,
                                  const std::shared_ptr<const void>& regionOwner,
                                  memory::Budget& budget, Progress& progress) {
    // Everything that may fail comes first, so that a failure leaves the list as it was.
    budget.Take(static_cast<int64_t>(region.size()));
    std::shared_ptr<char[]> copy = memory::AllocateBytes(static_cast<int64_t>(region.size()));
    // A gigabyte takes seconds where fresh memory is dear, and another program waits for the
    // copy: on every core, in steps that show progress and heed a cancel.
    constexpr size_t kStep = size_t(16) << 20;
    progress.Begin(static_cast<int64_t>(region.size()));
    std::atomic<size_t> copied{0};
    tbb::parallel_for(size_t(0), (region.size() + kStep - 1) / kStep, [&](size_t step) {
        if (progress.Cancellation().Cancelled()) return;
        const size_t from = step * kStep;
        const size_t length = std::min(kStep, region.size() - from);
        std::memcpy(copy.get() + from, region.data() + from, length);
        copied += length;
        progress.Advance(static_cast<int64_t>(length));
    });
    if (copied < region.size()) return false;
    // Lines read out earlier share the set of owners, and keep the one they were read with.
    auto owners = std::make_shared<ByteOwners>(*owners_);
    std::erase(*owners, regionOwner);
    owners->push_back(copy);

    if (indexed_) {
        index_.MoveText(region, copy.get());
    } else {
        const char* begin = region.data();
        const char* end = begin + region.size();
        const std::less_equal<const char*> atOrBefore;
        for (std::string_view& line : views_) {
            if (atOrBefore(begin, line.data()) && atOrBefore(line.data() + line.size(), end)) {
                line = std::string_view(copy.get() + (line.data() - begin), line.size());
            }
        }
    }
    owners_ = std::move(owners);
    return true;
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
