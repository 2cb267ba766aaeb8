#include "WorkerThreads.h"

#include <oneapi/tbb/global_control.h>

void KeepWorkerThreads() {
    // Holds a reference to oneTBB's threads until the process ends.
    static const tbb::task_scheduler_handle kept{tbb::attach{}};
}
