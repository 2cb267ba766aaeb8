#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Memory for texts that may be many megabytes large.
// For Linux: mmap, and madvise with MADV_HUGEPAGE and MADV_FREE; /proc/meminfo, the memory
// cgroup's files (v2, or v1), RLIMIT_AS and mincore for the memory still available.
// For Windows: VirtualAlloc and VirtualFree with MEM_RESET; GlobalMemoryStatusEx, the limits of
// the job object the process runs in against its committed memory, and QueryWorkingSetEx.
namespace memory {

// Blocks from this size up come straight from the system, aligned for huge pages: the first
// touch of fresh memory costs more than reading a file into it, and huge pages cut that cost.
// Pages that are never touched take no memory.
constexpr size_t kLargeBlock = size_t(2) << 20;

// A block of at least kLargeBlock bytes, aligned for huge pages; raises std::bad_alloc when the
// system has no memory for it. A block given back lately is handed out again when it fits, being
// cheaper to touch than fresh memory.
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

// How many bytes the process may still take without the system running short: the least of
// what the system has available, the headroom of the memory cgroups the process runs in (on
// Windows: under its job object's limits), and the address space that its limit (RLIMIT_AS) still
// leaves. Under a cgroup, an allocation past its
// limit succeeds and the first touch of its pages gets the process killed: ask before copying
// much (Budget). Pages of files that were not used lately count as available, as the system
// reclaims them first, and so do the pages of the blocks given back and kept (UnmapLargeBlock);
// not those of a block kept and taken again, which the system goes on listing among the pages it
// may reclaim. A large value where none of them can be read.
int64_t AvailableBytes();

// The memory that one piece of work which grows with a file (its load, the copy of its lines)
// may take: each block is weighed before it is touched, against the headroom at the start less
// what the work has taken since. Threads may take at once.
class Budget {
  public:
    // Kept free for the rest of the program (its window, the pieces of work in flight, the
    // search of the lines): a load that took all there is would get the program killed at the
    // next allocation.
    static constexpr int64_t kSpareBytes = int64_t(64) << 20;

    // `headroom`: how many bytes the process may still take, as AvailableBytes tells.
    explicit Budget(int64_t headroom) : headroom_(headroom) {}

    // Takes `bytes`; raises std::bad_alloc, as a failed allocation does, where they would leave
    // less than kSpareBytes of the headroom.
    void Take(int64_t bytes) {
        if (!TryTake(bytes)) throw std::bad_alloc();
    }
    // The same, for memory the work can do without: false, and nothing taken, where it does not
    // fit.
    bool TryTake(int64_t bytes);
    // Gives back what a block took once it has been let go.
    void GiveBack(int64_t bytes) { taken_.fetch_sub(bytes, std::memory_order_relaxed); }

  private:
    const int64_t headroom_;
    std::atomic<int64_t> taken_{0};
};

// Capacity for `size` elements in `vector`, taken from `budget` before it is touched; the block it
// had is given back once the elements have moved. False, and the vector as it was, where that
// does not fit. Every block of the vector must have come from the one budget.
template <class Vector>
bool ReserveWithin(Vector& vector, size_t size, Budget& budget) {
    const size_t before = vector.capacity();
    if (size <= before) return true;
    constexpr auto kElement = static_cast<int64_t>(sizeof(typename Vector::value_type));
    if (!budget.TryTake(static_cast<int64_t>(size) * kElement)) return false;
    vector.reserve(size);
    budget.GiveBack(static_cast<int64_t>(before) * kElement);
    return true;
}

// Capacity for `more` elements past the size of `vector`, as ReserveWithin; the capacity at least
// doubles, as appending would make it, and appending no more than that takes no memory that was
// not weighed. Raises std::bad_alloc where it does not fit.
template <class Vector>
void ReserveMoreWithin(Vector& vector, size_t more, Budget& budget) {
    const size_t needed = vector.size() + more;
    if (needed <= vector.capacity()) return;
    if (!ReserveWithin(vector, std::max(needed, 2 * vector.capacity()), budget)) {
        throw std::bad_alloc();
    }
}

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
