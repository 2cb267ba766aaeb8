#include "OpenedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Exceptions.h"
#include "ParallelLoad.h"
#include "TStream.h"
#include "TStringList.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// The window as the unit sees it: the copy runs here and now, on the test's thread, and what is
// left for later waits until the test runs it, as the event loop would once the event has ended.
class WindowStandIn : public OpenedFile::Window {
  public:
    void KeepLinesAsLongWork(const std::string& fileName, Progress& progress,
                             const std::function<void()>& work) override {
        keptLinesOf.push_back(fileName);
        EXPECT_FALSE(copying_) << "a copy began while another ran";
        copying_ = true;
        const std::shared_ptr<void> ended(nullptr, [this](void*) { copying_ = false; });
        if (duringCopy) duringCopy(progress);
        work();
    }
    void RunLater(std::function<void()> step) override { waiting.push_back(std::move(step)); }

    // Runs what waits, in order, with what those steps leave for later; returns the notices that
    // the user was told.
    Lines RunWhatWaits() {
        Lines told;
        while (!waiting.empty()) {
            const std::function<void()> step = std::move(waiting.front());
            waiting.pop_front();
            try {
                step();
            } catch (const ENotice& notice) {
                told.push_back(notice.Message());
            }
        }
        return told;
    }

    // The files whose lines were copied as long work, in order.
    Lines keptLinesOf;
    // Runs inside each copy's long work, before the copy: what the user or the system does
    // meanwhile.
    std::function<void(Progress&)> duringCopy;
    std::deque<std::function<void()>> waiting;

  private:
    bool copying_ = false;
};

// Another program that opens a file for writing, which the system holds back while this one has
// the file leased, and then writes a line over it.
class Writer {
  public:
    explicit Writer(const std::string& path) : child_(fork()) {
        if (child_ != 0) return;
        const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
        _exit(file >= 0 && write(file, "changed\n", 8) == 8 ? 0 : 1);
    }
    ~Writer() {
        if (!status_) StatusWithin(child_, 0);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Whether the program was told that the writer asks to change the file, before it went on.
    bool Asked() const { return ReadableBeforeTheEndOf(OpenedFile::ChangeNotices(), child_); }
    // Whether it has written; gives up after 20 s, well within the 45 s for which the system
    // would hold it back.
    bool Written() {
        status_ = StatusWithin(child_, 20000);
        return status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0;
    }

  private:
    pid_t child_;
    std::optional<int> status_;
};

constexpr char kBytes[] = "one\ntwo\n";

class OpenedFileTest : public testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

    // Loads `stream` as the window's Open does, the bytes read in place where they can be.
    static LoadedText Load(TStream& stream) {
        memory::Budget budget(kAnyMemory);
        Progress progress;
        return LoadAndSearch(stream, nullptr, 0, budget, progress);
    }
    // Writes the file and makes its lines the list's, as an Open does; false where its bytes are
    // not read in place (a file system without leases).
    bool Open(const std::string& name, const std::string& bytes = kBytes) {
        WriteFile(PathOf(name), bytes);
        TFileStream stream(PathOf(name));
        LoadedText loaded = Load(stream);
        lines.Adopt(std::move(loaded.lines), std::move(loaded.buffers));
        return Mapped(name);
    }
    // Whether the named file is mapped still.
    bool Mapped(const std::string& name) const {
        const auto mappings = files::LiveMappings();
        return std::ranges::any_of(
            mappings, [&](const auto& mapping) { return mapping->IsOf(PathOf(name)); });
    }

    TempFolder folder_;
    TStringList lines;
    WindowStandIn window;
    OpenedFile file{lines, window};
};

TEST_F(OpenedFileTest, AChangeAskedElsewhereMovesTheLinesOntoACopyAndLetsTheFileGo) {
    if (!Open("live.log")) GTEST_SKIP() << "no read lease on this file system";
    file.StartWarming();

    {
        // A line read out before keeps the file's bytes alive: the file is let go all the same.
        const Text readBefore = lines.Strings(0);
        Writer writer(PathOf("live.log"));
        ASSERT_TRUE(writer.Asked());
        file.ChangedElsewhere();
        // Read away, or the window's event loop would hear of them again and again.
        EXPECT_FALSE(ReadableNow(OpenedFile::ChangeNotices()));
        ASSERT_TRUE(writer.Written());
    }

    EXPECT_EQ(LinesOf(lines), Lines({"one", "two"}));
    EXPECT_EQ(ReadFile(PathOf("live.log")), "changed\n");
    EXPECT_EQ(window.keptLinesOf, Lines{PathOf("live.log")});
    EXPECT_FALSE(Mapped("live.log"));
    EXPECT_EQ(window.RunWhatWaits(), Lines());
}

// Where the copy cannot be made, the lines are let go (the view keeps what it shows) and the user
// hears why; the writer goes on all the same.
struct NoCopyCase {
    const char* name;
    bool cancelled;  // else there is no memory for the copy
    const char* told;
};

class CopyNotMade : public OpenedFileTest, public testing::WithParamInterface<NoCopyCase> {};

TEST_P(CopyNotMade, LetsTheLinesGoAndTellsTheUser) {
    const NoCopyCase& c = GetParam();
    // On one thread: the worker threads that an open calls up go on starting after it, and
    // under the tight address space below a thread that cannot start ends the process.
    const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    if (!Open("live.log")) GTEST_SKIP() << "no read lease on this file system";
    if (c.cancelled)
        window.duringCopy = [](Progress& progress) { progress.Cancellation().Cancel(); };

    Writer writer(PathOf("live.log"));
    ASSERT_TRUE(writer.Asked());
    rlimit before{};
    getrlimit(RLIMIT_AS, &before);
    // Less than a budget keeps spare: no copy fits.
    const rlimit tight{AddressSpaceNow() + (rlim_t(16) << 20), before.rlim_max};
    if (!c.cancelled) {
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    }
    file.ChangedElsewhere();
    setrlimit(RLIMIT_AS, &before);
    ASSERT_TRUE(writer.Written());

    EXPECT_EQ(LinesOf(lines), Lines());
    EXPECT_FALSE(Mapped("live.log"));
    EXPECT_EQ(window.RunWhatWaits(), Lines({FormatMessage(c.told, PathOf("live.log"))}));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyNotMade,
    testing::Values(NoCopyCase{"cancelled", true,
                               "The file %s is being changed by another program: only the lines "
                               "shown were kept."},
                    NoCopyCase{"without_memory", false,
                               "The file %s is being changed by another program, and there is not "
                               "enough memory to keep its lines: only the lines shown were kept."}),
    CaseName);

// Long work may read the bytes where they lie: it is stopped first, and the lines move off once
// it has ended, before what the user typed meanwhile goes on.
TEST_F(OpenedFileTest, LongWorkIsStoppedFirstAndTheLinesMoveOffOnceItHasEnded) {
    if (!Open("live.log")) GTEST_SKIP() << "no read lease on this file system";
    std::optional<Writer> writer;
    {
        Progress progress;
        const OpenedFile::WorkUnderWay work(file, progress);
        // A notice that no file of the lines stands behind stops nothing.
        file.ChangedElsewhere();
        EXPECT_FALSE(progress.Cancellation().Cancelled());

        writer.emplace(PathOf("live.log"));
        ASSERT_TRUE(writer->Asked());
        file.ChangedElsewhere();
        EXPECT_TRUE(progress.Cancellation().Cancelled());
        EXPECT_EQ(window.keptLinesOf, Lines());
        EXPECT_TRUE(window.waiting.empty());
    }
    EXPECT_TRUE(Mapped("live.log"));

    EXPECT_EQ(window.RunWhatWaits(),
              Lines({"The file " + PathOf("live.log") +
                     " is being changed by another program: the work under way was stopped."}));
    ASSERT_TRUE(writer->Written());
    EXPECT_EQ(LinesOf(lines), Lines({"one", "two"}));
    EXPECT_EQ(window.keptLinesOf, Lines{PathOf("live.log")});
}

// The copy is long work, during which the window's event loop hears of more changes: the one
// asked of another file of the lines meanwhile is handled once the first has moved off, not
// inside it.
TEST_F(OpenedFileTest, AChangeAskedWhileTheLinesMoveOffIsHandledOnceTheyHave) {
    // "second" is mapped first, so that the move-off passes it before it is asked to change.
    if (!Open("second", "three\n")) GTEST_SKIP() << "no read lease on this file system";
    WriteFile(PathOf("first"), kBytes);
    {
        TFileStream stream(PathOf("first"));
        LoadedText loaded = Load(stream);
        for (LineNumber i = 0; i < loaded.lines.Count(); ++i) {
            lines.Add(Text(loaded.buffers.front(), loaded.lines.Line(i)));
        }
    }
    ASSERT_TRUE(Mapped("first"));
    std::optional<Writer> second;
    window.duringCopy = [&](Progress&) {
        if (second) return;
        second.emplace(PathOf("second"));
        ASSERT_TRUE(second->Asked());
        file.ChangedElsewhere();
    };

    Writer first(PathOf("first"));
    ASSERT_TRUE(first.Asked());
    file.ChangedElsewhere();
    EXPECT_EQ(window.keptLinesOf, Lines{PathOf("first")});
    EXPECT_EQ(window.RunWhatWaits(), Lines());

    ASSERT_TRUE(first.Written());
    ASSERT_TRUE(second && second->Written());
    EXPECT_EQ(window.keptLinesOf, Lines({PathOf("first"), PathOf("second")}));
    EXPECT_EQ(LinesOf(lines), Lines({"three", "one", "two"}));
}

// Before this program writes a file in place, the lines move off it under any of its names, or
// the write would wait for this very program; the lines' other files stay as they are.
TEST_F(OpenedFileTest, MovesOffTheFileAboutToBeWrittenAndNoOther) {
    if (!Open("linked.txt")) GTEST_SKIP() << "no read lease on this file system";
    ASSERT_EQ(link(PathOf("linked.txt").c_str(), PathOf("other name").c_str()), 0);
    WriteFile(PathOf("unrelated"), "");

    file.MoveLinesOff(PathOf("unrelated"));
    EXPECT_TRUE(Mapped("linked.txt"));
    EXPECT_EQ(window.keptLinesOf, Lines());

    file.MoveLinesOff(PathOf("other name"));
    Writer writer(PathOf("linked.txt"));
    ASSERT_TRUE(writer.Written());
    EXPECT_EQ(LinesOf(lines), Lines({"one", "two"}));
    EXPECT_EQ(window.keptLinesOf, Lines{PathOf("linked.txt")});
    EXPECT_EQ(window.RunWhatWaits(), Lines());
}

// A file cut under the lines regardless of the lease (taken back after its time): the lines past
// its new end read as zeros, and the user hears of it once, whether a search read them or the copy
// made as the lines move off.
class CutRegardless : public OpenedFileTest, public testing::WithParamInterface<bool> {};

TEST_P(CutRegardless, IsToldOfOnce) {
    const bool movedOff = GetParam();
    std::string bytes;
    for (int i = 0; bytes.size() < (64 << 10); ++i) bytes += "line " + std::to_string(i) + "\n";
    WriteFile(PathOf("cut.log"), bytes);
    {
        UnleasedFileStream stream(PathOf("cut.log"));
        LoadedText loaded = Load(stream);
        lines.Adopt(std::move(loaded.lines), std::move(loaded.buffers));
    }
    file.TellOfFilesCut();
    EXPECT_EQ(window.RunWhatWaits(), Lines());

    ASSERT_EQ(truncate(PathOf("cut.log").c_str(), 10), 0);
    if (movedOff) {
        file.MoveLinesOff(PathOf("cut.log"));
        EXPECT_EQ(window.keptLinesOf, Lines{PathOf("cut.log")});
    }
    size_t zeros = 0;
    for (const std::string& line : LinesOf(lines)) zeros += std::ranges::count(line, '\0');
    EXPECT_GT(zeros, 0u);
    file.TellOfFilesCut();
    file.TellOfFilesCut();

    EXPECT_EQ(window.RunWhatWaits(),
              Lines({"The file " + PathOf("cut.log") +
                     " became shorter while it was in use; its lines past the new end read as NUL "
                     "bytes."}));
}

INSTANTIATE_TEST_SUITE_P(ReadBy, CutRegardless, testing::Bool(),
                         [](const auto& info) { return info.param ? "the_copy" : "a_search"; });

}  // namespace
