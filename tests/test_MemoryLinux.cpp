#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "ChildProcess.h"
#include "Memory.h"

// The memory still available under Linux's memory cgroups and address-space limit.

namespace {

using memory::kLargeBlock;
using memory::MapLargeBlock;
using memory::UnmapLargeBlock;

// Where a cgroup of the test's own can be made: a child in it sees no more than its limit.
TEST(AvailableBytes, AreNoMoreThanTheHeadroomOfAMemoryCgroup) {
    constexpr int64_t kLimit = int64_t(64) << 20;
    const MemoryCgroup cgroup(kLimit);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.WhyNotMade();
    const int exitCode = ExitCodeInChild([&] {
        if (!cgroup.Join()) return kOtherError;
        const int64_t available = memory::AvailableBytes();
        return available > 0 && available <= kLimit ? kExpectedError : kOtherError;
    });
    EXPECT_EQ(exitCode, kExpectedError);
}

// The system lists the pages of a block given back among the file pages that it may reclaim,
// and goes on listing them there once the block is taken again and written. A block counts as
// taken while it is in use, and as available once given back: the next file most often takes it.
TEST(AvailableBytes, CountABlockAsTakenWhileInUseAndAsAvailableOnceGivenBack) {
    constexpr int64_t kLimit = int64_t(256) << 20;
    // Less than half the blocks that KeepOnlyHugeBlocks leaves, so that none of those serves it.
    constexpr size_t kBlock = 31 * kLargeBlock;
    constexpr int64_t kTaken = kLimit - static_cast<int64_t>(kBlock);
    const MemoryCgroup cgroup(kLimit);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.WhyNotMade();
    const int exitCode = ExitCodeInChild([&] {
        if (!cgroup.Join()) return kOtherError;
        KeepOnlyHugeBlocks();
        char* block = static_cast<char*>(MapLargeBlock(kBlock));
        std::memset(block, 'x', kBlock);
        const bool takenAtFirst = memory::AvailableBytes() <= kTaken;
        UnmapLargeBlock(block, kBlock);
        const bool availableOnceGivenBack = memory::AvailableBytes() > kTaken;
        char* again = static_cast<char*>(MapLargeBlock(kBlock));
        if (again != block) return kOtherError;
        std::memset(again, 'y', kBlock);
        const bool takenAgain = memory::AvailableBytes() <= kTaken;
        return takenAtFirst && availableOnceGivenBack && takenAgain ? kExpectedError : kNoError;
    });
    EXPECT_EQ(exitCode, kExpectedError);
}

// An address-space limit fails an allocation past it at once, but a load part way: it counts.
TEST(AvailableBytes, AreNoMoreThanTheAddressSpaceLimitLeaves) {
    constexpr rlim_t kLeft = rlim_t(64) << 20;
    const int exitCode = ExitCodeInChild([&] {
        const rlim_t most = AddressSpaceNow() + kLeft;
        const rlimit limit{most, most};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return kOtherError;
        const int64_t available = memory::AvailableBytes();
        return available > 0 && available <= static_cast<int64_t>(kLeft) ? kExpectedError
                                                                         : kOtherError;
    });
    EXPECT_EQ(exitCode, kExpectedError);
}

}  // namespace
