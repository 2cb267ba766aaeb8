#include "LeasedMapping.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace files {

namespace {

// The file is mapped in views of this many bytes, side by side: a view is what Windows unmaps at
// once, so a page that cannot be read costs at most the rest of its view besides the views after
// it. A multiple of the allocation granularity (64 KiB), where views must start.
constexpr size_t kViewBytes = size_t(1) << 20;

// What the exception handler knows of a mapping, under its lock.
struct Slot {
    std::atomic<bool> taken{false};
    SRWLOCK lock = SRWLOCK_INIT;
    uintptr_t start = 0;  // 0 while nothing is mapped
    size_t size = 0;
    size_t views = 0;
    size_t firstZeroView = 0;  // the views from here on are zero pages of our own
    std::atomic<bool> lostItsEnd{false};
};

// More mappings than the program ever keeps at once; beyond them, files are copied.
constexpr size_t kMostMappings = 64;
Slot slots[kMostMappings];

size_t ViewLength(const Slot& slot, size_t view) {
    return std::min(kViewBytes, slot.size - view * kViewBytes);
}

// Gives back the views from `first` to the zero views, each then taken by zero pages at the same
// place; false where a place was taken by another allocation meanwhile.
bool ZeroViewsFrom(Slot& slot, size_t first) {
    for (size_t view = first; view < slot.firstZeroView; ++view) {
        void* at = reinterpret_cast<void*>(slot.start + view * kViewBytes);
        UnmapViewOfFile(at);
        if (VirtualAlloc(at, ViewLength(slot, view), MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) !=
            at) {
            return false;
        }
    }
    slot.firstZeroView = std::min(first, slot.firstZeroView);
    return true;
}

// A read of a mapped page that the system cannot bring in (EXCEPTION_IN_PAGE_ERROR: a network
// drive gone, removed media; under Wine, a file cut by a Linux program shows as an access
// violation) makes its view and those after it zero pages, and the reading goes on. Another
// thread that reads a view while it is swapped faults too, waits here and reads the zeros.
// Any other fault is not ours.
LONG CALLBACK OnPageFault(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const bool lostPage = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                          record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!lostPage || record.NumberParameters < 2 || record.ExceptionInformation[0] != 0) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const uintptr_t address = record.ExceptionInformation[1];
    for (Slot& slot : slots) {
        if (!slot.taken.load()) continue;
        AcquireSRWLockExclusive(&slot.lock);
        if (slot.start == 0 || address < slot.start || address - slot.start >= slot.size) {
            ReleaseSRWLockExclusive(&slot.lock);
            continue;
        }
        const bool zeroed = ZeroViewsFrom(slot, (address - slot.start) / kViewBytes);
        ReleaseSRWLockExclusive(&slot.lock);
        if (!zeroed) return EXCEPTION_CONTINUE_SEARCH;
        slot.lostItsEnd.store(true);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void InstallHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] { AddVectoredExceptionHandler(1, OnPageFault); });
}

// A free slot, now taken; kMostMappings where none is free.
size_t TakeSlot() {
    for (size_t at = 0; at < kMostMappings; ++at) {
        bool free = false;
        if (slots[at].taken.compare_exchange_strong(free, true)) return at;
    }
    return kMostMappings;
}

// Maps the views of `section` side by side from a place found free; the place, or 0 where the
// views could not be mapped. Another thread may take part of the place between finding and
// mapping: then the views are let go and another place is found.
uintptr_t MapViews(HANDLE section, size_t size, size_t views) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        void* place = VirtualAlloc(nullptr, views * kViewBytes, MEM_RESERVE, PAGE_NOACCESS);
        if (place == nullptr) return 0;
        VirtualFree(place, 0, MEM_RELEASE);
        const auto start = reinterpret_cast<uintptr_t>(place);
        size_t mapped = 0;
        for (; mapped < views; ++mapped) {
            const uint64_t offset = uint64_t(mapped) * kViewBytes;
            void* at = reinterpret_cast<void*>(start + mapped * kViewBytes);
            if (MapViewOfFileEx(section, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                static_cast<DWORD>(offset), std::min(kViewBytes, size - offset),
                                at) != at) {
                break;
            }
        }
        if (mapped == views) return start;
        while (mapped > 0) UnmapViewOfFile(reinterpret_cast<void*>(start + --mapped * kViewBytes));
    }
    return 0;
}

}  // namespace

std::shared_ptr<LeasedMapping> LeasedMapping::MapFile(const File& file, std::string fileName) {
    InstallHandler();
    // A handle of its own, shared for reading only: opening it fails while another program has
    // the file open for writing, and from then on no other program may open it so or cut it.
    const HANDLE handle =
        ReOpenFile(reinterpret_cast<HANDLE>(file.handle_), GENERIC_READ, FILE_SHARE_READ, 0);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const size_t slot = TakeSlot();
    if (slot == kMostMappings) {
        CloseHandle(handle);
        return nullptr;
    }
    // From here on, its destructor undoes what was done when a step fails.
    std::shared_ptr<LeasedMapping> mapping(
        new LeasedMapping(std::move(fileName), reinterpret_cast<intptr_t>(handle), slot));
    mapping->leased_ = true;
    LARGE_INTEGER fileSize{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileSizeEx(handle, &fileSize) || fileSize.QuadPart <= 0 ||
        !GetFileInformationByHandle(handle, &information)) {
        return nullptr;
    }
    const auto size = static_cast<size_t>(fileSize.QuadPart);
    const HANDLE section = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (section == nullptr) return nullptr;
    const size_t views = (size + kViewBytes - 1) / kViewBytes;
    // The views keep the section for as long as they are mapped.
    const uintptr_t start = MapViews(section, size, views);
    CloseHandle(section);
    if (start == 0) return nullptr;
    mapping->start_ = reinterpret_cast<const char*>(start);
    mapping->size_ = size;
    mapping->device_ = information.dwVolumeSerialNumber;
    mapping->inode_ = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    Slot& own = slots[slot];
    AcquireSRWLockExclusive(&own.lock);
    own.start = start;
    own.size = size;
    own.views = views;
    own.firstZeroView = views;
    ReleaseSRWLockExclusive(&own.lock);
    return mapping;
}

LeasedMapping::LeasedMapping(std::string fileName, intptr_t handle, size_t slot)
    : fileName_(std::move(fileName)), handle_(handle), slot_(slot) {}

LeasedMapping::~LeasedMapping() {
    Slot& slot = slots[slot_];
    AcquireSRWLockExclusive(&slot.lock);
    for (size_t view = 0; view < slot.views; ++view) {
        void* at = reinterpret_cast<void*>(slot.start + view * kViewBytes);
        if (view < slot.firstZeroView) {
            UnmapViewOfFile(at);
        } else {
            VirtualFree(at, 0, MEM_RELEASE);
        }
    }
    slot.start = 0;
    slot.size = slot.views = slot.firstZeroView = 0;
    ReleaseSRWLockExclusive(&slot.lock);
    slot.lostItsEnd.store(false);
    slot.taken.store(false);
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// No other program may open the file for writing while it is mapped: there is nothing to break.
bool LeasedMapping::Breaking() const {
    return false;
}

void LeasedMapping::GiveBackLease() {
    leased_ = false;
}

bool LeasedMapping::TakeLostEnd() {
    return slots[slot_].lostItsEnd.exchange(false);
}

bool LeasedMapping::IsOf(const std::string& fileName) const {
    const HANDLE handle = CreateFileA(fileName.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return known && information.dwVolumeSerialNumber == device_ &&
           (uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow) == inode_;
}

// Windows tells no program which pages of a file it holds in memory (Linux's mincore); reading
// them all would bring the file in from disk and push out what others use. The first search pays
// for the first read of each page instead.
void LeasedMapping::WarmPages(std::stop_token) const {}

// No lease breaks on Windows: a handle that never becomes readable.
int LeaseBreakNotices() {
    return -1;
}

void TakeLeaseBreakNotices() {}

}  // namespace files
