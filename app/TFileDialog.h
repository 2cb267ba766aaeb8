#pragma once

#include <string>
#include <utility>

#include "TComponent.h"

// The file dialogs as every platform has them; each platform's FileDialogs.h says how they are
// shown, and its FileDialogs.cpp defines Execute.

enum class FileDialogKind { Open, Save };

// A file dialog that remembers the last name the user confirmed in it, and starts there.
class TFileDialog : public TComponent {
  public:
    // True when the user confirmed a name; FileName() is then its full path.
    bool Execute();
    // The path as bytes in the user's character set, as the file system takes it.
    const std::string& FileName() const { return fileName_; }
    // Puts a name back, as when the work that the name was chosen for was cancelled.
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

  protected:
    TFileDialog(TComponent* owner, FileDialogKind kind) : TComponent(owner), kind_(kind) {}

  private:
    FileDialogKind kind_;
    std::string fileName_;
};

class TOpenDialog : public TFileDialog {
  public:
    explicit TOpenDialog(TComponent* owner) : TFileDialog(owner, FileDialogKind::Open) {}
    std::string ClassName() const override { return "TOpenDialog"; }
};

class TSaveDialog : public TFileDialog {
  public:
    explicit TSaveDialog(TComponent* owner) : TFileDialog(owner, FileDialogKind::Save) {}
    std::string ClassName() const override { return "TSaveDialog"; }
};
