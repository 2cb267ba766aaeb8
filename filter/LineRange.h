#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "LineIndex.h"
#include "TStrings.h"

// Lines to read a run at a time, without ownership: views held by someone, or
// the lines of an index, which has no views to point at. Valid while what it
// reads is unchanged.
class LineRange {
  public:
    LineRange(const LineIndex& index) : index_(&index) {}
    template <class Views>
    requires std::convertible_to<const Views&, std::span<const std::string_view>> LineRange(
        const Views& views)
        : views_(views) {}

    LineNumber Count() const { return index_ ? index_->Count() : LineNumberOf(views_.size()); }
    // The lines from `first` on into `views`, as many as it holds.
    void Views(LineNumber first, std::span<std::string_view> views) const {
        if (index_) {
            index_->Views(first, views);
        } else {
            std::ranges::copy(views_.subspan(first, views.size()), views.begin());
        }
    }

    // How many lines from `first` on a run takes: at most `lines`, at least one, and none after
    // the one that brings it to `bytes` bytes (JoinedLength; the index counts from line start
    // to line start, which reads no byte of the text).
    LineNumber RunLength(LineNumber first, LineNumber lines, int64_t bytes) const {
        if (index_) return index_->RunLength(first, lines, static_cast<uint64_t>(bytes));
        const std::span<const std::string_view> after =
            views_.subspan(first, std::min<size_t>(lines, views_.size() - first));
        size_t taken = 0;
        for (int64_t sum = 0; taken < after.size() && sum < bytes;) {
            sum += JoinedLength(after[taken++]);
        }
        return LineNumberOf(taken);
    }

  private:
    const LineIndex* index_ = nullptr;
    std::span<const std::string_view> views_;
};
