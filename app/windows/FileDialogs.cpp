// Calls: GetOpenFileNameA and GetSaveFileNameA with a hook that places the dialog once it is
// built (CDN_INITDONE), MonitorFromWindow and GetMonitorInfoA.
#include "FileDialogs.h"

#include <cstring>
#include <utility>

#include "TWinControl.h"

namespace {

// Moves the dialog, keeping its size, onto the monitor of the window it belongs to, once it is
// built and before the user works in it. The hook is called for a child of the dialog.
UINT_PTR CALLBACK PlaceDialog(HWND child, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code != CDN_INITDONE) {
        return 0;
    }
    const HWND dialog = GetParent(child);
    const HWND owner = reinterpret_cast<const OFNOTIFYA*>(lParam)->lpOFN->hwndOwner;
    RECT frame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetWindowRect(dialog, &frame) &&
        GetMonitorInfoA(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST),
                        &monitor)) {
        const POINT topLeft =
            DialogPosition({frame.right - frame.left, frame.bottom - frame.top}, monitor.rcMonitor);
        SetWindowPos(dialog, nullptr, topLeft.x, topLeft.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

std::optional<std::string> RunRealDialog(const FileDialogRequest& request) {
    std::string name(kFileNameRoom, '\0');
    OPENFILENAMEA dialog = FileDialogSettings(request, name.data());
    const BOOL chosen = request.kind == FileDialogKind::Open ? GetOpenFileNameA(&dialog)
                                                             : GetSaveFileNameA(&dialog);
    // A dialog that failed (CommDlgExtendedError) counts as cancelled.
    if (!chosen) return std::nullopt;
    name.resize(std::strlen(name.c_str()));
    return name;
}

FileDialogRunner& Runner() {
    static FileDialogRunner runner = RunRealDialog;
    return runner;
}

}  // namespace

void SetFileDialogRunner(FileDialogRunner runner) {
    Runner() = runner ? std::move(runner) : RunRealDialog;
}

OPENFILENAMEA FileDialogSettings(const FileDialogRequest& request, char* name) {
    // A start name longer than the name box holds is not cut to a name of another file: the
    // dialog starts empty instead, in a folder of the system's choice.
    const bool fits = request.startName.size() < kFileNameRoom;
    std::memcpy(name, fits ? request.startName.c_str() : "",
                fits ? request.startName.size() + 1 : 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = request.owner;
    dialog.lpstrFile = name;
    dialog.nMaxFile = kFileNameRoom;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_ENABLEHOOK |
                   (request.kind == FileDialogKind::Open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    dialog.lpfnHook = PlaceDialog;
    return dialog;
}

POINT DialogPosition(SIZE dialogSize, const RECT& monitorArea) {
    // Integer division cuts toward zero, also for a dialog larger than the monitor.
    return {monitorArea.left + (monitorArea.right - monitorArea.left - dialogSize.cx) / 2,
            monitorArea.top + (monitorArea.bottom - monitorArea.top - dialogSize.cy) / 3};
}

bool TFileDialog::Execute() {
    auto* owner = dynamic_cast<TWinControl*>(Owner());
    std::optional<std::string> chosen =
        Runner()({kind_, fileName_, owner ? owner->Handle() : nullptr});
    if (!chosen || chosen->empty()) return false;
    fileName_ = std::move(*chosen);
    return true;
}
