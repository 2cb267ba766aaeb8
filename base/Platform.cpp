#include "Platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace platform {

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

File OpenForReading(const std::string& fileName) {
    // Only ordinary files are texts: a pipe, a device or a folder would never end, block the
    // program or read as an error. O_NONBLOCK keeps opening a pipe without a writer from hanging;
    // it changes nothing for an ordinary file.
    File file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.IsOpen() && (fstat(file.handle_, &status) != 0 || !S_ISREG(status.st_mode))) {
        file.Close();
        errno = EINVAL;
    }
    return file;
}

File CreateForWriting(const std::string& fileName) {
    return File(open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

std::string LastErrorText() {
    return std::strerror(errno);
}

std::shared_ptr<char[]> AllocateBytes(int64_t size) {
    constexpr int64_t kHugePage = 2 << 20;
    if (size < kHugePage) return std::shared_ptr<char[]>(new char[size > 0 ? size : 1]);

    // Huge pages need an aligned start: map one page more and start at the first boundary.
    size_t rounded = static_cast<size_t>((size + kHugePage - 1) / kHugePage * kHugePage);
    size_t mapped = rounded + kHugePage;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    auto start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);  // a hint only
    return std::shared_ptr<char[]>(reinterpret_cast<char*>(start),
                                   [block, mapped](char*) { munmap(block, mapped); });
}

}  // namespace platform
