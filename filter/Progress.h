#pragma once

#include <atomic>
#include <cstdint>

#include "CancelFlag.h"

// What the window's thread and the workers of one long piece of work share: how far the work
// has come, and whether the user wants it to stop. Workers add what they have done; the window
// reads the fraction and may cancel at any time.
class Progress {
  public:
    // The amount of work in all (bytes to read, lines to search); resets what was done.
    void Begin(int64_t total);
    void Advance(int64_t done) { done_.fetch_add(done, std::memory_order_relaxed); }
    // How much of the work is done, from 0 to 1.
    double Fraction() const;

    // Whether the user wants the work to stop: the window sets it, the workers look at it.
    CancelFlag& Cancellation() { return cancel_; }
    const CancelFlag& Cancellation() const { return cancel_; }

  private:
    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> done_{0};
    CancelFlag cancel_;
};
