#include "ProcessMemory.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <vector>

namespace {

PROCESS_MEMORY_COUNTERS Counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return {};
    return counters;
}

// Adds the pages of [start, start + size) that are in the working set, and those of them on large
// pages, to `residence`.
void AddResident(const char* start, size_t size, Residence& residence) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    constexpr size_t kPagesAsked = 4096;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(kPagesAsked);
    for (size_t at = 0; at < size; at += kPagesAsked * page) {
        const size_t count = std::min(kPagesAsked, (size - at) / page);
        for (size_t index = 0; index < count; ++index) {
            pages[index].VirtualAddress = const_cast<char*>(start + at + index * page);
        }
        if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                               static_cast<DWORD>(count * sizeof pages[0]))) {
            return;
        }
        for (size_t index = 0; index < count; ++index) {
            const auto& attributes = pages[index].VirtualAttributes;
            if (!attributes.Valid) continue;
            residence.resident += static_cast<int64_t>(page);
            if (attributes.LargePage) residence.onHugePages += static_cast<int64_t>(page);
        }
    }
}

}  // namespace

int64_t PeakResidentBytes() {
    return static_cast<int64_t>(Counters().PeakWorkingSetSize);
}

// The commit charge, which Windows gives as PagefileUsage and as PrivateUsage alike; Wine keeps the
// first only (the private pages touched), and a PrivateUsage that does not follow them.
int64_t OwnResidentBytes() {
    return static_cast<int64_t>(Counters().PagefileUsage);
}

// The whole allocation that holds `address` (one view of a file, or one block of VirtualAlloc),
// region by region, as VirtualQuery tells of the part of a region from an address on only.
std::optional<Residence> ResidenceOf(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.State == MEM_FREE) {
        return std::nullopt;
    }
    Residence found;
    char name[MAX_PATH];
    found.mapsFile =
        region.Type == MEM_MAPPED &&
        GetMappedFileNameA(GetCurrentProcess(), const_cast<void*>(address), name, sizeof name) > 0;
    const void* allocation = region.AllocationBase;
    const char* at = static_cast<const char*>(allocation);
    while (VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == allocation) {
        const char* start = static_cast<const char*>(region.BaseAddress);
        if (region.State == MEM_COMMIT) AddResident(start, region.RegionSize, found);
        at = start + region.RegionSize;
    }
    return found;
}

std::string HugePageMode() {
    return "n/a";
}
