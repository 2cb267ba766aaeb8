#pragma once

#include <QKeyEvent>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Controls.h"
#include "EnterKeyTracker.h"
#include "FileDialogs.h"
#include "FilterRun.h"
#include "OpenedFile.h"
#include "Progress.h"
#include "TPerlRegEx.h"
#include "TRichEdit.h"
#include "TStream.h"
#include "TStringList.h"

// The program's one window: the pattern box, the run button, the text view and the push
// buttons, and the filter run that ties them together. What becomes of the files that the master
// list's lines lie in is decided below it (OpenedFile): the window runs that work and tells the
// user what it is told.
class TForm1 : public TForm, private OpenedFile::Window {
  public:
    // Builds the window hidden, at a client size of 640 by 480, with its components owned by
    // it; then the master list; then FormCreate, whose failures are reported and otherwise
    // ignored.
    explicit TForm1(TComponent* owner);
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }

    // The window's components, owned by it; each is set when its component is created.
    TPerlRegEx* PerlRegEx1 = nullptr;
    TRichEdit* RichEdit1 = nullptr;
    TEdit* Edit1 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TLabel* Label1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

    // The smallest window size and the flat look of the push buttons.
    void FormCreate(TComponent* sender);
    // Open: loads the chosen file as the master list, then shows what the pattern box selects
    // from it. A file that cannot be read leaves the master list empty and the view as it was.
    void Button1Click(TComponent* sender);
    // Save: writes what the view shows to the chosen file.
    void Button2Click(TComponent* sender);
    // The filter run: the view shows the master list's lines that match the pattern box; an
    // empty master list takes over what the view holds. Lines the search gave up on are
    // reported once the view shows the rest.
    void SpeedButton1Click(TComponent* sender);
    // Runs the filter when Enter (main keyboard or keypad, any modifiers) comes up, but only
    // when the box itself took the key's first press: the key-up of the Enter that dismissed an
    // error box, or of a key held since another window had it, starts nothing.
    void Edit1KeyUp(TComponent* sender, const QKeyEvent& key);
    // Notes a press of Enter in the pattern box that starts a hold of the key: not one that
    // repeats a key already down, whether or not the platform marks it as a repeat.
    void Edit1KeyDown(TComponent* sender, const QKeyEvent& key);
    // A press noted before the focus left the box no longer counts.
    void Edit1Exit(TComponent* sender);
    // Open without the dialog: a file dropped onto the window is opened as if chosen in it. A
    // drop that comes while long work runs is ignored.
    void FormDropFile(TComponent* sender, const std::string& fileName);
    // Another program asks to write or cut a file whose bytes the master list reads in place
    // (OpenedFile::ChangedElsewhere): the list moves onto a copy of its own, so it keeps the lines
    // as they were opened, and the file is let go. Long work that may read those bytes is stopped
    // first, and the user told.
    void FileChangedElsewhere(TComponent* sender);

    // The unfiltered lines: the last file opened, or what the view held when a run found this
    // list empty.
    std::unique_ptr<TStringList> AllLines;

  private:
    // Open past its dialog: loads the file that OpenDialog1 names. A cancelled load puts
    // `previousName` back as the dialog's name, as if the dialog had not been used.
    void OpenChosenFile(const std::string& previousName);
    // The pattern box's text, as the bytes the matcher takes.
    Text PatternText() const;
    // Long work of a handler: see RunLongWork. A file changed elsewhere meanwhile stops it.
    void RunOffTheWindowsThread(const QString& what, Progress& progress,
                                const std::function<void()>& work);
    // OpenedFile::Window: the copy of the master list's lines as long work, and what is run or
    // told once the current event has ended.
    void KeepLinesAsLongWork(const std::string& fileName, Progress& progress,
                             const std::function<void()>& work) override;
    void RunLater(std::function<void()> step) override;

    EnterKeyTracker enterKey_;
    bool enterPressedInEdit1_ = false;
    // Long work of a handler runs: its data must stay as they are until it ends.
    bool working_ = false;
    // The life of the files that AllLines lie in; made right after it.
    std::unique_ptr<OpenedFile> openedFile_;
    // Lets go of the last file's bytes once the next file's lines show (see OpenChosenFile).
    std::jthread lettingGo_;
};

// The main window once it is built; null before, and when building it failed.
extern TForm1* Form1;

// Opens the file that the Open command reads (a TFileStream); tests put streams of their own.
extern std::function<std::unique_ptr<TStream>(const std::string& fileName)> OpenFileStream;
