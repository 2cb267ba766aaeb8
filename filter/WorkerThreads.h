#pragma once

#include <memory>

// The threads that the parallel load and search run on (oneTBB's workers), held for the life of
// a program: one made first in main, so that the last thing main does is to wait until every
// worker thread has ended. Otherwise they may still be starting or running when the process
// ends: a static oneTBB lets them go unwaited at its end, and Wine's end of a process can crash
// a thread caught there, failing a program that did all it should.
class WorkerThreads {
  public:
    WorkerThreads();
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Waits until every worker thread has ended, at the first call; false where they could not
    // be, as another thread still holds them (parallel work under way there). Parallel work
    // after it would start them again.
    bool End();

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};
