#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

File::~File() {
    Close();
}

int64_t File::Size() const {
    struct stat status {};
    return fstat(handle_, &status) == 0 ? status.st_size : -1;
}

int64_t File::Position() const {
    return lseek(handle_, 0, SEEK_CUR);
}

int64_t File::Read(char* buffer, int64_t count) const {
    for (;;) {
        ssize_t got = read(handle_, buffer, static_cast<size_t>(count));
        if (got >= 0 || errno != EINTR) return got;
    }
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

bool File::Close() {
    if (handle_ < 0) return true;
    bool closed = close(handle_) == 0;
    handle_ = -1;
    return closed;
}

// Only ordinary files are texts: a pipe, a device or a folder would never end, block the program,
// swallow a saved text or fail on the first read. O_NONBLOCK keeps the open itself from blocking
// on a pipe; it changes nothing for an ordinary file, and neither does O_TRUNC for anything else.
File OpenOrdinaryFile(const std::string& fileName, int flags) {
    File file(open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
    struct stat status {};
    if (file.IsOpen() && (fstat(file.handle_, &status) != 0 || !S_ISREG(status.st_mode))) {
        file.Close();
        errno = EINVAL;
    }
    return file;
}

File OpenForReading(const std::string& fileName) {
    return OpenOrdinaryFile(fileName, O_RDONLY);
}

File CreateForWriting(const std::string& fileName) {
    return OpenOrdinaryFile(fileName, O_WRONLY | O_CREAT | O_TRUNC);
}

std::string LastErrorText() {
    return std::strerror(errno);
}

}  // namespace files
