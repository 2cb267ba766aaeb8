#pragma once

#include <atomic>

// The user's wish that a long piece of work stop. The window's thread sets it at any time; the
// workers look at it between lines and between pieces, and then end with what they have done.
class CancelFlag {
  public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // The flag itself, for the matcher's searches, which look at it once a line.
    const std::atomic<bool>& Atomic() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};
