#include "Memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "ChildProcess.h"

namespace {

using memory::kLargeBlock;
using memory::MapLargeBlock;
using memory::UnmapLargeBlock;

// Gives back blocks far larger than any request of the tests, untouched, until they are all the
// kept ones: what the blocks kept before served no longer serves a later request.
void KeepOnlyHugeBlocks() {
    constexpr size_t kHuge = 64 * kLargeBlock;
    void* blocks[] = {MapLargeBlock(kHuge), MapLargeBlock(kHuge), MapLargeBlock(kHuge)};
    for (void* block : blocks) UnmapLargeBlock(block, kHuge);
}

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

// Whether any page of [start, start + length) is still mapped in this process.
bool AnyPageMapped(char* start, size_t length) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    for (size_t at = 0; at < length; at += page) {
        if (mincore(start + at, page, &resident) == 0) return true;
    }
    return false;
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
    EXPECT_LE(available, static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
}

// The folder of this process's memory cgroup (v2, else v1) and the name of its limit file;
// no folder where there is none.
std::pair<std::string, std::string> OwnMemoryCgroup() {
    std::ifstream file("/proc/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        const std::string path = line.substr(line.find(':', line.find(':') + 1) + 1);
        if (line.starts_with("0::") &&
            std::filesystem::exists("/sys/fs/cgroup" + path + "/memory.max")) {
            return {"/sys/fs/cgroup" + path, "memory.max"};
        }
        if (line.find(":memory:") != std::string::npos) {
            return {"/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes"};
        }
    }
    return {};
}

// Where a cgroup of the test's own can be made: a child in it sees no more than its limit.
TEST(AvailableBytes, AreNoMoreThanTheHeadroomOfAMemoryCgroup) {
    const auto [parent, limitFile] = OwnMemoryCgroup();
    const std::string cgroup = parent + "/test_Memory." + std::to_string(getpid());
    if (parent.empty() || mkdir(cgroup.c_str(), 0755) != 0) GTEST_SKIP() << "no cgroup to make";
    constexpr int64_t kLimit = int64_t(64) << 20;
    std::ofstream(cgroup + "/" + limitFile) << kLimit;
    if (ReadFile(cgroup + "/" + limitFile) != std::to_string(kLimit) + "\n") {
        rmdir(cgroup.c_str());
        GTEST_SKIP() << "the cgroup takes no limit";
    }
    const int exitCode = ExitCodeInChild([&] {
        std::ofstream(cgroup + "/cgroup.procs") << getpid() << std::flush;
        const int64_t available = memory::AvailableBytes();
        return available > 0 && available <= kLimit ? kExpectedError : kOtherError;
    });
    rmdir(cgroup.c_str());
    EXPECT_EQ(exitCode, kExpectedError);
}

}  // namespace
