#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Memory.h"

// Lines as slices of bytes that others own, and the owners that keep those bytes alive: what a
// load reads and a line list holds, so that neither copies a byte of a line. A list keeps the
// lines it cut from a text in a LineIndex, and slices for lines added one by one, which may grow
// to many: the slices take large blocks.
using LineSlices = std::vector<std::string_view, memory::LargeBlockAllocator<std::string_view>>;
using ByteOwners = std::vector<std::shared_ptr<const void>>;
