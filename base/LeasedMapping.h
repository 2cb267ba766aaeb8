#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"

// A file's bytes read where they lie, in the page cache, for as long as no other program may
// change them: a read lease makes the system tell us before anyone opens the file for writing or
// cuts it. Where a file is cut under its mapping all the same, a read past its new end gives zeros
// instead of killing the program with a bus error.
// For Linux: mmap, fcntl with F_SETLEASE and F_SETSIG and F_GETLEASE, a real-time signal and a
// self-pipe for the lease breaks, a SIGBUS handler, pread to weigh a first read of mapped pages
// against a copy, and mincore and SCHED_IDLE to warm pages.
// On Windows the share mode is the lease, one that never breaks: while the mapping holds the file
// open, shared for reading only, no other program may open it for writing or cut it. A page that
// cannot be read all the same (a network drive gone) reads as zeros, as a cut file does on Linux.
namespace files {

// The whole of one file, mapped read-only.
class LeasedMapping {
  public:
    // Maps the whole of `file` (an ordinary file open for reading) read-only once the system has
    // granted a read lease on it; null where it does not (another process holds the file open
    // for writing, no right to lease, a file system without leases), where the file is empty, or
    // where it cannot be mapped. The lease lives on a handle of its own (a duplicate of the
    // file's), so the caller may close its File.
    static std::shared_ptr<LeasedMapping> Map(const File& file, std::string fileName);

    LeasedMapping(const LeasedMapping&) = delete;
    LeasedMapping& operator=(const LeasedMapping&) = delete;
    // Unmaps, gives back the lease and closes.
    ~LeasedMapping();

    std::string_view Bytes() const { return {start_, size_}; }
    const std::string& FileName() const { return fileName_; }
    // A first read of the mapped pages costs more than the system's copy of their bytes out of
    // its file cache, as measured on the file's first pages once mapped: several times more on
    // virtual machines whose host shadows the page tables, less elsewhere.
    bool FirstReadCostsMore() const { return firstReadCostsMore_; }
    // Another process has asked to open the file for writing or to cut it: the lease must be
    // given back before the system's lease break time (/proc/sys/fs/lease-break-time) runs out,
    // after which the system takes it back and the file may change under the mapping.
    bool Breaking() const;
    // Gives back the lease, so that the process that asked goes on. The bytes stay mapped, but
    // are from then on the file's as it changes.
    void GiveBackLease();
    // Whether a page past the file's end was read (as zeros) since it was mapped, or since the
    // last call that said so: true once for each time the file is found cut.
    bool TakeLostEnd();
    // Whether this maps the file that `fileName` names (under any of its names).
    bool IsOf(const std::string& fileName) const;
    // Reads a byte of each page of the file that the system holds in memory, until done or
    // until `stop` is asked. The first read of a mapped page costs more than a search of its
    // bytes, so a search that follows goes several times faster. Pages on disk only are left
    // there: reading them would push others out. For a thread of its own, whose priority it
    // lowers to idle first, so that it takes no time that other work wants.
    void WarmPages(std::stop_token stop) const;

  private:
    LeasedMapping(std::string fileName, intptr_t handle, size_t slot);
    static std::shared_ptr<LeasedMapping> MapFile(const File& file, std::string fileName);

    std::string fileName_;
    intptr_t handle_;      // of its own, as File's
    size_t slot_;          // in the table that the signal handlers read
    bool leased_ = false;  // holds the lease, not yet given back
    bool firstReadCostsMore_ = false;
    const char* start_ = nullptr;
    size_t size_ = 0;
    // Which file it is: its device and inode, or its volume and file index on Windows.
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// A handle that becomes readable when the lease of any mapping starts to break: for the event
// loop of the window's thread to watch. Valid for the whole run of the program.
int LeaseBreakNotices();
// Reads away the notices that the handle holds.
void TakeLeaseBreakNotices();
// The mappings still alive, leased or not, breaking or not: for the window's thread, which moves
// off those that break and off the file it is about to write in place, and tells of those cut.
std::vector<std::shared_ptr<LeasedMapping>> LiveMappings();

}  // namespace files
