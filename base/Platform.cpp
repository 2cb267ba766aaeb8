#include "Platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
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

std::string NowhereFolder() {
    return "/dev/null/nowhere";
}

void UseUserLocale() {
    std::setlocale(LC_CTYPE, "");
}

bool LocaleIsMultiByte() {
    return MB_CUR_MAX > 1;
}

std::string LocaleCodeset() {
    return nl_langinfo(CODESET);
}

namespace {

// The one character that iconv makes of `byte` alone, or -1 when it makes none or several.
int32_t SingleCharacter(iconv_t converter, unsigned char byte) {
    char in = static_cast<char>(byte);
    unsigned char out[8];
    char* inAt = &in;
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) return -1;
    if (inLeft != 0 || sizeof out - outLeft != 4) return -1;
    return static_cast<int32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

std::optional<ByteCharacters> SingleByteCharacters(std::string_view codeset) {
    iconv_t converter = iconv_open("UTF-32LE", std::string(codeset).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    ByteCharacters characters;
    for (int byte = 0; byte < 256; ++byte) {
        characters[static_cast<size_t>(byte)] =
            SingleCharacter(converter, static_cast<unsigned char>(byte));
    }
    iconv_close(converter);
    return characters;
}

namespace {
size_t RoundToLargeBlocks(size_t size) {
    return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}
}  // namespace

void* MapLargeBlock(size_t size) {
    // Huge pages need an aligned start: map one huge page more, then trim both ends.
    const size_t rounded = RoundToLargeBlocks(size);
    const size_t mapped = rounded + kLargeBlock;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (base + kLargeBlock - 1) & ~uintptr_t(kLargeBlock - 1);
    if (start > base) munmap(block, start - base);
    if (const uintptr_t tail = base + mapped - (start + rounded); tail > 0) {
        munmap(reinterpret_cast<void*>(start + rounded), tail);
    }
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);  // a hint only
    return reinterpret_cast<void*>(start);
}

void UnmapLargeBlock(void* block, size_t size) {
    munmap(block, RoundToLargeBlocks(size));
}

std::shared_ptr<char[]> AllocateBytes(int64_t size) {
    const auto bytes = static_cast<size_t>(size);
    if (bytes < kLargeBlock) return std::shared_ptr<char[]>(new char[bytes > 0 ? bytes : 1]);
    return std::shared_ptr<char[]>(static_cast<char*>(MapLargeBlock(bytes)),
                                   [bytes](char* block) { UnmapLargeBlock(block, bytes); });
}

}  // namespace platform
