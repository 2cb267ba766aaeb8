#include "Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace {

// The permission bits that each file had when the program was about to change them, gathered by
// the fchmod below.
std::vector<mode_t> modesBeforeChange;

}  // namespace

// Stands in for the system's fchmod in this test program: notes the file's bits before the change,
// which is how the save's new file stood from its creation until it took the old file's mode.
extern "C" int fchmod(int handle, mode_t mode) noexcept {
    struct stat status {};
    if (fstat(handle, &status) == 0) modesBeforeChange.push_back(status.st_mode & 07777);
    return static_cast<int>(syscall(SYS_fchmod, handle, mode));
}

namespace {

using files::Replacement;

// A folder of its own for each test, open to "nobody" so that a child can work in it.
class ReplaceContentsTest : public testing::Test {
  protected:
    void SetUp() override { chmod(folder_.Path().c_str(), 0755); }

    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
    std::string BytesOf(const std::string& name) const {
        std::ifstream file(PathOf(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
        chmod(PathOf(name).c_str(), mode);
    }
    mode_t ModeOf(const std::string& name) const {
        struct stat status {};
        lstat(PathOf(name).c_str(), &status);
        return status.st_mode;
    }
    // Every name in the folder (or one below it), hidden ones too, sorted.
    std::vector<std::string> Entries(const std::string& subfolder = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(subfolder))) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    Replacement Replace(const std::string& name, const std::string& bytes) const {
        return files::ReplaceContents(PathOf(name), bytes);
    }
    // In a child: a full disk, as a limit on a file's size lets `limit` bytes through.
    static void LimitFileSize(rlim_t limit) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    // How a replacement ended in a child that first set `limit` on a file's size.
    int ReplaceWithSizeLimit(const std::string& name, const std::string& bytes,
                             rlim_t limit) const {
        return ExitCodeInChild([&] {
            LimitFileSize(limit);
            return static_cast<int>(Replace(name, bytes));
        });
    }

    TempFolder folder_;
};

// ---- replacing and creating ----

struct WholeCase {
    const char* name;
    std::string fileName;
    const char* old;  // nullptr: no file yet
};

void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << c.name;
}

class Whole : public ReplaceContentsTest, public testing::WithParamInterface<WholeCase> {};

TEST_P(Whole, TheFileHoldsExactlyTheNewBytesAndNothingIsLeftBeside) {
    const WholeCase& c = GetParam();
    if (c.old) Put(c.fileName, c.old);
    EXPECT_EQ(Replace(c.fileName, "new\r\nbytes"), Replacement::Done);
    EXPECT_EQ(BytesOf(c.fileName), "new\r\nbytes");
    EXPECT_EQ(Entries(), std::vector<std::string>{c.fileName});
}

INSTANTIATE_TEST_SUITE_P(
    ReplaceContents, Whole,
    testing::Values(WholeCase{"OverALongerFile", "out.txt", "a much longer old text"},
                    WholeCase{"OverAnEmptyFile", "out.txt", ""},
                    WholeCase{"ANewFile", "out.txt", nullptr},
                    // The hidden new file beside it must still have a name the system takes.
                    WholeCase{"ANewFileWithTheLongestName", std::string(255, 'n'), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplaceContentsTest, KeepsThePermissionBits) {
    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        Put("out.txt", "old", mode);
        ASSERT_EQ(Replace("out.txt", "new"), Replacement::Done);
        EXPECT_EQ(ModeOf("out.txt") & 07777, mode) << std::oct << mode;
    }
}

// Until it has the old file's mode, the new file holds nothing, but another user who opened it
// then could read the bytes written later.
TEST_F(ReplaceContentsTest, TheNewFileIsTheSaversAloneUntilItTakesTheOldMode) {
    const mode_t previous = umask(0);
    Put("out.txt", "old", 0666);
    modesBeforeChange.clear();
    const Replacement replaced = Replace("out.txt", "new");
    umask(previous);
    ASSERT_EQ(replaced, Replacement::Done);
    ASSERT_EQ(modesBeforeChange.size(), 1u);
    EXPECT_EQ(modesBeforeChange[0] & 0077, 0u)
        << "the new file's bits before it took the old mode: " << std::oct << modesBeforeChange[0];
    EXPECT_EQ(ModeOf("out.txt") & 07777, 0666u);
}

TEST_F(ReplaceContentsTest, ANewFileTakesTheUsualModeNotAPrivateOne) {
    const mode_t previous = umask(027);
    EXPECT_EQ(Replace("out.txt", "new"), Replacement::Done);
    umask(previous);
    EXPECT_EQ(ModeOf("out.txt") & 07777, 0640u);
}

TEST_F(ReplaceContentsTest, KeepsTheOwnerAndGroupWhereTheProcessMay) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
    Put("out.txt", "old", 0640);
    ASSERT_EQ(chown(PathOf("out.txt").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(Replace("out.txt", "new"), Replacement::Done);
    struct stat status {};
    ASSERT_EQ(stat(PathOf("out.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// ---- symbolic links: the link stays, the file it points to is replaced ----

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    bool fileExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class Links : public ReplaceContentsTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(Links, StayLinksAndTheFileTheyPointToGetsTheBytes) {
    const LinkCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("real")));
    if (c.fileExists) Put("real/file.txt", "old", 0640);
    for (const auto& [name, target] : c.links) {
        const std::string pointsTo = target.front() == '/' ? PathOf(target.substr(1)) : target;
        ASSERT_EQ(symlink(pointsTo.c_str(), PathOf(name).c_str()), 0);
    }
    const std::vector<std::string> entries = Entries();
    std::vector<std::string> entriesOfReal = Entries("real");
    if (!c.fileExists) entriesOfReal.insert(entriesOfReal.begin(), "file.txt");

    EXPECT_EQ(Replace("link", "new"), Replacement::Done);
    EXPECT_EQ(BytesOf("real/file.txt"), "new");
    EXPECT_EQ(Entries("real"), entriesOfReal);
    EXPECT_EQ(Entries(), entries);
    for (const auto& [name, target] : c.links) EXPECT_TRUE(S_ISLNK(ModeOf(name))) << name;
    if (c.fileExists) {
        EXPECT_EQ(ModeOf("real/file.txt") & 07777, 0640u);
    }
}

// A target starting with '/' is made absolute within the test's folder.
INSTANTIATE_TEST_SUITE_P(
    ReplaceContents, Links,
    testing::Values(LinkCase{"Relative", {{"link", "real/file.txt"}}, true},
                    LinkCase{"Absolute", {{"link", "/real/file.txt"}}, true},
                    LinkCase{"RelativeFromTheLinksOwnFolder",
                             {{"real/inner", "file.txt"}, {"link", "real/inner"}},
                             true},
                    LinkCase{"ToALinkToAFile", {{"hop", "/real/file.txt"}, {"link", "hop"}}, true},
                    LinkCase{"ToAFileNotYetThere", {{"link", "real/file.txt"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- names that take no text ----

TEST_F(ReplaceContentsTest, WhatIsNotAnOrdinaryFileIsNeitherCreatedNorChanged) {
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", PathOf("loop").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("folder")));
    const std::vector<std::string> entries = Entries();
    for (const std::string& name :
         {PathOf("folder"), PathOf("folder/"), PathOf("pipe"), PathOf("loop"),
          PathOf("missing/out.txt"), std::string("/dev/null")}) {
        EXPECT_EQ(files::ReplaceContents(name, "new"), Replacement::CannotCreate) << name;
    }
    EXPECT_EQ(Entries(), entries);
    EXPECT_TRUE(Entries("folder").empty());
    EXPECT_TRUE(S_ISFIFO(ModeOf("pipe")));
}

// ---- a full disk: a file-size limit lets part of the bytes through, then refuses ----

TEST_F(ReplaceContentsTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
    Put("out.txt", "the old text", 0640);
    EXPECT_EQ(ReplaceWithSizeLimit("out.txt", std::string(3000, 'w'), 1000),
              static_cast<int>(Replacement::CannotWrite));
    EXPECT_EQ(BytesOf("out.txt"), "the old text");
    EXPECT_EQ(ModeOf("out.txt") & 07777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(ReplaceContentsTest, AFailedWriteOfANewFileLeavesNothing) {
    EXPECT_EQ(ReplaceWithSizeLimit("out.txt", std::string(3000, 'w'), 1000),
              static_cast<int>(Replacement::CannotWrite));
    EXPECT_TRUE(Entries().empty());
}

// ---- hard links: every name shows the new bytes ----

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_ino;
}

// The first name, with a second link to the same file beside it.
class HardLinks : public ReplaceContentsTest {
  protected:
    void PutLinked(const std::string& bytes) {
        Put("h1", bytes);
        ASSERT_EQ(link(PathOf("h1").c_str(), PathOf("h2").c_str()), 0);
        inode_ = InodeOf(PathOf("h1"));
    }
    void ExpectBothNamesHold(const std::string& bytes) const {
        EXPECT_EQ(BytesOf("h1"), bytes);
        EXPECT_EQ(BytesOf("h2"), bytes);
        EXPECT_EQ(InodeOf(PathOf("h1")), inode_);
        EXPECT_EQ(InodeOf(PathOf("h2")), inode_);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"h1", "h2"}));
    }

    ino_t inode_ = 0;
};

// Written in place: a text longer than the old one, and shorter ones, which must cut it.
TEST_F(HardLinks, BothNamesShowTheNewBytesOfAnyLength) {
    for (const auto& [old, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"x\n", "a much longer new text\r\n"},
                                                          {"a much longer old text\r\n", "new\r\n"},
                                                          {"old\r\n", ""}}) {
        SCOPED_TRACE("over \"" + old + "\" with \"" + bytes + "\"");
        PutLinked(old);
        EXPECT_EQ(Replace("h1", bytes), Replacement::Done);
        ExpectBothNamesHold(bytes);
        std::filesystem::remove(PathOf("h1"));
        std::filesystem::remove(PathOf("h2"));
    }
}

TEST_F(HardLinks, AFullDiskKeepsTheOldBytesUnderEveryName) {
    PutLinked("the old text");
    EXPECT_EQ(ReplaceWithSizeLimit("h1", std::string(3000, 'w'), 1000),
              static_cast<int>(Replacement::CannotWrite));
    ExpectBothNamesHold("the old text");
}

// ---- what another user may do: permission bits stop nobody who runs as root ----

struct UserCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;  // 0: no file
    Replacement expected;
    const char* bytesAfter;  // nullptr: no file
};

void PrintTo(const UserCase& c, std::ostream* os) {
    *os << c.name;
}

class AnotherUser : public ReplaceContentsTest, public testing::WithParamInterface<UserCase> {};

// The folder and the file belong to the test's user; the child saves as "nobody".
TEST_P(AnotherUser, MayReplaceOnlyWhatTheyMayWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may act as another user";
    const UserCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("shared")));
    if (c.fileMode != 0) Put("shared/out.txt", "old", c.fileMode);
    chmod(PathOf("shared").c_str(), c.folderMode);

    const int exitCode = ExitCodeInChild([&] {
        if (!BecomeAnotherUser()) return kCannotSwitchUser;
        return static_cast<int>(Replace("shared/out.txt", "new"));
    });
    chmod(PathOf("shared").c_str(), 0755);
    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to another user";
    EXPECT_EQ(exitCode, static_cast<int>(c.expected));
    if (c.bytesAfter) {
        EXPECT_EQ(BytesOf("shared/out.txt"), c.bytesAfter);
        EXPECT_EQ(ModeOf("shared/out.txt") & 07777, c.fileMode);
        EXPECT_EQ(Entries("shared"), std::vector<std::string>{"out.txt"});
    } else {
        EXPECT_TRUE(Entries("shared").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReplaceContents, AnotherUser,
    testing::Values(
        // The folder would let the file be renamed over; the file says no.
        UserCase{"ReadOnlyFileInAnOpenFolder", 0777, 0644, Replacement::CannotCreate, "old"},
        // Written in place, as the folder takes no new file.
        UserCase{"WritableFileInAClosedFolder", 0555, 0666, Replacement::Done, "new"},
        // Written in place, as only the file's owner may rename it away.
        UserCase{"WritableFileInAStickyFolder", 01777, 0666, Replacement::Done, "new"},
        UserCase{"NoFileInAClosedFolder", 0555, 0, Replacement::CannotCreate, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the set-user-ID, set-group-ID and sticky bits: kept as far as the saver may keep them ----

// A set-ID bit lends whoever runs the file the rights of its owner (or group): it stays where the
// save keeps the owner, by the owner or by root, and nowhere else, lest it lend the saver's
// rights, or the owner's to bytes the owner never wrote. A write clears it unless the writer is
// privileged, and so does reserving space, on either road: it has to be set again after them.
enum class SaveRoad { Rename, InPlaceBesideAHardLink, InPlaceInAClosedFolder };

struct SetIdCase {
    const char* name;
    bool rootSaves;  // else "nobody" saves
    uid_t owner;
    gid_t group;
    SaveRoad road;
    mode_t before;
    mode_t after;
};

using ::PrintTo;

class SetIdBits : public ReplaceContentsTest, public testing::WithParamInterface<SetIdCase> {};

TEST_P(SetIdBits, StayWhereTheOwnerStays) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give files away and act as another user";
    const SetIdCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("shared")));
    Put("shared/out.txt", "old");
    // The owner first: giving a file away clears its set-ID bits.
    ASSERT_EQ(chown(PathOf("shared/out.txt").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(PathOf("shared/out.txt").c_str(), c.before), 0);
    if (c.road == SaveRoad::InPlaceBesideAHardLink) {
        ASSERT_EQ(link(PathOf("shared/out.txt").c_str(), PathOf("shared/link.txt").c_str()), 0);
    }
    chmod(PathOf("shared").c_str(), c.road == SaveRoad::InPlaceInAClosedFolder ? 0555 : 0777);

    const int exitCode = ExitCodeInChild([&] {
        if (!c.rootSaves && !BecomeAnotherUser()) return kCannotSwitchUser;
        return static_cast<int>(Replace("shared/out.txt", "new"));
    });
    chmod(PathOf("shared").c_str(), 0755);
    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to another user";
    EXPECT_EQ(exitCode, static_cast<int>(Replacement::Done));
    EXPECT_EQ(BytesOf("shared/out.txt"), "new");
    EXPECT_EQ(ModeOf("shared/out.txt") & 07777, c.after)
        << std::oct << "0" << c.before << " became 0" << (ModeOf("shared/out.txt") & 07777);
}

constexpr uid_t kRoot = 0;

INSTANTIATE_TEST_SUITE_P(
    ReplaceContents, SetIdBits,
    testing::Values(
        SetIdCase{"TheOwnersSave", false, kNobody, kNobody, SaveRoad::Rename, 07755, 07755},
        SetIdCase{"TheOwnersSaveBesideAHardLink", false, kNobody, kNobody,
                  SaveRoad::InPlaceBesideAHardLink, 07755, 07755},
        SetIdCase{"TheOwnersSaveInAClosedFolder", false, kNobody, kNobody,
                  SaveRoad::InPlaceInAClosedFolder, 07755, 07755},
        // The new file is in the owner's group, which set-group-ID would lend instead.
        SetIdCase{"TheOwnersSaveOutsideTheFilesGroup", false, kNobody, kRoot, SaveRoad::Rename,
                  06755, 04755},
        SetIdCase{"TheOwnersSaveInPlaceOutsideTheFilesGroup", false, kNobody, kRoot,
                  SaveRoad::InPlaceBesideAHardLink, 06755, 04755},
        // Root gives the new file back to its owner and group.
        SetIdCase{"RootsSaveOfAnotherUsersFile", true, kNobody, kNobody, SaveRoad::Rename, 07755,
                  07755},
        // The new file becomes the saver's: set-user-ID would lend the saver's rights.
        SetIdCase{"AnotherUsersSave", false, kRoot, kRoot, SaveRoad::Rename, 07777, 01777},
        // The owner's rights must not pass to bytes that someone else wrote.
        SetIdCase{"AnotherUsersSaveInAClosedFolder", false, kRoot, kRoot,
                  SaveRoad::InPlaceInAClosedFolder, 07777, 01777}),
    CaseName);

// Written in place, as the folder takes no new file: a full disk must not cut the old text short.
TEST_F(ReplaceContentsTest, AFailedWriteInPlaceKeepsTheOldFile) {
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("shared")));
    Put("shared/out.txt", "the old text", 0666);
    chmod(PathOf("shared").c_str(), 0555);

    const int exitCode = ExitCodeInChild([&] {
        if (!BecomeUnprivileged()) return kCannotSwitchUser;
        LimitFileSize(1000);
        return static_cast<int>(Replace("shared/out.txt", std::string(3000, 'w')));
    });
    chmod(PathOf("shared").c_str(), 0755);
    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(exitCode, static_cast<int>(Replacement::CannotWrite));
    EXPECT_EQ(BytesOf("shared/out.txt"), "the old text");
    EXPECT_EQ(Entries("shared"), std::vector<std::string>{"out.txt"});
}

// ---- a file that a program maps under a read lease, as this one maps the file it opened ----

class LeasedFile : public ReplaceContentsTest {
  protected:
    // Takes a read lease on the file, as a program that maps it does; false where the system
    // grants none here.
    bool Lease(const std::string& name) {
        // The system tells of a lease's break by a signal that would end this test program.
        signal(SIGIO, SIG_IGN);
        reader_ = open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC);
        return reader_ >= 0 && fcntl(reader_, F_SETLEASE, F_RDLCK) == 0;
    }
    bool StillLeased() const { return fcntl(reader_, F_GETLEASE) == F_RDLCK; }
    void GiveBackLease() const { fcntl(reader_, F_SETLEASE, F_UNLCK); }
    void TearDown() override {
        if (reader_ >= 0) close(reader_);
        ReplaceContentsTest::TearDown();
    }

    int reader_ = -1;
};

// The rename leaves the leased file's bytes alone, so it must not break the lease either: the
// program that maps the file, this one included, keeps it without being asked to move off.
TEST_F(LeasedFile, ASaveByRenameLeavesTheLeaseAlone) {
    Put("out.txt", "the old text");
    if (!Lease("out.txt")) GTEST_SKIP() << "no read lease on this file system";
    bool movedOff = false;
    EXPECT_EQ(files::ReplaceContents(PathOf("out.txt"), "new", [&] { movedOff = true; }),
              Replacement::Done);
    EXPECT_EQ(BytesOf("out.txt"), "new");
    EXPECT_FALSE(movedOff);
    EXPECT_TRUE(StillLeased());
}

// Written in place, the file's bytes change under the mapping: whoever maps it moves off and
// gives the lease back first.
TEST_F(LeasedFile, ASaveInPlaceLetsTheMapperMoveOffFirst) {
    Put("h1", "the old text");
    ASSERT_EQ(link(PathOf("h1").c_str(), PathOf("h2").c_str()), 0);
    if (!Lease("h1")) GTEST_SKIP() << "no read lease on this file system";
    bool movedOff = false;
    EXPECT_EQ(files::ReplaceContents(PathOf("h2"), "new",
                                     [&] {
                                         movedOff = true;
                                         GiveBackLease();
                                     }),
              Replacement::Done);
    EXPECT_TRUE(movedOff);
    EXPECT_EQ(BytesOf("h1"), "new");
}

}  // namespace
