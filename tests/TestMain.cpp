#include <gtest/gtest.h>

#include <cstdio>

#include "WorkerThreads.h"

// The core's tests end as a program must: once every worker thread of the parallel work has
// ended (WorkerThreads).
int main(int argc, char** argv) {
    WorkerThreads workers;
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!workers.End()) {
        std::fputs("the worker threads were still held at the end of the tests\n", stderr);
        return 1;
    }
    return result;
}
