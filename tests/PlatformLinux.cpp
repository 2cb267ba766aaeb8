/*
 * Gives the tests page-level memory and special file names through POSIX and Linux calls. Tests
 * map a block, restrict access to its pages, unmap it and can then ask whether any of it is still
 * there.
 */
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "Platform.h"

// For Linux: mmap, mprotect, mincore, sysconf, mkfifo.

size_t PageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

char* MapPages(size_t bytes) {
    // MAP_NORESERVE sets no swap space aside, so a large block costs little until it is written.
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(mapped);
}

void UnmapPages(char* start, size_t bytes) {
    munmap(start, bytes);
}

void ProtectPages(char* start, size_t bytes, bool readable) {
    mprotect(start, bytes, readable ? PROT_READ : PROT_NONE);
}

bool AnyPageMapped(char* start, size_t bytes) {
    const size_t page = PageSize();
    unsigned char resident = 0;
    for (size_t at = 0; at < bytes; at += page) {
        // mincore fails on an unmapped page and succeeds on a mapped one, resident or not. Asking
        // page by page matters: one call over the whole range would fail for a single hole.
        // `start` must be page-aligned.
        if (mincore(start + at, page, &resident) == 0) return true;
    }
    return false;
}

int64_t PhysicalBytes() {
    // The cast comes first so that the product is 64 bits wide even where long has 32.
    return static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

// A pipe without a writer would block an open, an endless device a read.
std::vector<std::string> NamesOfNoOrdinaryFile(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "folder");
    mkfifo((folder / "pipe").c_str(), 0600);
    return {(folder / "folder").string(), (folder / "pipe").string(), "/dev/zero", "/dev/urandom"};
}
