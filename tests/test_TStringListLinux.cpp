#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Exceptions.h"
#include "Memory.h"
#include "Progress.h"
#include "TStringList.h"
#include "TestSupport.h"

// The line list's cases that need Linux: a limit on a child's address space, pseudo-files, and
// another user.

namespace {

// Without memory for the copy, the list stays as it was, on the old bytes.
TEST(CopyLinesWithin, WithoutMemoryForTheCopyRaisesAndChangesNothing) {
    // 256 MiB of zero pages, one line of NUL bytes: more than the limit below lets the copy take.
    const size_t size = size_t(256) << 20;
    void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const std::shared_ptr<const void> owner(
        zeros, [size](const void* block) { munmap(const_cast<void*>(block), size); });
    const Text mapped(owner, std::string_view(static_cast<const char*>(zeros), size));
    const int code = ExitCodeInChild([&] {
        TStringList list;
        list.SetText(mapped);
        list.Add(Text("other"));
        const rlim_t most = AddressSpaceNow() + (64 << 20);
        const rlimit limit{most, most};
        setrlimit(RLIMIT_AS, &limit);
        try {
            memory::Budget budget(kAnyMemory);
            Progress progress;
            list.CopyLinesWithin(mapped.View(), mapped.Owner(), budget, progress);
        } catch (const std::bad_alloc&) {
            const bool unchanged = list.Count() == 2 && list.Strings(0).Data() == mapped.Data() &&
                                   list.Strings(1).View() == "other";
            return unchanged ? kExpectedError : kOtherError;
        }
        return kNoError;
    });
    EXPECT_EQ(code, kExpectedError);
}

// A folder of its own for each test.
class LoadFromFile : public testing::Test {
  protected:
    TempFolder folder_;
};

// Pseudo-files report a size of 0 and have lines all the same.
TEST_F(LoadFromFile, PseudoFileGivesItsLines) {
    TStringList version;
    version.LoadFromFile("/proc/version");
    std::string expected = ReadFile("/proc/version");
    ASSERT_FALSE(expected.empty());
    expected.pop_back();  // its line break
    EXPECT_EQ(LinesOf(version), std::vector<std::string>{expected});

    TStringList cpus;
    cpus.LoadFromFile("/proc/cpuinfo");
    ASSERT_GT(cpus.Count(), 0);
    EXPECT_EQ(cpus.Strings(0).View().substr(0, 9), "processor");
}

// A file larger than the memory left (an address-space limit, in a child) is refused before its
// bytes are read, and the list keeps its lines.
TEST_F(LoadFromFile, FileThatDoesNotFitInMemoryRaisesAndKeepsTheList) {
    const std::string name = folder_.Write("large", "");
    ASSERT_EQ(truncate(name.c_str(), off_t(1) << 30), 0);  // sparse: no space on disk
    const int exitCode = ExitCodeInChild([&] {
        TStringList list;
        list.Add(Text("kept"));
        const rlim_t most = AddressSpaceNow() + (rlim_t(256) << 20);
        const rlimit limit{most, most};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return kOtherError;
        const int code =
            ExitCodeForError([&] { list.LoadFromFile(name); },
                             "Cannot open file " + name + ": it does not fit in memory");
        return LinesOf(list) == std::vector<std::string>{"kept"} ? code : kOtherError;
    });
    EXPECT_EQ(exitCode, kExpectedError);
}

// Permission bits stop nobody who runs as root: the child drops to "nobody" first.
TEST_F(LoadFromFile, FileWithoutReadPermissionRaises) {
    const std::string name = folder_.Write("secret", "hidden\n");
    chmod(name.c_str(), 0200);
    const int exitCode = ExitCodeInChild([&] {
        if (!BecomeUnprivileged()) return kCannotSwitchUser;
        TStringList list;
        return ExitCodeForError([&] { list.LoadFromFile(name); }, "Cannot open file " + name);
    });
    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(exitCode, kExpectedError);
}

}  // namespace
