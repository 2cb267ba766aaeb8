#include "WorkerThreads.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

size_t ThreadsOfThisProcess() {
    size_t threads = 0;
    for ([[maybe_unused]] const auto& thread :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// Work on every core from a thread of its own, which then ends, as a long work of the window's.
void WorkOnAThreadOfItsOwn() {
    std::thread([] {
        tbb::parallel_for(0, 1000,
                          [](int) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
    }).join();
}

}  // namespace

// Without them kept, oneTBB ends its threads as the thread that gave them the work ends.
TEST(KeepWorkerThreads, TheThreadsOutliveTheWorkThatMadeThem) {
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one core: no worker threads";
    KeepWorkerThreads();
    WorkOnAThreadOfItsOwn();
    const size_t afterWork = ThreadsOfThisProcess();
    ASSERT_GT(afterWork, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ThreadsOfThisProcess(), afterWork);
}
