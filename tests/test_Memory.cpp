#include "Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Platform.h"
#include "TestSupport.h"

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
    KeepOnlyHugeBlocks();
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

// Reads into a text's block copy at full speed only from a file offset that is a multiple of the
// alignment: the block must start on it, whatever its size.
TEST(TextBlocks, StartOnTheReadAlignment) {
    for (const int64_t size : {int64_t(1), int64_t(100), int64_t(192) << 10, int64_t(3) << 20}) {
        const auto start = reinterpret_cast<uintptr_t>(memory::AllocateBytes(size).get());
        EXPECT_EQ(start % memory::kReadAlignment, 0u) << size << " bytes";
    }
}

// Each smaller file opened would otherwise leave the rest of the previous file's block behind.
TEST(LargeBlocks, AKeptBlockCutForASmallerRequestGivesBackItsRest) {
    KeepOnlyHugeBlocks();
    const size_t size = 12 * kLargeBlock;
    char* block = static_cast<char*>(MapLargeBlock(size));
    std::memset(block, 'x', size);
    UnmapLargeBlock(block, size);

    char* again = static_cast<char*>(MapLargeBlock(9 * kLargeBlock));
    ASSERT_EQ(again, block);
    EXPECT_FALSE(AnyPageMapped(block + 9 * kLargeBlock, 3 * kLargeBlock));
    UnmapLargeBlock(again, 9 * kLargeBlock);
}

TEST(LargeBlocks, BlocksAreAlignedForHugePages) {
    for (size_t size : {kLargeBlock, 3 * kLargeBlock + 1}) {
        void* block = MapLargeBlock(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlock, 0u);
        UnmapLargeBlock(block, size);
    }
}

TEST(AvailableBytes, AreSomeAndNoMoreThanTheMachineHas) {
    const int64_t available = memory::AvailableBytes();
    EXPECT_GT(available, 0);
    EXPECT_LE(available, PhysicalBytes());
}

using memory::Budget;

// The weighing alone, on a headroom figure of the test's own: a budget lets work take the
// headroom less what the rest of the program is left, and no byte more.
TEST(Budget, TakesTheHeadroomLessTheSpareAndNoMore) {
    constexpr int64_t kHeadroom = Budget::kSpareBytes + 1000;
    Budget budget(kHeadroom);
    EXPECT_TRUE(budget.TryTake(600));
    EXPECT_FALSE(budget.TryTake(401));
    EXPECT_THROW(budget.Take(401), std::bad_alloc);
    budget.Take(400);
    EXPECT_FALSE(budget.TryTake(1));
    budget.GiveBack(600);
    EXPECT_TRUE(budget.TryTake(600));
}

// A process that is about to run short already has no headroom for any work that grows with a
// file.
TEST(Budget, AHeadroomBelowTheSpareLetsNothingBeTaken) {
    for (const int64_t headroom : {int64_t(0), Budget::kSpareBytes - 1, Budget::kSpareBytes}) {
        Budget budget(headroom);
        EXPECT_TRUE(budget.TryTake(0)) << headroom;
        EXPECT_FALSE(budget.TryTake(1)) << headroom;
    }
}

// A vector grown within a budget: the new block is weighed while the old one still stands, as
// both do while the elements move; where it does not fit, the vector stays as it was.
TEST(Budget, AVectorGrowsWithinItAndStaysAsItWasWhereItDoesNotFit) {
    constexpr auto kEntry = static_cast<int64_t>(sizeof(uint32_t));
    Budget budget(Budget::kSpareBytes + 300 * kEntry);
    std::vector<uint32_t> entries(10, 7);
    // Taken for the first block as a vector of the budget's own would have been.
    budget.Take(static_cast<int64_t>(entries.capacity()) * kEntry);

    memory::ReserveMoreWithin(entries, 50, budget);
    EXPECT_GE(entries.capacity(), 60u);
    EXPECT_TRUE(memory::ReserveWithin(entries, 240, budget));
    EXPECT_FALSE(memory::ReserveWithin(entries, 301, budget));
    EXPECT_EQ(entries.capacity(), 240u);
    EXPECT_THROW(memory::ReserveMoreWithin(entries, 231, budget), std::bad_alloc);
    EXPECT_EQ(entries, std::vector<uint32_t>(10, 7));
    EXPECT_EQ(entries.capacity(), 240u);
}

}  // namespace
