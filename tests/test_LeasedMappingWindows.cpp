#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LeasedMapping.h"
#include "TStream.h"
#include "TestSupport.h"

// On Windows the share mode keeps every other writer out while the file is mapped, so no lease
// breaks; what is left to try is the mapping itself, the share mode, and a page lost under it.

namespace {

using files::LeasedMapping;

// A folder of its own for each test.
class MappingTest : public testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
    // Writes the file and maps it as the program does.
    std::shared_ptr<LeasedMapping> PutAndMap(const std::string& name, const std::string& bytes) {
        return LeasedMapping::Map(files::OpenForReading(folder_.Write(name, bytes)), PathOf(name));
    }
    // Opens the file as another program would; null where the system refuses.
    std::shared_ptr<void> Open(const std::string& name, DWORD access, DWORD sharing) const {
        const HANDLE handle = CreateFileA(PathOf(name).c_str(), access, sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return std::shared_ptr<void>(handle, CloseHandle);
    }

    TempFolder folder_;
};

// More than one view of the mapping, and a last one that is not whole: lines across their
// borders read as anywhere else.
std::string ViewsOfBytes() {
    std::string bytes((5 << 20) / 2, 'x');
    for (size_t at = 0; at < bytes.size(); at += 100) bytes[at] = '\n';
    return bytes;
}

TEST_F(MappingTest, MapsTheWholeFile) {
    const std::string bytes = ViewsOfBytes();
    const auto mapping = PutAndMap("log", bytes);
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(mapping->Bytes() == bytes);
    EXPECT_EQ(mapping->FileName(), PathOf("log"));
    EXPECT_FALSE(mapping->Breaking());
    EXPECT_FALSE(mapping->TakeLostEnd());
    EXPECT_EQ(files::LiveMappings(), std::vector{mapping});
}

// While the file is loaded, no other program may open it for writing, nor for deleting it or
// renaming it away; readers may come and go.
TEST_F(MappingTest, ASecondOpenerForWritingIsRefusedWhileTheFileIsLoaded) {
    const std::string bytes = ViewsOfBytes();
    auto loaded = std::make_unique<TFileStream>(folder_.Write("log", bytes));
    ASSERT_TRUE(loaded->InPlace().has_value());
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(Open("log", GENERIC_WRITE, kShareAll), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Open("log", DELETE, kShareAll), nullptr);
    EXPECT_NE(Open("log", GENERIC_READ, kShareAll), nullptr);
    EXPECT_TRUE(loaded->InPlace()->bytes == bytes);

    loaded.reset();
    EXPECT_NE(Open("log", GENERIC_WRITE, kShareAll), nullptr);
}

// A file that another program holds open for writing (a live log) cannot be opened shared with
// readers only; it loads all the same, shared with that writer and read into memory, as on Linux.
TEST_F(MappingTest, AFileAnotherProgramWritesIsReadNotMapped) {
    folder_.Write("live.log", "written to\n");
    const auto writer = Open("live.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(LeasedMapping::Map(files::OpenForReading(PathOf("live.log")), "live.log"), nullptr);
    const TFileStream stream(PathOf("live.log"));
    EXPECT_FALSE(stream.InPlace().has_value());
    std::string start(4, ' ');
    EXPECT_EQ(stream.ReadAt(0, start.data(), 4), 4);
    EXPECT_EQ(start, "writ");

    EXPECT_EQ(PutAndMap("empty", ""), nullptr);
}

// A writer that shares the file with no one keeps it from being opened at all.
TEST_F(MappingTest, AFileAnotherProgramHoldsAloneCannotBeOpened) {
    folder_.Write("locked", "secret\n");
    const auto holder = Open("locked", GENERIC_WRITE, 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(ErrorOf([&] { TFileStream stream(PathOf("locked")); }),
              "Cannot open file " + PathOf("locked"));
}

TEST_F(MappingTest, KnowsItsFileUnderAnyName) {
    const auto mapping = PutAndMap("log", "a\n");
    ASSERT_NE(mapping, nullptr);
    folder_.Write("other", "a\n");
    EXPECT_TRUE(mapping->IsOf(PathOf("log")));
    EXPECT_FALSE(mapping->IsOf(PathOf("other")));
    EXPECT_FALSE(mapping->IsOf(PathOf("missing")));
    if (CreateHardLinkA(PathOf("link").c_str(), PathOf("log").c_str(), nullptr)) {
        EXPECT_TRUE(mapping->IsOf(PathOf("link")));
    }
}

// ---- a page lost under the mapping ----

// Under Wine, a Linux program may cut a file whatever its share mode says, and the pages past its
// new end are then lost as those of a network drive gone are on Windows. The Linux path of a file,
// or nothing where there is no Wine.
std::optional<std::string> LinuxPathOf(const std::string& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr) return std::nullopt;
    const std::wstring wide(path.begin(), path.end());
    char* linuxPath = unixFileName(wide.c_str());
    if (linuxPath == nullptr) return std::nullopt;
    std::string result(linuxPath);
    HeapFree(GetProcessHeap(), 0, linuxPath);
    return result;
}

int64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Cuts the file to `size` bytes with Linux's truncate; false where that cannot be done. Wine
// cannot wait for a Linux program: the file's size tells when it is done.
bool CutByLinux(const std::string& path, int64_t size) {
    const std::optional<std::string> linuxPath = LinuxPathOf(path);
    if (!linuxPath) return false;
    std::string command = "Z:\\usr\\bin\\truncate -s " + std::to_string(size) + " " + *linuxPath;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A guard against a hang only.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SizeOf(path) != size) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        Sleep(10);
    }
    return true;
}

class LostPages : public MappingTest, public testing::WithParamInterface<bool> {};

// The pages from the lost one on read as zeros instead of ending the program, on whichever thread
// reads them; the bytes before them are the file's; the mapping tells of its lost end once.
TEST_P(LostPages, ReadAsZerosAndTellOfALostEnd) {
    const bool onAnotherThread = GetParam();
    const std::string bytes = ViewsOfBytes();
    const auto mapping = PutAndMap("log", bytes);
    ASSERT_NE(mapping, nullptr);
    const size_t newEnd = bytes.size() / 2 + 1000;
    if (!CutByLinux(PathOf("log"), static_cast<int64_t>(newEnd))) {
        GTEST_SKIP() << "no Linux program can cut the file here (Wine's truncate)";
    }

    std::string read;
    RunOnThread(onAnotherThread, [&] { read = std::string(mapping->Bytes()); });
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read.substr(newEnd) == std::string(bytes.size() - newEnd, '\0'));
    // Zeros from where a view of the mapping starts: the rest of the file's bytes as they were.
    const size_t firstZero = read.find_last_not_of('\0') + 1;
    EXPECT_LE(firstZero, newEnd);
    EXPECT_GT(firstZero, 0u);
    EXPECT_TRUE(read.substr(0, firstZero) == bytes.substr(0, firstZero));
    EXPECT_TRUE(mapping->TakeLostEnd());
    EXPECT_FALSE(mapping->TakeLostEnd()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, LostPages, testing::Bool(), ThreadName);

// A fault that no lost page explains still ends the program: a write into the mapping, a read of
// memory that is no one's.
TEST_F(MappingTest, AnyOtherFaultStillKills) {
    const auto mapping = PutAndMap("log", ViewsOfBytes());
    ASSERT_NE(mapping, nullptr);
    EXPECT_DEATH(*const_cast<volatile char*>(mapping->Bytes().data()) = 'y', "");
    EXPECT_DEATH(static_cast<void>(*static_cast<volatile char*>(nullptr)), "");
}

}  // namespace
