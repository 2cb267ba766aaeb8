#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The operating system's services the program needs, kept in this one unit so that nothing
// else depends on the platform: raw file access and large memory blocks.
namespace platform {

// An open file. Moves, never copies; closes itself.
class File {
  public:
    File() = default;
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    File& operator=(File&& other) noexcept;
    ~File();

    bool IsOpen() const { return handle_ >= 0; }
    // Size of the file in bytes; -1 on an error.
    int64_t Size() const;
    int64_t Position() const;
    // Reads up to `count` bytes; returns how many were read, 0 at the end, -1 on an error.
    int64_t Read(char* buffer, int64_t count) const;
    // Writes all `count` bytes; false when the file took fewer (a full disk, a size limit).
    bool WriteAll(const char* data, int64_t count) const;
    // Closes now; false when the system reported that buffered data could not be written.
    bool Close();

  private:
    friend File OpenOrdinaryFile(const std::string& fileName, int flags);
    explicit File(int handle) : handle_(handle) {}
    int handle_ = -1;
};

// Opens an existing ordinary file read-only; the result is not open when that fails or when
// the name is not an ordinary file.
File OpenForReading(const std::string& fileName);
// Creates a file, or empties an existing ordinary file, for writing; not open when that fails
// or when the name is not an ordinary file.
File CreateForWriting(const std::string& fileName);

// The text of the last failed system call, for messages.
std::string LastErrorText();

// Blocks from this size up come straight from the system, aligned for huge pages: the first
// touch of fresh memory costs more than reading a file into it, and huge pages cut that cost.
// Pages that are never touched take no memory.
constexpr size_t kLargeBlock = size_t(2) << 20;

// A block of at least kLargeBlock bytes; raises std::bad_alloc when there is no room.
void* MapLargeBlock(size_t size);
// Gives back a block from MapLargeBlock, with the size it was asked for.
void UnmapLargeBlock(void* block, size_t size);

// Makes the user's locale the program's for character types: what a byte is (a letter, a
// digit, ...) and which character set the text is in.
void UseUserLocale();
// Whether the locale's character set takes more than one byte for some characters (UTF-8).
bool LocaleIsMultiByte();
// The name of the locale's character set, as the system names it ("ISO-8859-1").
std::string LocaleCodeset();

// The character (Unicode code point) each byte stands for in a single-byte character set, or
// -1 for a byte that stands for none; nothing when the system does not know the set.
using ByteCharacters = std::array<int32_t, 256>;
std::optional<ByteCharacters> SingleByteCharacters(std::string_view codeset);

// A folder that can never exist, for settings that must not be kept anywhere.
std::string NowhereFolder();

// A block of `size` bytes for a text, large or small.
std::shared_ptr<char[]> AllocateBytes(int64_t size);

}  // namespace platform
