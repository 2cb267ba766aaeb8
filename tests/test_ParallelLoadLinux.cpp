#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "ChildProcess.h"
#include "Memory.h"
#include "ParallelLoad.h"
#include "Progress.h"
#include "TestSupport.h"

// The load's cases that need Linux: a memory cgroup.

namespace {

// Under a memory cgroup, an allocation past its limit succeeds and the first touch of its pages
// gets the process killed: a load in a child inside one is refused before it touches what it
// cannot have, and one that fits still loads.
TEST(LoadAndSearch, InsideAMemoryCgroupATextLargerThanItsLimitIsRefusedNotKilled) {
    constexpr int64_t kLimit = int64_t(256) << 20;
    const MemoryCgroup cgroup(kLimit);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.WhyNotMade();
    for (const int64_t size : {2 * kLimit, kLimit / 4}) {
        SCOPED_TRACE(std::to_string(size >> 20) + " MiB");
        const int exitCode = ExitCodeInChild([&] {
            if (!cgroup.Join()) return kOtherError;
            GeneratedStream stream(size);
            memory::Budget budget(memory::AvailableBytes());
            Progress progress;
            try {
                const LoadedText loaded = LoadAndSearch(stream, nullptr, 0, budget, progress);
                return loaded.lines.Count() == size / 64 ? kNoError : kOtherError;
            } catch (const std::bad_alloc&) {
                return kExpectedError;
            }
        });
        EXPECT_EQ(exitCode, size > kLimit ? kExpectedError : kNoError);
    }
}

}  // namespace
