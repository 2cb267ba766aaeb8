#include "Files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>

namespace files {

struct Handles {
    static File Own(int handle) { return File(handle); }
    static int Of(const File& file) { return static_cast<int>(file.handle_); }
};

int64_t File::Size() const {
    struct stat status {};
    return fstat(handle_, &status) == 0 ? status.st_size : -1;
}

int64_t File::ReadAt(int64_t offset, char* buffer, int64_t count) const {
    int64_t filled = 0;
    while (filled < count) {
        const ssize_t got = pread(handle_, buffer + filled, static_cast<size_t>(count - filled),
                                  static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

bool File::WriteAll(const char* data, int64_t count) const {
    while (count > 0) {
        ssize_t written = write(handle_, data, static_cast<size_t>(count));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        count -= written;
    }
    return true;
}

bool File::Reserve(int64_t size) const {
    // Some file systems reserve past the process's limit on the size of a file (ext4 does):
    // the writing would then meet the limit part way.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    // No space is needed for no bytes, and the system refuses to reserve it.
    return size == 0 || fallocate(handle_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
}

bool File::Resize(int64_t size) const {
    return ftruncate(handle_, static_cast<off_t>(size)) == 0;
}

bool File::Flush() const {
    // Some network and user-space file systems cannot flush at all and say so: what was written
    // is then as safe as they make it, which is no failed write.
    return fsync(handle_) == 0 || errno == EINVAL || errno == ENOSYS;
}

bool File::TakeOwnerAndModeOf(const File& original) const {
    struct stat old {};
    if (fstat(original.handle_, &old) != 0) return false;
    // Only a privileged process may give a file away; others may still pass it to a group of
    // theirs. A refusal leaves the file the saver's, which is no reason to fail.
    if (fchown(handle_, old.st_uid, old.st_gid) != 0) {
        std::ignore = fchown(handle_, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    if (fstat(handle_, &now) != 0) return false;
    // After the owner, as giving a file away clears the set-ID bits. A file that became the
    // saver's would lend the saver's rights where the old one lent its owner's: it keeps none.
    mode_t mode = old.st_mode & (S_ISVTX | 0777);
    if (now.st_uid == old.st_uid) {
        mode |= old.st_mode & S_ISUID;
        if (now.st_gid == old.st_gid) mode |= old.st_mode & S_ISGID;
    }
    return fchmod(handle_, mode) == 0;
}

bool File::Close() {
    if (!IsOpen()) return true;
    bool closed = close(handle_) == 0;
    handle_ = kClosed;
    return closed;
}

// Only ordinary files are texts: a pipe, a device or a folder would never end, block the program,
// swallow a saved text or fail on the first read. O_NONBLOCK keeps the open itself from blocking
// on a pipe; it changes nothing for an ordinary file, and neither does O_TRUNC for anything else.
namespace {

File OpenOrdinaryFile(const std::string& fileName, int flags, unsigned mode) {
    const int handle = open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    struct stat status {};
    if (handle >= 0 && (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(handle);
        errno = EINVAL;
        return {};
    }
    return Handles::Own(handle);
}

// As many links as the system itself follows in one name.
constexpr int kMostLinksFollowed = 40;

// The name that `fileName` leads to through symbolic links: a file, or where a dangling link
// would have it created. "" when a link cannot be read or the links go round in a loop.
std::string FollowLinks(std::string fileName) {
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat status {};
        if (lstat(fileName.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return fileName;
        char target[PATH_MAX];
        const ssize_t length = readlink(fileName.c_str(), target, sizeof target);
        if (length <= 0 || length == sizeof target) return "";
        // A relative link counts from the folder that holds it.
        const std::string_view linked(target, static_cast<size_t>(length));
        const size_t folderEnd = linked.front() == '/' ? 0 : fileName.rfind('/') + 1;
        fileName = fileName.substr(0, folderEnd) + std::string(linked);
    }
    errno = ELOOP;
    return "";
}

// Creates a file that no one else has open under a new name in `folder` (which ends in '/', or is
// "" for the current folder), hidden and named after `baseName`; sets `createdName`.
File CreateUniqueFile(const std::string& folder, const std::string& baseName, unsigned mode,
                      std::string& createdName) {
    // Cut, so that a name near the system's limit still takes the suffix.
    constexpr size_t kMostNameBytes = 64;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937_64 pick(static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, ' ');
        for (char& letter : suffix) letter = kLetters[pick() % kLetters.size()];
        createdName = folder + "." + baseName.substr(0, kMostNameBytes) + "." + suffix;
        File file = OpenOrdinaryFile(createdName, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (file.IsOpen() || errno != EEXIST) return file;
    }
    return {};
}

// The folder will not take a new file, or will not let the old one be replaced (a sticky folder,
// a file mounted over): writing the file in place may still be allowed.
bool FolderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// The permission, set-ID and sticky bits of the file `handle`; 0 on an error.
mode_t ModeOf(int handle) {
    struct stat status {};
    return fstat(handle, &status) == 0 ? status.st_mode & 07777 : 0;
}

// Once the file `handle` is written in place: gives it back the set-ID bits of `before`, its mode
// until then, which a write clears unless the writer may keep them, where this process owns the
// file. A write by anyone but the owner must not leave the owner's rights on bytes the owner
// never wrote, and only the owner may set the bits.
void KeepSetIdBits(int handle, mode_t before) {
    struct stat status {};
    if ((before & (S_ISUID | S_ISGID)) == 0 || fstat(handle, &status) != 0) return;
    if (status.st_uid != geteuid() || (status.st_mode & 07777) == before) return;
    // The owner's own bits: a failure leaves the file as any writer's write leaves it.
    std::ignore = fchmod(handle, before);
}

// Writes the file over from its start and cuts it to the new length. The space for the new bytes
// is reserved first, while nothing has changed: then only a failing disk can stop the writing.
Replacement WriteInPlace(const std::string& target, std::string_view bytes,
                         const std::function<void()>& beforeWritingInPlace) {
    if (beforeWritingInPlace) beforeWritingInPlace();
    File file = OpenOrdinaryFile(target, O_WRONLY, 0);
    if (!file.IsOpen()) return Replacement::CannotCreate;
    // Reserving the space clears the set-ID bits already, a failed reservation included.
    const mode_t before = ModeOf(Handles::Of(file));
    const auto size = static_cast<int64_t>(bytes.size());
    bool written = file.Reserve(size) && file.WriteAll(bytes.data(), size) && file.Resize(size);
    KeepSetIdBits(Handles::Of(file), before);
    written = written && file.Flush();
    return file.Close() && written ? Replacement::Done : Replacement::CannotWrite;
}

// Makes a rename in `folder` last through a crash. The new file is in place already, so a folder
// that cannot be opened (no read permission) or flushed is no reason to report a failed save.
void FlushFolder(const std::string& folder) {
    const int handle =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    fsync(handle);
    close(handle);
}

}  // namespace

File OpenForReading(const std::string& fileName) {
    return OpenOrdinaryFile(fileName, O_RDONLY, 0);
}

Replacement ReplaceContents(const std::string& fileName, std::string_view bytes,
                            const std::function<void()>& beforeWritingInPlace) {
    const std::string target = FollowLinks(fileName);
    if (target.empty()) return Replacement::CannotCreate;
    struct stat status {};
    const bool exists = lstat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return Replacement::CannotCreate;
    if (exists && !S_ISREG(status.st_mode)) return Replacement::CannotCreate;
    // A new file renamed over one name would leave the other names with the old bytes.
    if (exists && status.st_nlink > 1) return WriteInPlace(target, bytes, beforeWritingInPlace);
    const size_t folderEnd = target.rfind('/') + 1;
    const std::string folder = target.substr(0, folderEnd);
    const std::string baseName = target.substr(folderEnd);
    if (baseName.empty()) return Replacement::CannotCreate;

    // A rename asks the folder, not the file: only a user who may write the file may replace it.
    // The file is opened for reading only: opening it for writing would break the read lease of
    // whoever maps it (this program, for one), though the rename leaves its bytes alone.
    File original;
    if (exists) {
        original = OpenOrdinaryFile(target, O_RDONLY, 0);
        if (!original.IsOpen() || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return Replacement::CannotCreate;
        }
    }
    // The new file is the saver's alone until it has its bytes, and then takes the old file's
    // owner and mode: a write after them would clear the set-ID bits.
    std::string temporaryName;
    File temporary = CreateUniqueFile(folder, baseName, exists ? 0600 : 0666, temporaryName);
    if (!temporary.IsOpen()) {
        if (exists && FolderRefuses(errno))
            return WriteInPlace(target, bytes, beforeWritingInPlace);
        return Replacement::CannotCreate;
    }
    bool written = temporary.WriteAll(bytes.data(), static_cast<int64_t>(bytes.size())) &&
                   (!exists || temporary.TakeOwnerAndModeOf(original)) && temporary.Flush();
    written = temporary.Close() && written;
    if (written && rename(temporaryName.c_str(), target.c_str()) == 0) {
        FlushFolder(folder);
        return Replacement::Done;
    }
    const int error = errno;
    unlink(temporaryName.c_str());
    if (written && exists && FolderRefuses(error))
        return WriteInPlace(target, bytes, beforeWritingInPlace);
    return Replacement::CannotWrite;
}

std::string LastErrorText() {
    return std::strerror(errno);
}

}  // namespace files
