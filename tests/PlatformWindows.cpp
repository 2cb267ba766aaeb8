/*
 * Gives the tests page-level memory and special file names through the Windows API. Blocks are
 * reserved and committed in one step and released whole, and a query by regions tells whether any
 * page is still committed.
 */
#include <windows.h>

#include <new>

#include "Platform.h"

// For Windows: VirtualAlloc, VirtualProtect, VirtualQuery, GlobalMemoryStatusEx, named pipes.

size_t PageSize() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwPageSize;
}

char* MapPages(size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<char*>(block);
}

void UnmapPages(char* start, size_t) {
    // MEM_RELEASE requires a size of 0 and the exact address VirtualAlloc returned, so a block
    // cannot be released in part.
    VirtualFree(start, 0, MEM_RELEASE);
}

void ProtectPages(char* start, size_t bytes, bool readable) {
    // VirtualProtect fails without a place for the old protection, though nothing reads it here.
    DWORD before = 0;
    VirtualProtect(start, bytes, readable ? PAGE_READONLY : PAGE_NOACCESS, &before);
}

bool AnyPageMapped(char* start, size_t bytes) {
    for (size_t at = 0; at < bytes;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(start + at, &region, sizeof region) == 0) return false;
        // Pages without access are still committed and count as mapped; free or merely reserved
        // ones do not.
        if (region.State == MEM_COMMIT) return true;
        // Steps to the end of the region just queried: a free region at `start` of 0x3000 bytes
        // moves `at` from 0 to 0x3000. The last region may reach past `bytes`, which ends the
        // loop.
        at =
            static_cast<size_t>(static_cast<char*>(region.BaseAddress) + region.RegionSize - start);
    }
    return false;
}

int64_t PhysicalBytes() {
    MEMORYSTATUSEX status{};
    // The call fails unless the length is set beforehand.
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    return static_cast<int64_t>(status.ullTotalPhys);
}

// A pipe's server end, kept for the rest of the test program, whose client end would block a read
// until the server writes.
std::vector<std::string> NamesOfNoOrdinaryFile(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "folder");
    // The process id keeps test programs that run at the same time from sharing a pipe.
    const std::string pipe = "\\\\.\\pipe\\test." + std::to_string(GetCurrentProcessId());
    CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0,
                     0, 0, nullptr);
    return {(folder / "folder").string(), pipe, "NUL", "CON"};
}
