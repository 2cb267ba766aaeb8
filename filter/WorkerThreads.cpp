/*
 * Attaches to oneTBB's scheduler, then finalizes it once, through End or the destructor.
 */
#include "WorkerThreads.h"

#include <oneapi/tbb/global_control.h>

#include <new>

struct WorkerThreads::Handle {
    tbb::task_scheduler_handle scheduler{tbb::attach{}};
};

WorkerThreads::WorkerThreads() : handle_(std::make_unique<Handle>()) {}

WorkerThreads::~WorkerThreads() {
    End();
}

bool WorkerThreads::End() {
    // Finalizing empties the handle, so the destructor's call after End stops here.
    if (!handle_->scheduler) return true;
    return tbb::finalize(handle_->scheduler, std::nothrow);
}
