#include "Memory.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "KeptBlocks.h"

namespace memory {

namespace {

size_t RoundToLargeBlocks(size_t size) {
    return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}

// The rest of a block cut for a smaller request is decommitted, and its addresses go back with
// the block: a region is given back whole only.
void GiveBack(char* start, size_t size, bool whole) {
    VirtualFree(start, whole ? 0 : size, whole ? MEM_RELEASE : MEM_DECOMMIT);
}

KeptBlocks keptBlocks(GiveBack);

// The bytes of [start, start + size) in the process's working set. Pages of a kept block that
// the system has already taken out of it (MEM_RESET lets it drop them unwritten) count among
// the available memory of their own.
int64_t ResidentIn(char* start, size_t size) {
    constexpr size_t kPage = 4096;        // the page of x86-64 Windows
    constexpr size_t kPagesAsked = 4096;  // pages asked about at once
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(kPagesAsked);
    int64_t bytes = 0;
    for (size_t at = 0; at < size; at += kPagesAsked * kPage) {
        const size_t count = std::min(kPagesAsked, (size - at) / kPage);
        for (size_t page = 0; page < count; ++page) {
            pages[page].VirtualAddress = start + at + page * kPage;
        }
        if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                               static_cast<DWORD>(count * sizeof pages[0]))) {
            break;
        }
        for (size_t page = 0; page < count; ++page) {
            if (pages[page].VirtualAttributes.Valid) bytes += kPage;
        }
    }
    return bytes;
}

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The headroom under the memory limits of the job this process runs in (a container's, a
// service's), as this process's committed memory counts against them.
int64_t JobHeadroom() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
        return kNoLimit;
    }
    int64_t least = kNoLimit;
    const DWORD flags = limits.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
        least = std::min(least, static_cast<int64_t>(limits.ProcessMemoryLimit));
    }
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
        least = std::min(least, static_cast<int64_t>(limits.JobMemoryLimit));
    }
    if (least == kNoLimit) return kNoLimit;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
        return least;
    }
    return least - static_cast<int64_t>(counters.PrivateUsage);
}

// A region of `rounded` bytes, committed, starting on a multiple of kLargeBlock; null when the
// system has no memory for it. Windows gives regions on 64 KiB only: a larger one is reserved to
// find a place, let go and taken again at its aligned start, unless another thread took it
// meanwhile.
void* MapAligned(size_t rounded) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        void* place = VirtualAlloc(nullptr, rounded + kLargeBlock, MEM_RESERVE, PAGE_NOACCESS);
        if (place == nullptr) return nullptr;
        const auto base = reinterpret_cast<uintptr_t>(place);
        const uintptr_t start = (base + kLargeBlock - 1) & ~uintptr_t(kLargeBlock - 1);
        VirtualFree(place, 0, MEM_RELEASE);
        if (void* block = VirtualAlloc(reinterpret_cast<void*>(start), rounded,
                                       MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
            return block;
        }
    }
    return nullptr;
}

}  // namespace

int64_t AvailableBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    const int64_t system =
        GlobalMemoryStatusEx(&status)
            ? static_cast<int64_t>(status.ullAvailPhys) + keptBlocks.ResidentBytes(ResidentIn)
            : kNoLimit;
    // The job's limit counts the kept blocks as taken: they stay committed until they serve again.
    return std::max<int64_t>(0, std::min(system, JobHeadroom()));
}

// Committed, so that a lack of memory shows here and not at a first touch; pages that are never
// touched still take no memory. Large pages would be locked in memory whole at once, and could not
// be cut when a kept block is taken for less: ordinary pages serve.
void* MapLargeBlock(size_t size) {
    const size_t rounded = RoundToLargeBlocks(size);
    if (void* block = keptBlocks.Take(rounded)) return block;
    void* block = MapAligned(rounded);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void UnmapLargeBlock(void* block, size_t size) {
    const size_t rounded = RoundToLargeBlocks(size);
    // Its pages are the system's to take whenever it needs them, without being written out.
    VirtualAlloc(block, rounded, MEM_RESET, PAGE_READWRITE);
    keptBlocks.Keep(static_cast<char*>(block), rounded);
}

}  // namespace memory
