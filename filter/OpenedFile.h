#pragma once

#include <functional>
#include <string>
#include <thread>

#include "LeasedMapping.h"
#include "Progress.h"
#include "TStringList.h"

// The life of the files that the master list's lines lie in, where those are read in place (a
// file mapped under a read lease, LeasedMapping.h). When another program asks to write or cut
// one, the lines move onto a copy of their own, so that they stay as opened, and the file is let
// go; where there is no memory for the copy, or the user cancels it, the lines are let go
// instead and the user is told. Long work of the window that may read those bytes is stopped
// first, and the lines move off once it has ended. A file cut all the same (the lease taken back
// after its time) is told of once. After an open, the files' pages are read at idle priority.
//
// The window decides none of this: it watches ChangeNotices, says which long work of its own
// runs (WorkUnderWay), runs the copy as long work and shows what it is told (Window). Everything
// here runs on the window's thread, and none of it waits for another program.
class OpenedFile {
  public:
    // What the life of the lines asks of the window that shows them.
    class Window {
      public:
        virtual ~Window() = default;
        // Runs `work` off the window's thread as long work that shows its progress and offers
        // Cancel, named as keeping the lines of `fileName`, and returns once it has ended. A
        // failure of `work` is raised here.
        virtual void KeepLinesAsLongWork(const std::string& fileName, Progress& progress,
                                         const std::function<void()>& work) = 0;
        // Runs `step` once the current event has ended, before what the user typed meanwhile
        // goes on; a failure it raises is reported as one of an event handler, an ENotice as a
        // notice.
        virtual void RunLater(std::function<void()> step) = 0;
    };

    // The window's long work, while it lives: a change asked of a file the lines lie in cancels
    // `progress` instead of moving the lines off at once, which happens once the work has ended
    // (through Window::RunLater), and the user is told that the work was stopped.
    class WorkUnderWay {
      public:
        WorkUnderWay(OpenedFile& file, Progress& progress);
        ~WorkUnderWay();
        WorkUnderWay(const WorkUnderWay&) = delete;
        WorkUnderWay& operator=(const WorkUnderWay&) = delete;

      private:
        OpenedFile& file_;
    };

    // `lines` and `window` outlive this.
    OpenedFile(TStringList& lines, Window& window);

    // A handle that becomes readable when another program asks to change a file read in place:
    // for the window's event loop to watch, calling ChangedElsewhere; -1 where the platform's
    // files never change under their readers (no handle to watch).
    static int ChangeNotices();
    // Another program asks to write or cut a file read in place (ChangeNotices is readable):
    // stops long work under way, or moves the lines off each such file and lets it go.
    void ChangedElsewhere();
    // This program is about to write the named file in place: the lines move off it (under any
    // of its names) and it is let go, or the write would wait for this very program.
    void MoveLinesOff(const std::string& fileName);
    // Tells of each file of the lines that was cut under them regardless of the lease: the
    // lines past its new end read as NUL bytes. For after a search that read them.
    void TellOfFilesCut();

    // Starts reading the pages of the files that the lines lie in, at idle priority, so that the
    // next search finds them ready (LeasedMapping::WarmPages). For once an open has shown them.
    void StartWarming();
    // Stops that reading, and waits for it to end: for before another file loads, which wants
    // the disk and the cores.
    void StopWarming() { warming_ = {}; }

  private:
    using Which = std::function<bool(const files::LeasedMapping&)>;
    // Moves the lines off the files that `which` picks and gives each file back.
    void MoveOff(const Which& which);
    void MoveEachOff(const Which& which);
    // Copies the lines off `mapping` as long work; lets them go and tells the user where that
    // cannot be done or is cancelled.
    void CopyLinesOff(const std::shared_ptr<files::LeasedMapping>& mapping);
    void TellIfCut(files::LeasedMapping& mapping);
    // Tells the user `message` once the current event has ended.
    void TellLater(const std::string& message);

    TStringList& lines_;
    Window& window_;
    // The window's long work while it runs (WorkUnderWay); null otherwise.
    Progress* work_ = nullptr;
    // The file whose change stopped the window's work; the lines move off it once the work ends.
    std::string workStoppedBy_;
    // MoveOff runs (its copy is long work, during which more notices come); another change was
    // asked meanwhile, handled once it has ended.
    bool movingOff_ = false;
    bool changedWhileMovingOff_ = false;
    // Reads the pages of the lines' files; stopped and joined when given another thread.
    std::jthread warming_;
};
