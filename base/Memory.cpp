#include "Memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "KeptBlocks.h"

namespace memory {

namespace {

size_t RoundToLargeBlocks(size_t size) {
    return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}

// Pages go back to the system whenever it asks; a block cut keeps its start.
void GiveBack(char* start, size_t size, bool) {
    munmap(start, size);
}

KeptBlocks keptBlocks(GiveBack);

// The bytes of [start, start + size) in memory (mincore).
int64_t ResidentIn(char* start, size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    if (mincore(start, size, resident.data()) != 0) return 0;
    return static_cast<int64_t>(std::ranges::count_if(
               resident, [](unsigned char pageIn) { return (pageIn & 1) != 0; })) *
           static_cast<int64_t>(page);
}

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The number that follows `key` on its line in a file of "key value" lines (/proc/meminfo,
// memory.stat); -1 where the file or the key is missing.
int64_t ValueAfter(const std::string& fileName, std::string_view key) {
    std::ifstream file(fileName);
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(key) && line.size() > key.size() &&
            (line[key.size()] == ' ' || line[key.size()] == '\t')) {
            return std::strtoll(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

// The one number a cgroup file holds: kNoLimit for "max", -1 where the file is missing.
int64_t NumberIn(const std::string& fileName) {
    std::ifstream file(fileName);
    std::string word;
    if (!(file >> word)) return -1;
    return word == "max" ? kNoLimit : std::strtoll(word.c_str(), nullptr, 10);
}

// Where one version of the memory cgroup keeps its numbers.
struct CgroupLayout {
    std::string_view mount;
    std::string_view limit;
    std::string_view usage;
    std::string_view inactiveFileKey;  // in memory.stat
    std::string_view fileCacheKey;     // in memory.stat
};
constexpr CgroupLayout kCgroupV2{"/sys/fs/cgroup", "memory.max", "memory.current", "inactive_file",
                                 "file"};
constexpr CgroupLayout kCgroupV1{"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                 "memory.usage_in_bytes", "total_inactive_file", "total_cache"};

// The least headroom of the cgroup at `path` and the cgroups above it: a limit anywhere up the
// tree holds for all below. `kept`: the resident bytes of the kept blocks, which count as usage.
int64_t CgroupHeadroom(const CgroupLayout& layout, std::string path, int64_t kept) {
    int64_t least = kNoLimit;
    for (;;) {
        const std::string folder = std::string(layout.mount) + path + "/";
        const int64_t limit = NumberIn(folder + std::string(layout.limit));
        const int64_t usage = NumberIn(folder + std::string(layout.usage));
        if (limit >= 0 && limit != kNoLimit && usage >= 0) {
            // The system lists the pages of blocks given back (MADV_FREE) among the inactive
            // file pages, and goes on listing them there once such a block is taken again and
            // written: only as many as the file cache holds are sure to be file pages.
            const std::string stat = folder + "memory.stat";
            const int64_t reclaimable =
                std::max<int64_t>(0, std::min(ValueAfter(stat, layout.inactiveFileKey),
                                              ValueAfter(stat, layout.fileCacheKey)));
            least = std::min(least, limit - std::max<int64_t>(0, usage - reclaimable - kept));
        }
        if (path.empty() || path == "/") return least;
        path.erase(path.rfind('/'));
    }
}

// The headroom of the memory cgroups that /proc/self/cgroup names ("0::path" under v2,
// "n:memory:path" under v1).
int64_t CgroupsHeadroom(int64_t kept) {
    int64_t least = kNoLimit;
    std::ifstream file("/proc/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // Built by appending: GCC 12 sees a false overlap in "," + substr + "," when optimising.
        std::string controllers = ",";
        controllers.append(line, first + 1, second - first - 1).push_back(',');
        const std::string path = line.substr(second + 1);
        if (controllers == ",,") least = std::min(least, CgroupHeadroom(kCgroupV2, path, kept));
        if (controllers.find(",memory,") != std::string::npos) {
            least = std::min(least, CgroupHeadroom(kCgroupV1, path, kept));
        }
    }
    return least;
}

// The address space that RLIMIT_AS leaves the process: an allocation past it fails at once, but
// a load would fail part way.
int64_t AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    if (!(statm >> pages)) return kNoLimit;
    const int64_t used = pages * sysconf(_SC_PAGESIZE);
    return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, kNoLimit)) - used;
}

// What the system has available. It counts the pages of blocks given back (MADV_FREE) as file
// pages it can reclaim, also once such a block is taken again and written: the pages on its lists
// of file pages beyond those of the file cache count only as far as they are the resident bytes
// of the blocks kept, `kept`.
int64_t SystemAvailable(int64_t kept) {
    std::map<std::string, int64_t, std::less<>> kib;  // "key:" to its value, in KiB
    std::ifstream file("/proc/meminfo");
    std::string key;
    for (int64_t value = 0; file >> key >> value;) {
        kib[key] = value;
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    const auto value = [&kib](std::string_view name) {
        const auto found = kib.find(name);
        return found == kib.end() ? -1 : found->second;
    };
    const int64_t available = value("MemAvailable:");
    if (available < 0) return kNoLimit;
    int64_t notCache = 0;
    const int64_t fileKeys[] = {value("Active(file):"), value("Inactive(file):"), value("Cached:"),
                                value("Shmem:"), value("Buffers:")};
    if (std::ranges::all_of(fileKeys, [](int64_t number) { return number >= 0; })) {
        const auto [active, inactive, cached, shared, buffers] = fileKeys;
        notCache = std::max<int64_t>(0, active + inactive - (cached - shared + buffers));
    }
    return std::max<int64_t>(0, available - std::max<int64_t>(0, notCache - kept / 1024)) * 1024;
}

}  // namespace

int64_t AvailableBytes() {
    // The address space counts the kept blocks as taken, as they are until they serve again.
    const int64_t kept = keptBlocks.ResidentBytes(ResidentIn);
    return std::max<int64_t>(
        0, std::min({SystemAvailable(kept), CgroupsHeadroom(kept), AddressSpaceLeft()}));
}

void* MapLargeBlock(size_t size) {
    const size_t rounded = RoundToLargeBlocks(size);
    if (void* block = keptBlocks.Take(rounded)) return block;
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
    keptBlocks.Keep(static_cast<char*>(block), rounded);
}

}  // namespace memory
