#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "Memory.h"

// A program of its own: the job that the test puts its process into holds it to the end.

namespace {

// A job's limit on memory holds for the process in it: AvailableBytes tells no more than the
// headroom under it.
TEST(AvailableBytes, AreNoMoreThanTheHeadroomUnderTheJobsLimit) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                     sizeof counters));
    constexpr int64_t kHeadroom = int64_t(64) << 20;
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = counters.PrivateUsage + kHeadroom;
    ASSERT_TRUE(
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION seen{};
    ASSERT_TRUE(QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &seen,
                                          sizeof seen, nullptr));
    if (!(seen.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)) {
        GTEST_SKIP() << "the system tells no job's limit (Wine keeps none)";
    }
    const int64_t available = memory::AvailableBytes();
    EXPECT_GT(available, 0);
    EXPECT_LE(available, kHeadroom);
}

}  // namespace
