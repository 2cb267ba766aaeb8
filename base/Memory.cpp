#include "Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace memory {

namespace {
size_t RoundToLargeBlocks(size_t size) {
    return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}
}  // namespace

void* MapLargeBlock(size_t size) {
    // Huge pages need an aligned start: map one huge page more, then trim both ends.
    const size_t rounded = RoundToLargeBlocks(size);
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
    munmap(block, RoundToLargeBlocks(size));
}

std::shared_ptr<char[]> AllocateBytes(int64_t size) {
    const auto bytes = static_cast<size_t>(size);
    if (bytes < kLargeBlock) return std::shared_ptr<char[]>(new char[bytes > 0 ? bytes : 1]);
    return std::shared_ptr<char[]>(static_cast<char*>(MapLargeBlock(bytes)),
                                   [bytes](char* block) { UnmapLargeBlock(block, bytes); });
}

}  // namespace memory
