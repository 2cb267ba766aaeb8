#pragma once

#include <atomic>
#include <cstdint>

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

    // Asks the work to stop at the next line boundary; it then ends with what it has done.
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // The flag itself, for searches that look at it once a line.
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }

  private:
    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> done_{0};
    std::atomic<bool> cancelled_{false};
};
