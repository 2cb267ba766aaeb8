#include "LeasedMapping.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <tuple>

#include "Memory.h"

namespace files {

namespace {

// What the signal handlers know of a mapping: atomics only, which they may read and write.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<int> leaseHandle{-1};  // the handle whose lease break the system signals
    std::atomic<uintptr_t> start{0};   // 0 while nothing is mapped
    std::atomic<size_t> size{0};
    std::atomic<bool> breaking{false};
    std::atomic<bool> lostItsEnd{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// More mappings than the program ever keeps at once; beyond them, files are copied.
constexpr size_t kMostMappings = 64;
Slot slots[kMostMappings];

int noticePipe[2] = {-1, -1};
uintptr_t pageSize = 0;
struct sigaction busActionBefore {};

// Real-time signals queue, each with the handle of its lease, so that breaks at once all count.
int LeaseBreakSignal() {
    return SIGRTMIN;
}

// Marks the mapping whose lease breaks and wakes the window's thread; nothing else may run here.
void OnLeaseBreak(int, siginfo_t* info, void*) {
    const int savedError = errno;
    for (Slot& slot : slots) {
        if (slot.leaseHandle.load() == info->si_fd) slot.breaking.store(true);
    }
    // A full pipe already holds a notice that is yet to be read.
    const char notice = 0;
    std::ignore = write(noticePipe[1], &notice, 1);
    errno = savedError;
}

// A read past the end of a file cut under its mapping: zero pages from the faulting page to the
// end of the mapping let the reading go on. Any other bus error is not ours.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const uintptr_t start = slot.start.load();
        const size_t size = slot.size.load();
        if (start == 0 || address < start || address - start >= size) continue;
        const uintptr_t hole = address & ~(pageSize - 1);
        const uintptr_t end = (start + size + pageSize - 1) & ~(pageSize - 1);
        if (mmap(reinterpret_cast<void*>(hole), end - hole, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
            break;
        }
        slot.lostItsEnd.store(true);
        return;
    }
    if (busActionBefore.sa_flags & SA_SIGINFO) {
        busActionBefore.sa_sigaction(signal, info, context);
    } else if (busActionBefore.sa_handler != SIG_DFL && busActionBefore.sa_handler != SIG_IGN) {
        busActionBefore.sa_handler(signal);
    } else {
        // As though this handler had never been there: the signal, taken on return, kills.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    }
}

// Before the first mapping and the first lease, once for the whole program.
void InstallHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        if (pipe2(noticePipe, O_NONBLOCK | O_CLOEXEC) != 0) noticePipe[0] = noticePipe[1] = -1;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = OnLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(LeaseBreakSignal(), &action, nullptr);
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &action, &busActionBefore);
    });
}

// A free slot, now taken; kMostMappings where none is free.
size_t TakeSlot() {
    for (size_t at = 0; at < kMostMappings; ++at) {
        bool free = false;
        if (slots[at].taken.compare_exchange_strong(free, true)) return at;
    }
    return kMostMappings;
}

// Whether a first read of the pages of `mapped`, the file `handle` mapped from its start, costs
// more than the system's copy of their bytes. 256 MB on a virtual machine whose host shadows the
// page tables: 146 ms to read a byte of each page, 61 to 70 ms to copy them all, and the load was
// faster in copies; on another machine, 22 ms against 33 ms, and the load was 10 to 50% faster
// in place. Reading in place saves writing the copy and reading it again, so the first read
// counts as costing more only from kReadCostsMoreFrom times the copy on. Weighed on the first
// stretches of the file, which are about to be read anyway, read and copied in turns; the least
// time of each counts, so that an interruption decides nothing. A file too small to weigh costs
// little either way.
bool FirstReadCostsMoreThanCopy(const char* mapped, size_t size, int handle) {
    constexpr size_t kStretch = size_t(64) << 10;  // the pages that the system maps at one fault
    constexpr size_t kTurns = 4;
    if (size < 2 * kTurns * kStretch) return false;
    // Touched before the copies are timed.
    const std::shared_ptr<char[]> copy = memory::AllocateBytes(kStretch);
    std::memset(copy.get(), 0, kStretch);
    using Clock = std::chrono::steady_clock;
    Clock::duration leastRead = Clock::duration::max();
    Clock::duration leastCopy = Clock::duration::max();
    const volatile char* bytes = mapped;
    for (size_t turn = 0; turn < kTurns; ++turn) {
        const size_t read = 2 * turn * kStretch;
        Clock::time_point start = Clock::now();
        for (size_t at = read; at < read + kStretch; at += pageSize) static_cast<void>(bytes[at]);
        leastRead = std::min(leastRead, Clock::now() - start);
        start = Clock::now();
        if (pread(handle, copy.get(), kStretch, static_cast<off_t>(read + kStretch)) !=
            static_cast<ssize_t>(kStretch)) {
            return false;
        }
        leastCopy = std::min(leastCopy, Clock::now() - start);
    }
    // Half as much again: in place, the load also saves writing the copy and reading it back,
    // and where a first read cost about a copy, the two roads took nearly the same time (when it
    // was chosen). Here a first read takes 0.5 to 0.8 of a copy (4.2 against 8.2 us a stretch), and
    // the open and filter of the bench's log in place 24 ms against 26 in copies, 97 against 122 on
    // one thread. To repeat: `bench/run.py build-bench --against build-bench` times each road here.
    constexpr double kReadCostsMoreFrom = 1.5;
    return leastRead > kReadCostsMoreFrom * leastCopy;
}

}  // namespace

std::shared_ptr<LeasedMapping> LeasedMapping::MapFile(const File& file, std::string fileName) {
    InstallHandlers();
    const int handle = fcntl(file.handle_, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return nullptr;
    const size_t slot = TakeSlot();
    if (slot == kMostMappings) {
        close(handle);
        return nullptr;
    }
    // From here on, its destructor undoes what was done when a step fails.
    std::shared_ptr<LeasedMapping> mapping(new LeasedMapping(std::move(fileName), handle, slot));
    slots[slot].leaseHandle.store(handle);
    // The system signals a break to the thread that took the lease, which may be a worker gone by
    // then: the whole process is told instead.
    if (fcntl(handle, F_SETSIG, LeaseBreakSignal()) != 0 ||
        fcntl(handle, F_SETLEASE, F_RDLCK) != 0 || fcntl(handle, F_SETOWN, getpid()) != 0) {
        return nullptr;
    }
    mapping->leased_ = true;
    // The size once leased: from then on no one cuts the file without our knowing.
    struct stat status {};
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return nullptr;
    }
    const auto size = static_cast<size_t>(status.st_size);
    void* start = mmap(nullptr, size, PROT_READ, MAP_SHARED, handle, 0);
    if (start == MAP_FAILED) return nullptr;
    mapping->start_ = static_cast<const char*>(start);
    mapping->size_ = size;
    mapping->device_ = status.st_dev;
    mapping->inode_ = status.st_ino;
    slots[slot].size.store(size);
    slots[slot].start.store(reinterpret_cast<uintptr_t>(start));
    // Once the signal handler knows the mapping: the file may be cut under it meanwhile.
    mapping->firstReadCostsMore_ = FirstReadCostsMoreThanCopy(mapping->start_, size, handle);
    return mapping;
}

LeasedMapping::LeasedMapping(std::string fileName, intptr_t handle, size_t slot)
    : fileName_(std::move(fileName)), handle_(handle), slot_(slot) {}

LeasedMapping::~LeasedMapping() {
    Slot& slot = slots[slot_];
    slot.start.store(0);
    slot.size.store(0);
    slot.leaseHandle.store(-1);
    slot.breaking.store(false);
    slot.lostItsEnd.store(false);
    slot.taken.store(false);
    if (start_ != nullptr) munmap(const_cast<char*>(start_), size_);
    // The caller's handle may still hold the same open file, and with it the lease.
    if (leased_) fcntl(handle_, F_SETLEASE, F_UNLCK);
    close(handle_);
}

bool LeasedMapping::Breaking() const {
    // The system confirms it: a handle closed and its number reused by a later mapping may
    // still have a break signalled under that number.
    return leased_ && slots[slot_].breaking.load() && fcntl(handle_, F_GETLEASE) == F_UNLCK;
}

void LeasedMapping::GiveBackLease() {
    if (!leased_) return;
    slots[slot_].leaseHandle.store(-1);
    fcntl(handle_, F_SETLEASE, F_UNLCK);
    slots[slot_].breaking.store(false);
    leased_ = false;
}

bool LeasedMapping::TakeLostEnd() {
    return slots[slot_].lostItsEnd.exchange(false);
}

bool LeasedMapping::IsOf(const std::string& fileName) const {
    struct stat status {};
    return stat(fileName.c_str(), &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
}

void LeasedMapping::WarmPages(std::stop_token stop) const {
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    // A step takes about a millisecond: a stop asked is heard at once.
    const size_t step = size_t(512) * pageSize;
    std::vector<unsigned char> inMemory(step / pageSize);
    const volatile char* bytes = start_;
    for (size_t at = 0; at < size_ && !stop.stop_requested(); at += step) {
        const size_t length = std::min(step, size_ - at);
        if (mincore(const_cast<char*>(start_ + at), length, inMemory.data()) != 0) return;
        for (size_t page = 0; page * pageSize < length; ++page) {
            // Read, as the byte is volatile, though nothing uses it.
            if (inMemory[page] & 1) static_cast<void>(bytes[at + page * pageSize]);
        }
    }
}

int LeaseBreakNotices() {
    InstallHandlers();
    return noticePipe[0];
}

void TakeLeaseBreakNotices() {
    char notices[64];
    while (read(LeaseBreakNotices(), notices, sizeof notices) > 0) {
    }
}

}  // namespace files
