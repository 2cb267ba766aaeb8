#include "Memory.h"

// What Memory.h offers alike on every platform, over the platform's calls.

namespace memory {

bool Budget::TryTake(int64_t bytes) {
    int64_t taken = taken_.load(std::memory_order_relaxed);
    do {
        // Nothing taken always fits.
        if (bytes > 0 && bytes > headroom_ - kSpareBytes - taken) return false;
    } while (!taken_.compare_exchange_weak(taken, taken + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace memory
