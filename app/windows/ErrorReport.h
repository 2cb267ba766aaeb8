#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ErrorReportCommon.h"

// The error report over Win32 (ErrorReportCommon.h): its boxes are the system's message box.

// What one box of the report shows.
struct ErrorBox {
    std::string caption;  // bytes in the user's character set, as the text
    std::string text;
    UINT icon;     // MB_ICONERROR, or MB_ICONWARNING for a notice
    UINT buttons;  // MB_OK
};

// Puts up an error box and returns once the user has dismissed it. The program's own presenter
// shows a real modal box (ShowModalErrorBox, over the active window); tests put theirs in its
// place to see what would be shown.
extern std::function<void(const ErrorBox&)> ErrorBoxPresenter;

// Shows `box` as the system's message box (MessageBoxA), owned by `owner` and placed over it:
// modal over the program's windows, each disabled until the box is dismissed, after which
// `owner` is active again. Without an owner the system places the box.
void ShowModalErrorBox(const ErrorBox& box, HWND owner);

// Where a box of `boxSize` goes: centred over the owner's outer rectangle `owner`, and moved as
// little as needed to lie inside the work area of the owner's monitor.
POINT BoxPosition(SIZE boxSize, const RECT& owner, const RECT& workArea);
