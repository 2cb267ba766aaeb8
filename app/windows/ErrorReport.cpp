// Calls: MessageBoxA, a CBT hook that places the box as it is activated, MonitorFromWindow and
// GetMonitorInfoA, GetCapture and WM_CANCELMODE.
#include "ErrorReport.h"

#include <algorithm>
#include <vector>

#include "Exceptions.h"
#include "TApplication.h"

namespace {

// The box being put up on this thread, and the window it is placed over.
thread_local HWND boxOwner = nullptr;
thread_local HHOOK placementHook = nullptr;

// Moves the message box when it is activated, its first moment on screen: the system would
// centre it on the screen, far from the window whose failure it tells of.
LRESULT CALLBACK PlaceBox(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = placementHook;
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT boxRect{}, ownerRect{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetWindowRect(box, &boxRect) && GetWindowRect(boxOwner, &ownerRect) &&
            GetMonitorInfoA(MonitorFromWindow(boxOwner, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const POINT topLeft =
                BoxPosition({boxRect.right - boxRect.left, boxRect.bottom - boxRect.top}, ownerRect,
                            monitor.rcWork);
            SetWindowPos(box, nullptr, topLeft.x, topLeft.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        UnhookWindowsHookEx(hook);
        placementHook = nullptr;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

// Disables the enabled top-level windows of this thread but one while it lives, and enables
// exactly those again: the system's box disables its owner alone, and every window of the program
// must take no input while the box shows.
class OtherWindowsDisabled {
  public:
    explicit OtherWindowsDisabled(HWND kept) : kept_(kept) {
        EnumThreadWindows(GetCurrentThreadId(), &Disable, reinterpret_cast<LPARAM>(this));
    }
    ~OtherWindowsDisabled() {
        for (HWND window : disabled_) EnableWindow(window, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

  private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self) {
        auto* guard = reinterpret_cast<OtherWindowsDisabled*>(self);
        if (window != guard->kept_ && IsWindowEnabled(window)) {
            guard->disabled_.push_back(window);
            EnableWindow(window, FALSE);
        }
        return TRUE;
    }

    HWND kept_;
    std::vector<HWND> disabled_;
};

// The active window of this thread, which the box belongs to.
void ShowOverActiveWindow(const ErrorBox& box) {
    ShowModalErrorBox(box, GetActiveWindow());
}

}  // namespace

POINT BoxPosition(SIZE boxSize, const RECT& owner, const RECT& workArea) {
    const LONG left = owner.left + (owner.right - owner.left - boxSize.cx) / 2;
    const LONG top = owner.top + (owner.bottom - owner.top - boxSize.cy) / 2;
    // The far edges first, so that a box larger than the work area keeps its top left corner in.
    return {std::max(workArea.left, std::min(left, workArea.right - boxSize.cx)),
            std::max(workArea.top, std::min(top, workArea.bottom - boxSize.cy))};
}

void ShowModalErrorBox(const ErrorBox& box, HWND owner) {
    // The box's text ends at a NUL byte: a NUL shows as a blank, and the rest of the text with it.
    std::string text = box.text;
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (owner) {
        boxOwner = owner;
        placementHook = SetWindowsHookExA(WH_CBT, PlaceBox, nullptr, GetCurrentThreadId());
    }
    {
        const OtherWindowsDisabled others(owner);
        MessageBoxA(owner, text.c_str(), box.caption.c_str(), box.buttons | box.icon);
    }
    if (placementHook) {
        UnhookWindowsHookEx(placementHook);
        placementHook = nullptr;
    }
}

std::function<void(const ErrorBox&)> ErrorBoxPresenter = ShowOverActiveWindow;

void ShowException(std::exception_ptr failure) noexcept {
    try {
        ErrorBoxPresenter(
            {TApplication::Title(), WithFullStop(MessageOf(failure)),
             static_cast<UINT>(IsOf<ENotice>(failure) ? MB_ICONWARNING : MB_ICONERROR), MB_OK});
    } catch (...) {
        // The box itself could not be shown (no memory left for it): there is nowhere else
        // to report that, and the program must go on.
    }
}

void HandleException(std::exception_ptr failure) noexcept {
    // A half-finished drag or click must not outlive the failure that interrupted it.
    if (const HWND captor = GetCapture()) SendMessageA(captor, WM_CANCELMODE, 0, 0);
    if (IsOf<EAbort>(failure)) return;
    ShowException(failure);
}
