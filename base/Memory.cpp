#include "Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace memory {

namespace {

size_t RoundToLargeBlocks(size_t size) {
    return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}

// Fresh memory costs far more at its first touch than memory the program has touched before,
// above all once the system has taken it back: the blocks given back last (the previous file's
// text and lines, and the indices of the lines that matched) are kept for the next requests they
// fit. The system may still reclaim their pages when it needs memory; they then come back as
// fresh pages.
struct KeptBlock {
    char* start;
    size_t size;  // a multiple of kLargeBlock
};
constexpr size_t kKeptBlocks = 3;
std::mutex keptMutex;
std::vector<KeptBlock> kept;

// A kept block of at least `rounded` bytes, cut to that size; null when none fits. A block more
// than twice the size asked for is not taken: its rest would stay resident for nothing.
void* TakeKeptBlock(size_t rounded) {
    std::lock_guard<std::mutex> lock(keptMutex);
    auto best = kept.end();
    for (auto at = kept.begin(); at != kept.end(); ++at) {
        if (at->size >= rounded && at->size <= 2 * rounded &&
            (best == kept.end() || at->size < best->size)) {
            best = at;
        }
    }
    if (best == kept.end()) return nullptr;
    const KeptBlock block = *best;
    kept.erase(best);
    if (block.size > rounded) munmap(block.start + rounded, block.size - rounded);
    return block.start;
}

}  // namespace

void* MapLargeBlock(size_t size) {
    const size_t rounded = RoundToLargeBlocks(size);
    if (void* block = TakeKeptBlock(rounded)) return block;
    // Huge pages need an aligned start: map one huge page more, then trim both ends.
    const size_t mapped = rounded + kLargeBlock;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (base + kLargeBlock - 1) & ~uintptr_t(kLargeBlock - 1);
    if (start > base) munmap(block, start - base);
    if (const uintptr_t tail = base + mapped - (start + rounded); tail > 0) {
        munmap(reinterpret_cast<void*>(start + rounded), tail);
    }
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);  // a hint only
    return reinterpret_cast<void*>(start);
}

void UnmapLargeBlock(void* block, size_t size) {
    const size_t rounded = RoundToLargeBlocks(size);
    // Its pages are the system's to take whenever it needs them, without being written out.
    madvise(block, rounded, MADV_FREE);
    std::lock_guard<std::mutex> lock(keptMutex);
    if (kept.size() == kKeptBlocks) {
        munmap(kept.front().start, kept.front().size);
        kept.erase(kept.begin());
    }
    kept.push_back({static_cast<char*>(block), rounded});
}

std::shared_ptr<char[]> AllocateBytes(int64_t size) {
    const auto bytes = static_cast<size_t>(size);
    if (bytes < kLargeBlock) return std::shared_ptr<char[]>(new char[bytes > 0 ? bytes : 1]);
    return std::shared_ptr<char[]>(static_cast<char*>(MapLargeBlock(bytes)),
                                   [bytes](char* block) { UnmapLargeBlock(block, bytes); });
}

}  // namespace memory
