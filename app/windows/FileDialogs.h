#pragma once

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <optional>
#include <string>

#include "TFileDialog.h"

// The file dialogs over Win32: the system's common dialogs, GetOpenFileNameA and
// GetSaveFileNameA, in the explorer style.

// What a file dialog is asked: which kind, the name it starts at, and the window it belongs to
// (owned by it and placed on its monitor; none for a dialog of its own).
struct FileDialogRequest {
    using Kind = FileDialogKind;
    Kind kind;
    std::string startName;  // bytes in the user's character set
    HWND owner = nullptr;
};

// Shows a file dialog and returns the chosen path, or nothing when the user cancelled or the
// dialog failed. Tests replace it to answer without a modal window.
using FileDialogRunner = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void SetFileDialogRunner(FileDialogRunner runner);

// The room for a path in the dialog's name box, its terminating NUL included: the Win32 limit.
inline constexpr size_t kFileNameRoom = MAX_PATH;

// The real dialog with the program's settings, before it is shown, naming into `name` (of
// kFileNameRoom bytes, holding the start name): one existing file for Open, a question before
// replacing a file for Save, no read-only choice, sizeable, every file listed (no filter), names
// taken as typed (no default extension), and placed on the owner's monitor once it is built.
OPENFILENAMEA FileDialogSettings(const FileDialogRequest& request, char* name);

// Where a dialog of `dialogSize` (frame included) goes on the monitor `monitorArea`: centred
// across, one third of the free height from the top, so it sits in the user's line of sight.
POINT DialogPosition(SIZE dialogSize, const RECT& monitorArea);
