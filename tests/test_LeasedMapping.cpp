#include "LeasedMapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TStream.h"
#include "TestSupport.h"

namespace {

using files::LeasedMapping;

// A folder of its own for each test.
class LeasedMappingTest : public testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
    // Writes the file and maps it as the program does.
    std::shared_ptr<LeasedMapping> PutAndMap(const std::string& name, const std::string& bytes) {
        WriteFile(PathOf(name), bytes);
        return LeasedMapping::Map(files::OpenForReading(PathOf(name)), PathOf(name));
    }

    TempFolder folder_;
};

// Several pages, so that a cut leaves whole pages past the new end.
std::string PagesOfBytes() {
    std::string bytes(5 * static_cast<size_t>(sysconf(_SC_PAGESIZE)), 'x');
    for (size_t at = 0; at < bytes.size(); at += 100) bytes[at] = '\n';
    return bytes;
}

TEST_F(LeasedMappingTest, MapsTheFileOnceLeased) {
    const std::string bytes = PagesOfBytes();
    const auto mapping = PutAndMap("log", bytes);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->Bytes(), bytes);
    EXPECT_EQ(mapping->FileName(), PathOf("log"));
    EXPECT_FALSE(mapping->Breaking());
    EXPECT_FALSE(mapping->TakeLostEnd());
}

TEST_F(LeasedMappingTest, MapsNothingWhereTheLeaseIsRefusedOrTheFileEmpty) {
    WriteFile(PathOf("live.log"), "written to\n");
    const int writer = open(PathOf("live.log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(LeasedMapping::Map(files::OpenForReading(PathOf("live.log")), "live.log"), nullptr);
    close(writer);

    EXPECT_EQ(PutAndMap("empty", ""), nullptr);
}

// Another program that opens the file for writing waits until the lease is given back; the
// program hears of it through the notice handle.
TEST_F(LeasedMappingTest, AWriterWaitsForTheLeaseToBeGivenBack) {
    const std::string bytes = PagesOfBytes();
    const auto mapping = PutAndMap("log", bytes);
    ASSERT_NE(mapping, nullptr);
    files::TakeLeaseBreakNotices();
    EXPECT_FALSE(mapping->Breaking());
    EXPECT_EQ(files::LiveMappings(), std::vector{mapping});

    const pid_t writer = fork();
    if (writer == 0) _exit(open(PathOf("log").c_str(), O_WRONLY) >= 0 ? 0 : 1);
    ASSERT_TRUE(ReadableBeforeTheEndOf(files::LeaseBreakNotices(), writer));
    EXPECT_TRUE(mapping->Breaking());
    files::TakeLeaseBreakNotices();
    EXPECT_FALSE(ReadableNow(files::LeaseBreakNotices()));

    mapping->GiveBackLease();
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(mapping->Breaking());
    EXPECT_EQ(mapping->Bytes(), bytes);
}

// A file cut under its mapping regardless (no lease here): the pages past its new end read as
// zeros instead of killing the program, on whichever thread reads them.
class CutUnderTheMapping : public LeasedMappingTest, public testing::WithParamInterface<bool> {};

TEST_P(CutUnderTheMapping, ReadsZerosPastTheNewEnd) {
    const bool onAnotherThread = GetParam();
    const std::string bytes = PagesOfBytes();
    WriteFile(PathOf("log"), bytes);
    const auto mapping = MapWithoutLease(files::OpenForReading(PathOf("log")), PathOf("log"));
    ASSERT_NE(mapping, nullptr);
    const size_t newEnd = bytes.size() / 3;
    ASSERT_EQ(truncate(PathOf("log").c_str(), static_cast<off_t>(newEnd)), 0);

    std::string read;
    RunOnThread(onAnotherThread, [&] { read = std::string(mapping->Bytes()); });
    EXPECT_EQ(read.substr(0, newEnd), bytes.substr(0, newEnd));
    EXPECT_EQ(read.substr(newEnd), std::string(bytes.size() - newEnd, '\0'));
    EXPECT_TRUE(mapping->TakeLostEnd());
    EXPECT_FALSE(mapping->TakeLostEnd()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, CutUnderTheMapping, testing::Bool(), ThreadName);

// A bus error that no mapping of ours explains still ends the program.
TEST_F(LeasedMappingTest, AnyOtherBusErrorStillKills) {
    const auto mapping = PutAndMap("log", PagesOfBytes());
    ASSERT_NE(mapping, nullptr);
    EXPECT_DEATH(raise(SIGBUS), "");
}

// How many of `pages` pages from `start` on this process has in its page tables: what it has
// read of a mapping since it was made, give or take the neighbours that the system maps along.
size_t PagesMapped(const char* start, size_t pages) {
    const int pageMap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pageMap < 0) return 0;
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) / pageSize;
    size_t mapped = 0;
    for (uintptr_t page = first; page < first + pages; ++page) {
        uint64_t entry = 0;
        const auto at = static_cast<off_t>(page * sizeof entry);
        if (pread(pageMap, &entry, sizeof entry, at) == sizeof entry && (entry >> 63) != 0) {
            ++mapped;
        }
    }
    close(pageMap);
    return mapped;
}

// The pages of a file just written are in memory: warming reads each, unless it was told to
// stop. On a thread of its own, as it takes that thread's priority down.
TEST_F(LeasedMappingTest, WarmingReadsEachPageInMemoryUntilToldToStop) {
    const std::string bytes = PagesOfBytes();
    const size_t pages = bytes.size() / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto mapping = PutAndMap("log", bytes);
    ASSERT_NE(mapping, nullptr);
    const char* start = mapping->Bytes().data();
    ASSERT_EQ(PagesMapped(start, pages), 0u);

    std::stop_source stopped;
    stopped.request_stop();
    std::thread([&] { mapping->WarmPages(stopped.get_token()); }).join();
    EXPECT_EQ(PagesMapped(start, pages), 0u);

    std::thread([&] { mapping->WarmPages({}); }).join();
    EXPECT_EQ(PagesMapped(start, pages), pages);
}

TEST_F(LeasedMappingTest, KnowsItsFileUnderAnyName) {
    const auto mapping = PutAndMap("log", "a\n");
    ASSERT_NE(mapping, nullptr);
    std::filesystem::create_hard_link(PathOf("log"), PathOf("link"));
    WriteFile(PathOf("other"), "a\n");
    EXPECT_TRUE(mapping->IsOf(PathOf("link")));
    EXPECT_TRUE(mapping->IsOf(PathOf("log")));
    EXPECT_FALSE(mapping->IsOf(PathOf("other")));
    EXPECT_FALSE(mapping->IsOf(PathOf("missing")));
}

TEST_F(LeasedMappingTest, AFileStreamOffersAMappedFileInPlace) {
    const std::string bytes = PagesOfBytes();
    WriteFile(PathOf("log"), bytes);
    const TFileStream stream(PathOf("log"));
    const auto inPlace = stream.InPlace();
    ASSERT_TRUE(inPlace.has_value());
    EXPECT_EQ(inPlace->bytes, bytes);
    EXPECT_NE(inPlace->owner, nullptr);
}

// Whatever cannot be mapped is read as before.
TEST_F(LeasedMappingTest, AFileStreamOffersNothingInPlaceWhereItCannotMap) {
    WriteFile(PathOf("live.log"), "written to\n");
    const int writer = open(PathOf("live.log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    for (const std::string& name : {PathOf("live.log"), std::string("/proc/self/status")}) {
        const TFileStream stream(name);
        EXPECT_FALSE(stream.InPlace().has_value()) << name;
        std::string start(4, ' ');
        EXPECT_EQ(stream.ReadAt(0, start.data(), 4), 4) << name;
        EXPECT_EQ(start, ReadFile(name).substr(0, 4)) << name;
    }
    close(writer);
}

}  // namespace
