#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>

#include "LineIndex.h"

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

    size_t Count() const { return index_ ? index_->Count() : views_.size(); }
    // The lines from `first` on into `views`, as many as it holds.
    void Views(size_t first, std::span<std::string_view> views) const {
        if (index_) {
            index_->Views(first, views);
        } else {
            std::copy_n(views_.begin() + static_cast<ptrdiff_t>(first), views.size(),
                        views.begin());
        }
    }

  private:
    const LineIndex* index_ = nullptr;
    std::span<const std::string_view> views_;
};
