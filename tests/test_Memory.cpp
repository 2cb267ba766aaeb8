#include "Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using memory::kLargeBlock;
using memory::MapLargeBlock;
using memory::UnmapLargeBlock;

// The previous file's memory serves the next file when it fits: no fresh pages to touch.
TEST(LargeBlocks, ABlockGivenBackServesTheNextRequestItFits) {
    const size_t size = 8 * kLargeBlock;
    char* block = static_cast<char*>(MapLargeBlock(size));
    std::memset(block, 'x', size);
    UnmapLargeBlock(block, size);

    char* again = static_cast<char*>(MapLargeBlock(size - 100));
    EXPECT_EQ(again, block);
    std::memset(again, 'y', size - 100);  // all of it is there to write
    UnmapLargeBlock(again, size - 100);
}

TEST(LargeBlocks, ABlockMoreThanTwiceTheSizeAskedForIsNotTaken) {
    const size_t size = 16 * kLargeBlock;
    char* block = static_cast<char*>(MapLargeBlock(size));
    UnmapLargeBlock(block, size);

    char* small = static_cast<char*>(MapLargeBlock(4 * kLargeBlock));
    EXPECT_NE(small, block);
    char* half = static_cast<char*>(MapLargeBlock(8 * kLargeBlock));
    EXPECT_EQ(half, block);  // cut to the size asked for
    UnmapLargeBlock(small, 4 * kLargeBlock);
    UnmapLargeBlock(half, 8 * kLargeBlock);
}

TEST(LargeBlocks, BlocksAreAlignedForHugePages) {
    for (size_t size : {kLargeBlock, 3 * kLargeBlock + 1}) {
        void* block = MapLargeBlock(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlock, 0u);
        UnmapLargeBlock(block, size);
    }
}

}  // namespace
