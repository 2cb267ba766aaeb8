#include "Files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

namespace files {

struct Handles {
    static File Own(HANDLE handle) { return File(reinterpret_cast<intptr_t>(handle)); }
};

namespace {

HANDLE Native(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
constexpr int64_t kMostBytesPerCall = int64_t(1) << 30;

}  // namespace

int64_t File::Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(Native(handle_), &size) ? size.QuadPart : -1;
}

int64_t File::ReadAt(int64_t offset, char* buffer, int64_t count) const {
    int64_t filled = 0;
    while (filled < count) {
        // The offset goes with each call: threads that read at once do not meet.
        const auto at = static_cast<uint64_t>(offset + filled);
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto wanted = static_cast<DWORD>(std::min(count - filled, kMostBytesPerCall));
        DWORD got = 0;
        if (!ReadFile(Native(handle_), buffer + filled, wanted, &got, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

bool File::WriteAll(const char* data, int64_t count) const {
    while (count > 0) {
        DWORD written = 0;
        const auto step = static_cast<DWORD>(std::min(count, kMostBytesPerCall));
        if (!WriteFile(Native(handle_), data, step, &written, nullptr) || written == 0)
            return false;
        data += written;
        count -= written;
    }
    return true;
}

bool File::Reserve(int64_t size) const {
    // Space the file already has on disk needs no reservation; Wine takes none at all. Asking for
    // less than the file holds would cut it.
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(Native(handle_), FileStandardInfo, &standard,
                                     sizeof standard) &&
        size <= standard.AllocationSize.QuadPart) {
        return true;
    }
    FILE_ALLOCATION_INFO space{};
    space.AllocationSize.QuadPart = size;
    return SetFileInformationByHandle(Native(handle_), FileAllocationInfo, &space, sizeof space);
}

bool File::Resize(int64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(Native(handle_), FileEndOfFileInfo, &end, sizeof end);
}

bool File::Flush() const {
    return FlushFileBuffers(Native(handle_));
}

bool File::TakeOwnerAndModeOf(const File& original) const {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(Native(original.handle_), FileBasicInfo, &basic,
                                      sizeof basic)) {
        return false;
    }
    // Times of 0 leave the new file's own.
    FILE_BASIC_INFO taken{};
    taken.FileAttributes = basic.FileAttributes & kKept;
    if (taken.FileAttributes == 0) taken.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(Native(handle_), FileBasicInfo, &taken, sizeof taken);
}

bool File::Close() {
    if (!IsOpen()) return true;
    const bool closed = CloseHandle(Native(handle_));
    handle_ = kClosed;
    return closed;
}

namespace {

// Only files on a disk are texts: a device (NUL, CON, a serial port) or a pipe would never end,
// block the program or swallow a saved text. A folder does not open without
// FILE_FLAG_BACKUP_SEMANTICS.
File OpenOrdinaryFile(const std::string& fileName, DWORD access, DWORD sharing, DWORD creation) {
    const HANDLE handle = CreateFileA(fileName.c_str(), access, sharing, nullptr, creation,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    return Handles::Own(handle);
}

// The Part's share mode for saving: no one else may have the file open, for reading or writing.
File OpenToWrite(const std::string& fileName) {
    return OpenOrdinaryFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
}

// What the name stands for once a file is there: its final path through links, how many names
// it has, and whether it may be written.
struct Found {
    std::string path;
    DWORD names = 0;
    bool readOnly = false;
};

// A final path in the form the user gave, without the prefix that lifts the limit of its length:
// the functions that take 8-bit names keep to MAX_PATH all the same.
std::string WithoutLongPathPrefix(std::string path) {
    if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

// The file that `fileName` names; an empty path where there is none. False where the name stands
// for something that takes no text (a folder, a device) or cannot be looked at.
bool Find(const std::string& fileName, Found& found) {
    const HANDLE handle = CreateFileA(fileName.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION information{};
    char path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
    const bool ordinary = GetFileType(handle) == FILE_TYPE_DISK &&
                          GetFileInformationByHandle(handle, &information) &&
                          !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          length > 0 && length < sizeof path;
    CloseHandle(handle);
    if (!ordinary) return false;
    found.path = WithoutLongPathPrefix(std::string(path, length));
    found.names = information.nNumberOfLinks;
    found.readOnly = information.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    return true;
}

// Opens `fileName` to write it; where someone holds it, lets `beforeChanging` move this program
// off it and tries once more.
File OpenToWriteOnceFree(const std::string& fileName, const std::function<void()>& beforeChanging) {
    File file = OpenToWrite(fileName);
    if (!file.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION && beforeChanging) {
        beforeChanging();
        file = OpenToWrite(fileName);
    }
    return file;
}

// Creates a file that no one else has open under a new name in `folder` (which ends in a
// separator, or is "" for the current folder), named after `baseName` behind a dot; sets
// `createdName`.
File CreateUniqueFile(const std::string& folder, const std::string& baseName,
                      std::string& createdName) {
    // Cut, so that a name near the system's limit still takes the suffix, and the whole
    // path stays within MAX_PATH (the dot, a dot and 8 letters, the final NUL).
    constexpr size_t kMostNameBytes = 64;
    const size_t pathLeft = MAX_PATH - std::min<size_t>(MAX_PATH, folder.size() + 11);
    const size_t nameBytes = std::min(kMostNameBytes, pathLeft);
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937_64 pick(static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ GetCurrentProcessId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, ' ');
        for (char& letter : suffix) letter = kLetters[pick() % kLetters.size()];
        createdName = folder + "." + baseName.substr(0, nameBytes) + "." + suffix;
        File file = OpenOrdinaryFile(createdName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
        if (file.IsOpen() || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return {};
}

// Writes the file over from its start and cuts it to the new length. The space for the new bytes
// is reserved first, while nothing has changed: then only a failing disk can stop the writing.
Replacement WriteInPlace(const std::string& target, std::string_view bytes,
                         const std::function<void()>& beforeWritingInPlace) {
    if (beforeWritingInPlace) beforeWritingInPlace();
    File file = OpenToWrite(target);
    if (!file.IsOpen()) return Replacement::CannotCreate;
    const auto size = static_cast<int64_t>(bytes.size());
    if (!file.Reserve(size)) return Replacement::CannotWrite;
    const bool written = file.WriteAll(bytes.data(), size) && file.Resize(size) && file.Flush();
    return file.Close() && written ? Replacement::Done : Replacement::CannotWrite;
}

// Puts the new file in the old one's place, or under the name where there was none. ReplaceFileA
// keeps what the old file had besides its bytes (its security, its short name); where the file
// system cannot, a rename over it still replaces it whole.
bool PutInPlace(const std::string& temporaryName, const std::string& target, bool exists) {
    if (exists && ReplaceFileA(target.c_str(), temporaryName.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
    }
    return MoveFileExA(temporaryName.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

File OpenForReading(const std::string& fileName) {
    File file = OpenOrdinaryFile(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Another program holds the file open for writing (a live log): it is read as it stands,
    // shared with that writer, and copied, as on Linux.
    if (!file.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION) {
        file = OpenOrdinaryFile(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                OPEN_EXISTING);
    }
    return file;
}

Replacement ReplaceContents(const std::string& fileName, std::string_view bytes,
                            const std::function<void()>& beforeWritingInPlace) {
    Found found;
    if (!Find(fileName, found)) return Replacement::CannotCreate;
    const bool exists = !found.path.empty();
    // The system's own refusal; a process with privileges to write it regardless (Wine's, run
    // as root) would otherwise replace it.
    if (exists && found.readOnly) return Replacement::CannotCreate;
    const std::string target = exists ? found.path : fileName;
    // A new file renamed over one name would leave the other names with the old bytes.
    if (exists && found.names > 1) return WriteInPlace(target, bytes, beforeWritingInPlace);
    const size_t folderEnd = target.find_last_of("\\/") + 1;
    const std::string folder = target.substr(0, folderEnd);
    const std::string baseName = target.substr(folderEnd);
    if (baseName.empty()) return Replacement::CannotCreate;

    // Only a file that may be written, and that no one holds open, is replaced: a read-only file
    // and one that another program reads or writes keep their bytes.
    File original;
    if (exists) {
        original = OpenToWriteOnceFree(target, beforeWritingInPlace);
        if (!original.IsOpen()) return Replacement::CannotCreate;
    }
    std::string temporaryName;
    File temporary = CreateUniqueFile(folder, baseName, temporaryName);
    if (!temporary.IsOpen()) {
        const bool folderRefuses = GetLastError() == ERROR_ACCESS_DENIED;
        original.Close();
        if (exists && folderRefuses) return WriteInPlace(target, bytes, beforeWritingInPlace);
        return Replacement::CannotCreate;
    }
    bool written = (!exists || temporary.TakeOwnerAndModeOf(original)) &&
                   temporary.WriteAll(bytes.data(), static_cast<int64_t>(bytes.size())) &&
                   temporary.Flush();
    written = temporary.Close() && written;
    // The old file is let go only now: ReplaceFileA opens it itself.
    original.Close();
    if (written && PutInPlace(temporaryName, target, exists)) return Replacement::Done;
    const DWORD error = GetLastError();
    DeleteFileA(temporaryName.c_str());
    if (written && exists && error == ERROR_ACCESS_DENIED)
        return WriteInPlace(target, bytes, beforeWritingInPlace);
    return Replacement::CannotWrite;
}

std::string LastErrorText() {
    const DWORD error = GetLastError();
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

}  // namespace files
