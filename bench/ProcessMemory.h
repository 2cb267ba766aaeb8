#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What bench_filter reads of its own process's memory, one unit for each platform.
// For Linux: getrusage, /proc/self/status and /proc/self/smaps, and the system's transparent huge
// page setting.
// For Windows: GetProcessMemoryInfo, VirtualQuery and QueryWorkingSetEx. Windows has no setting
// like the transparent huge pages (a process gets large pages only by asking, with a privilege).

// Peak resident bytes of the process so far (on Windows its peak working set).
int64_t PeakResidentBytes();

// The program's own memory, without the pages of a mapped file, which belong to the system's
// file cache and are shared with every other reader, and without the program's code. On Linux
// its resident anonymous and shared-memory pages; on Windows its commit charge, the nearest figure
// that the system keeps (a page counts once committed, touched or not).
int64_t OwnResidentBytes();

// How much of the mapping that holds an address is resident, and how much on huge pages, and
// whether it maps a file.
struct Residence {
    int64_t resident = 0;
    int64_t onHugePages = 0;
    bool mapsFile = false;
};

// The Residence of the mapping that holds `address`; none where no mapping holds it. On Linux the
// kernel may have merged the mapping with a neighbour of the same kind (the line slices); on
// Windows it is the run of pages alike around `address` within one allocation (one view of a
// file).
std::optional<Residence> ResidenceOf(const void* address);

// The system's transparent huge page mode: always, madvise or never; "n/a" on Windows.
std::string HugePageMode();
