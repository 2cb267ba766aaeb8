#include "ProcessMemory.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

// The value of a "Name:   123 kB" line of /proc/self/smaps, in bytes, when it names `field`.
std::optional<int64_t> KilobyteField(const std::string& line, std::string_view field) {
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') {
        return std::nullopt;
    }
    int64_t kilobytes = 0;
    if (std::sscanf(line.c_str() + field.size() + 1, "%" SCNd64, &kilobytes) != 1) {
        return std::nullopt;
    }
    return kilobytes * 1024;
}

}  // namespace

int64_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// RssAnon + RssShmem of /proc/self/status. RssFile is left out: it holds the pages of a mapped
// file and those of the program's code.
int64_t OwnResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    int64_t own = 0;
    while (std::getline(status, line)) {
        own += KilobyteField(line, "RssAnon").value_or(0) +
               KilobyteField(line, "RssShmem").value_or(0);
    }
    return own;
}

std::optional<Residence> ResidenceOf(const void* address) {
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    std::optional<Residence> found;
    while (std::getline(smaps, line)) {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        // A mapping's heading: "begin-end perms offset device inode path".
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2) {
            if (found) break;
            inside = begin <= wanted && wanted < end;
            if (inside) {
                unsigned long long inode = 0;
                std::sscanf(line.c_str(), "%*x-%*x %*s %*x %*x:%*x %llu", &inode);
                found.emplace().mapsFile = inode != 0;
            }
            continue;
        }
        if (!inside) continue;
        if (const auto bytes = KilobyteField(line, "Rss")) found->resident = *bytes;
        if (const auto bytes = KilobyteField(line, "AnonHugePages")) found->onHugePages = *bytes;
    }
    return found;
}

// The word in brackets of /sys/kernel/mm/transparent_hugepage/enabled: "always [madvise] never".
std::string HugePageMode() {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(file, modes);
    const size_t open = modes.find('[');
    const size_t close = modes.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return "unknown";
    return modes.substr(open + 1, close - open - 1);
}
