#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Memory for texts that may be many megabytes large.
// For Linux: mmap, and madvise with MADV_HUGEPAGE and MADV_FREE; /proc/meminfo and the memory
// cgroup's files (v2, or v1) for the memory still available.
namespace memory {

// Blocks from this size up come straight from the system, aligned for huge pages: the first
// touch of fresh memory costs more than reading a file into it, and huge pages cut that cost.
// Pages that are never touched take no memory.
constexpr size_t kLargeBlock = size_t(2) << 20;

// A block of at least kLargeBlock bytes, aligned for huge pages; raises std::bad_alloc when there
// is no room. A block given back lately is handed out again when it fits, being cheaper to
// touch than fresh memory.
void* MapLargeBlock(size_t size);
// Gives back a block from MapLargeBlock, with the size it was asked for. The last few blocks
// given back are kept for the next requests; the system may take their pages when it needs them.
void UnmapLargeBlock(void* block, size_t size);

// Where a block that a file is read into starts, and where in it a read starts: the system's
// copy out of its file cache runs three to four times slower on some processors (seen on AMD
// EPYC) when its destination does not lie as its source does within 32 bytes. File offsets that
// are multiples of this, read to a multiple of it in a block, copy at full speed.
constexpr size_t kReadAlignment = 64;

// A block of `size` bytes for a text, large or small, aligned to kReadAlignment at least.
std::shared_ptr<char[]> AllocateBytes(int64_t size);

// How many bytes the process may still take without the system running short: the smaller of
// what the system has available and the headroom of the memory cgroups the process runs in. Under
// a cgroup, an allocation past its limit succeeds and the first touch of its pages gets the
// process killed: ask before copying much. Pages of files that were not used lately count as
// available, as the system reclaims them first. A large value where neither can be read.
int64_t AvailableBytes();

// An allocator for containers that may grow to many megabytes, such as the slices of every line
// of a large file: large blocks come from MapLargeBlock, small ones from new.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlock) return static_cast<T*>(MapLargeBlock(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* block, size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlock) {
            UnmapLargeBlock(block, bytes);
        } else {
            ::operator delete(block);
        }
    }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const {
        return true;
    }
};

}  // namespace memory
