#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "StepObserver.h"

// Holds the search of the first item made back until a later item has been merged, or for a
// second where none is (as when the merge keeps the order): the first item is then the last one
// searched, as it may be on a loaded machine, and a merge that lost the order shows every time.
// The second only guards against a hang; the test decides from what was merged.
class FirstItemHeldBack : public StepObserver {
  public:
    void Made(const void* item) override {
        const std::lock_guard lock(mutex_);
        if (!madeAny_) first_ = item;
        madeAny_ = true;
    }
    void BeforeSearch(const void* item) override {
        std::unique_lock lock(mutex_);
        if (item != first_) return;
        changed_.wait_for(lock, std::chrono::seconds(1), [this] { return laterMerged_; });
        first_ = nullptr;
    }
    void Merged(const void* item) override {
        {
            const std::lock_guard lock(mutex_);
            if (item == first_) return;
            laterMerged_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool madeAny_ = false;
    const void* first_ = nullptr;
    bool laterMerged_ = false;
};
