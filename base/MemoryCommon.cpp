/*
 * Recycles large blocks and weighs memory before it is taken. A text of kLargeBlock bytes or more
 * gets its block from MapLargeBlock, and its deleter passes it to UnmapLargeBlock, which parks it
 * with Keep until Take hands it out again. One mutex guards the list, also while giveBack_ runs.
 */
#include "KeptBlocks.h"
#include "Memory.h"

// What Memory.h offers alike on every platform, over the platform's calls.

namespace memory {

void* KeptBlocks::Take(size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = blocks_.end();
    for (auto at = blocks_.begin(); at != blocks_.end(); ++at) {
        // The smallest fit wins: for 4 MiB, a block of 4 to 8 MiB; a larger one would lose over
        // half.
        if (at->size >= rounded && at->size <= 2 * rounded &&
            (best == blocks_.end() || at->size < best->size)) {
            best = at;
        }
    }
    if (best == blocks_.end()) return nullptr;
    const Block block = *best;
    blocks_.erase(best);
    // The tail goes now, since Keep later learns only the rounded size of the request.
    if (block.size > rounded) giveBack_(block.start + rounded, block.size - rounded, false);
    return block.start;
}

void KeptBlocks::Keep(char* block, size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    // New blocks join at the end, so the front one was kept longest.
    if (blocks_.size() == kMostKept) {
        giveBack_(blocks_.front().start, blocks_.front().size, true);
        blocks_.erase(blocks_.begin());
    }
    blocks_.push_back({block, rounded});
}

int64_t KeptBlocks::ResidentBytes(ResidentIn residentIn) {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t bytes = 0;
    for (const Block& block : blocks_) bytes += residentIn(block.start, block.size);
    return bytes;
}

std::shared_ptr<char[]> AllocateBytes(int64_t size) {
    const auto bytes = static_cast<size_t>(size);
    if (bytes < kLargeBlock) {
        constexpr std::align_val_t alignment{kReadAlignment};
        return std::shared_ptr<char[]>(new (alignment) char[bytes > 0 ? bytes : 1],
                                       [](char* block) { operator delete[](block, alignment); });
    }
    return std::shared_ptr<char[]>(static_cast<char*>(MapLargeBlock(bytes)),
                                   [bytes](char* block) { UnmapLargeBlock(block, bytes); });
}

bool Budget::TryTake(int64_t bytes) {
    int64_t taken = taken_.load(std::memory_order_relaxed);
    // A failed exchange reloads taken, so the check repeats with what other threads took.
    do {
        // Nothing taken always fits.
        if (bytes > 0 && bytes > headroom_ - kSpareBytes - taken) return false;
    } while (!taken_.compare_exchange_weak(taken, taken + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace memory
