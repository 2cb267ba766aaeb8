/*
 * Restarts and reads the byte or line counts that workers advance.
 */
#include "Progress.h"

#include <algorithm>

void Progress::Begin(int64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
}

double Progress::Fraction() const {
    const int64_t total = total_.load(std::memory_order_relaxed);
    if (total <= 0) return 0;
    // A growing text can pass its total: 150 of 100 gives 1.
    return std::min(1.0, static_cast<double>(done_.load(std::memory_order_relaxed)) /
                             static_cast<double>(total));
}
