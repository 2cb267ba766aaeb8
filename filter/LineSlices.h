#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "Exceptions.h"
#include "Memory.h"

// Lines as slices of bytes that others own, and the owners that keep those bytes alive: what a
// load reads and a line list holds, so that neither copies a byte of a line. A list keeps the
// lines it cut from a text in a LineIndex, and slices for lines added one by one, which may grow
// to many: the slices take large blocks.
using LineSlices = std::vector<std::string_view, memory::LargeBlockAllocator<std::string_view>>;
using ByteOwners = std::vector<std::shared_ptr<const void>>;

// Raises EStringListError when `count` lines are more than a line list can count.
inline void CheckRoomForLines(size_t count) {
    constexpr size_t kMaxLines = std::numeric_limits<int32_t>::max();
    if (count > kMaxLines) {
        throw EStringListError(FormatMessage("Too many lines: a list holds at most %d",
                                             static_cast<int64_t>(kMaxLines)));
    }
}
