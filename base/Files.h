#pragma once

#include <cstdint>
#include <string>

// Raw access to the user's files: the one place that opens, reads and writes them.
namespace files {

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

}  // namespace files
