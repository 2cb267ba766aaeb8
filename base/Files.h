#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// Raw access to the user's files: the one place that opens, reads and writes them.
// For Linux: POSIX files, and fallocate to reserve space on disk.
// For Windows: CreateFileA with the share modes that keep others from changing a file being read
// or written, ReadFile and WriteFile, SetFileInformationByHandle to reserve space on disk and cut,
// GetFinalPathNameByHandleA to follow links, ReplaceFileA and MoveFileExA to put a new file in
// the old one's place, and FormatMessageA.
namespace files {

// An open file. Moves, never copies; closes itself.
class File {
  public:
    File() = default;
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, kClosed);
        }
        return *this;
    }
    ~File() { Close(); }

    bool IsOpen() const { return handle_ != kClosed; }
    // Size of the file in bytes; -1 on an error.
    int64_t Size() const;
    // Reads `count` bytes from `offset` on, fewer only where the file ends; returns how many were
    // read, -1 on an error. Moves no file position, so threads may read at once.
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const;
    // Writes all `count` bytes; false when the file took fewer (a full disk, a size limit).
    bool WriteAll(const char* data, int64_t count) const;
    // Takes the space on disk for the first `size` bytes, changing neither the file's size nor
    // its bytes, so that writing them cannot fail for want of space; false where the space cannot
    // be had (a full disk, a limit on the size of a file, a file system that takes no such
    // reservation).
    bool Reserve(int64_t size) const;
    // Cuts the file, or lengthens it with zero bytes, to `size` bytes.
    bool Resize(int64_t size) const;
    // Sends what was written through to the disk; false when the disk did not take it.
    bool Flush() const;
    // Gives this file the owner and group of `original` where the process may, else leaves it
    // the process's, and the mode of `original`; false when the mode could not be set. On Linux:
    // the permission and sticky bits, and the set-user-ID and set-group-ID bits only where this
    // file now has the owner (and for set-group-ID the group) whose rights they lend to whoever
    // runs it, taken once the file is written, as a write clears them unless the writer may keep
    // them. On Windows: its attributes (hidden, system, archive), where ReplaceFileA does not
    // carry them over.
    bool TakeOwnerAndModeOf(const File& original) const;
    // Closes now; false when the system reported that buffered data could not be written.
    bool Close();

  private:
    // The platform's unit opens files through Handles, and its mapping maps them.
    friend struct Handles;
    friend class LeasedMapping;
    // A descriptor on Linux, a HANDLE on Windows; both systems give -1 for a failed open.
    static constexpr intptr_t kClosed = -1;
    explicit File(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = kClosed;
};

// Opens an existing ordinary file read-only; the result is not open when that fails or when
// the name is not an ordinary file.
File OpenForReading(const std::string& fileName);
// How ReplaceContents ended.
enum class Replacement {
    Done,          // the file holds exactly the new bytes
    CannotCreate,  // the file could not be created or opened for writing; nothing changed
    CannotWrite,   // writing, flushing or renaming failed, or no space could be reserved for
                   // writing in place; the old file is as it was, unless the disk failed while
                   // it was written in place
};

// Makes the ordinary file `fileName` (created when missing) hold exactly `bytes`, so that a
// failure leaves the old file whole: the bytes go to a new file in the same folder, which then
// takes the old one's place, its permission and sticky bits and, where the process may, its owner
// and group. The set-user-ID and set-group-ID bits stay only where the owner (and for the second
// the group) stays: a save by the owner or by a privileged process keeps them, anyone else's
// clears them, as the system clears them on such a write in place.
// A symbolic link stays a link: the file it points to is replaced. Only a user who may write the
// file may replace it. A file with more than one name (hard links), and a writable file whose
// folder refuses a new file or refuses to let the file be replaced, is written in place instead,
// so that every name shows the new bytes: only once the space for them is reserved, so that a
// full disk still leaves the old bytes. `beforeWritingInPlace`, when given, runs just before the
// file is opened to be written in place: whoever maps the file must move off it first. On Windows,
// where a file that is held open even for reading cannot be replaced either, it runs also when
// the file is found held, before it is tried once more: the holder may be this program.
Replacement ReplaceContents(const std::string& fileName, std::string_view bytes,
                            const std::function<void()>& beforeWritingInPlace = {});

// The text of the last failed system call, for messages.
std::string LastErrorText();

}  // namespace files
