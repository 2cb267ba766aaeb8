#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "TStream.h"
#include "TestSupport.h"

// The rules of saving that differ on Windows: share modes, attributes instead of permission bits,
// a file this program holds itself. Symbolic links take a privilege to make there; owners and the
// limits of a child process are Linux's tests.

namespace {

using files::Replacement;

// A folder of its own for each test.
class ReplaceContentsTest : public testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
    Replacement Replace(const std::string& name, const std::string& bytes,
                        const std::function<void()>& beforeWritingInPlace = {}) const {
        return files::ReplaceContents(PathOf(name), bytes, beforeWritingInPlace);
    }
    // Every name in the folder, hidden ones too, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    DWORD AttributesOf(const std::string& name) const {
        return GetFileAttributesA(PathOf(name).c_str());
    }
    // The file held open by another program in the way given; closed at the end of the test.
    void Hold(const std::string& name, DWORD access, DWORD sharing) {
        const HANDLE handle = CreateFileA(PathOf(name).c_str(), access, sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        held_.reset(handle, CloseHandle);
    }

    TempFolder folder_;
    std::shared_ptr<void> held_;
};

struct WholeCase {
    const char* name;
    std::string fileName;
    const char* old;  // nullptr: no file yet
};

class Whole : public ReplaceContentsTest, public testing::WithParamInterface<WholeCase> {};

TEST_P(Whole, TheFileHoldsExactlyTheNewBytesAndNothingIsLeftBeside) {
    const WholeCase& c = GetParam();
    if (c.old) folder_.Write(c.fileName, c.old);
    EXPECT_EQ(Replace(c.fileName, "new\r\nbytes"), Replacement::Done);
    EXPECT_EQ(ReadFile(PathOf(c.fileName)), "new\r\nbytes");
    EXPECT_EQ(Entries(), std::vector<std::string>{c.fileName});
}

INSTANTIATE_TEST_SUITE_P(ReplaceContents, Whole,
                         testing::Values(WholeCase{"OverALongerFile", "out.txt",
                                                   "a much longer old text"},
                                         WholeCase{"OverAnEmptyFile", "out.txt", ""},
                                         WholeCase{"ANewFile", "out.txt", nullptr}),
                         CaseName);

// The new file beside it must still have a name the system takes: 8-bit names end at MAX_PATH.
TEST_F(ReplaceContentsTest, ReplacesAFileWithTheLongestPathTheSystemTakes) {
    const std::string folder = std::string(MAX_PATH - 40 - PathOf("").size(), 'f');
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(folder)));
    const std::string name =
        folder + "\\" + std::string(MAX_PATH - 1 - PathOf(folder).size() - 1, 'n');
    ASSERT_EQ(PathOf(name).size(), size_t(MAX_PATH - 1));
    for (const char* old : {static_cast<const char*>(nullptr), "old"}) {
        if (old) folder_.Write(name, old);
        EXPECT_EQ(Replace(name, "new"), Replacement::Done);
        EXPECT_EQ(ReadFile(PathOf(name)), "new");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf(folder)), {}), 1);
    }
}

TEST_F(ReplaceContentsTest, KeepsTheAttributesOfTheOldFile) {
    folder_.Write("out.txt", "old");
    ASSERT_TRUE(SetFileAttributesA(PathOf("out.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(Replace("out.txt", "new"), Replacement::Done);
    EXPECT_EQ(ReadFile(PathOf("out.txt")), "new");
    EXPECT_TRUE(AttributesOf("out.txt") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(ReplaceContentsTest, AReadOnlyFileIsNeitherReplacedNorWritten) {
    folder_.Write("out.txt", "old");
    ASSERT_TRUE(SetFileAttributesA(PathOf("out.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Replace("out.txt", "new"), Replacement::CannotCreate);
    SetFileAttributesA(PathOf("out.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile(PathOf("out.txt")), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(ReplaceContentsTest, WhatIsNotAnOrdinaryFileIsNeitherCreatedNorChanged) {
    std::vector<std::string> names = NamesOfNoOrdinaryFile(folder_.Path());
    names.push_back(PathOf("missing\\out.txt"));
    names.push_back(PathOf("folder\\"));
    const std::vector<std::string> entries = Entries();
    for (const std::string& name : names) {
        EXPECT_EQ(files::ReplaceContents(name, "new"), Replacement::CannotCreate) << name;
    }
    EXPECT_EQ(Entries(), entries);
    EXPECT_TRUE(std::filesystem::is_empty(PathOf("folder")));
}

// ---- a file that another program holds open: the Part's share mode 0 for saving ----

struct HolderCase {
    const char* name;
    DWORD access;
    DWORD sharing;
};

class HeldByAnotherProgram : public ReplaceContentsTest,
                             public testing::WithParamInterface<HolderCase> {};

TEST_P(HeldByAnotherProgram, KeepsItsBytesAndNothingIsLeftBeside) {
    folder_.Write("out.txt", "the old text");
    Hold("out.txt", GetParam().access, GetParam().sharing);
    bool askedToMoveOff = false;
    EXPECT_EQ(Replace("out.txt", "new", [&] { askedToMoveOff = true; }), Replacement::CannotCreate);
    held_.reset();
    EXPECT_EQ(ReadFile(PathOf("out.txt")), "the old text");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
    EXPECT_TRUE(askedToMoveOff) << "the holder might have been this program";
}

INSTANTIATE_TEST_SUITE_P(ReplaceContents, HeldByAnotherProgram,
                         testing::Values(
                             // As this program holds a file it loaded.
                             HolderCase{"ReadingItSharedForReading", GENERIC_READ, FILE_SHARE_READ},
                             HolderCase{"WritingIt", GENERIC_WRITE, FILE_SHARE_READ},
                             HolderCase{"ReadingItSharedForEverything", GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}),
                         CaseName);

// The program's own loaded file: the mapping moves off when asked, and the save goes through.
TEST_F(ReplaceContentsTest, AFileThisProgramLoadedIsReplacedOnceItMovesOff) {
    folder_.Write("out.txt", "the old text");
    auto loaded = std::make_unique<TFileStream>(PathOf("out.txt"));
    ASSERT_TRUE(loaded->InPlace().has_value());
    EXPECT_EQ(Replace("out.txt", "new", [&] { loaded.reset(); }), Replacement::Done);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(ReadFile(PathOf("out.txt")), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

// ---- hard links: every name shows the new bytes ----

class HardLinks : public ReplaceContentsTest {
  protected:
    void PutLinked(const std::string& bytes) {
        folder_.Write("h1", bytes);
        if (!CreateHardLinkA(PathOf("h2").c_str(), PathOf("h1").c_str(), nullptr)) {
            GTEST_SKIP() << "the drive makes no hard links (error " << GetLastError() << ")";
        }
    }
    void ExpectBothNamesHold(const std::string& bytes) const {
        EXPECT_EQ(ReadFile(PathOf("h1")), bytes);
        EXPECT_EQ(ReadFile(PathOf("h2")), bytes);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"h1", "h2"}));
    }
};

TEST_F(HardLinks, BothNamesShowTheNewBytes) {
    for (const auto& [old, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"x\n", "a longer new text\r\n"},
                                                          {"a much longer old text\r\n", "new\r\n"},
                                                          {"old\r\n", ""}}) {
        SCOPED_TRACE("over \"" + old + "\" with \"" + bytes + "\"");
        PutLinked(old);
        if (IsSkipped()) return;
        EXPECT_EQ(Replace("h1", bytes), Replacement::Done);
        ExpectBothNamesHold(bytes);
        std::filesystem::remove(PathOf("h1"));
        std::filesystem::remove(PathOf("h2"));
    }
}

// Written in place only once the space on disk for the new bytes is had: where the system reserves
// none (Wine takes no reservation), both names keep the old bytes.
TEST_F(HardLinks, ATextLongerThanTheFilesSpaceIsWrittenWholeOrNotAtAll) {
    PutLinked("the old text");
    if (IsSkipped()) return;
    const std::string bytes(4 << 20, 'w');
    const Replacement replaced = Replace("h2", bytes);
    ASSERT_NE(replaced, Replacement::CannotCreate);
    ExpectBothNamesHold(replaced == Replacement::Done ? bytes : "the old text");
}

TEST_F(HardLinks, AFileThisProgramLoadedIsWrittenInPlaceOnceItMovesOff) {
    PutLinked("the old text");
    if (IsSkipped()) return;
    auto loaded = std::make_unique<TFileStream>(PathOf("h1"));
    EXPECT_EQ(Replace("h2", "new", [&] { loaded.reset(); }), Replacement::Done);
    EXPECT_EQ(loaded, nullptr);
    ExpectBothNamesHold("new");
}

}  // namespace
