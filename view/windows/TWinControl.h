#pragma once

#include <windows.h>
// Wherever the window's units are seen, FormatMessage is the program's own (Exceptions.h); the
// system's is called by its full name, FormatMessageA.
#undef FormatMessage

// A control with a native window of its own, into which the controls that it owns are put as
// child windows.
class TWinControl {
  public:
    virtual HWND Handle() const = 0;

  protected:
    ~TWinControl() = default;
};
