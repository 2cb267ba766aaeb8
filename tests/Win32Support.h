#pragma once

#include <windows.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "TComponent.h"
#include "TWinControl.h"

// Helpers for the tests of the window's Win32 units: windows that own controls, and what a user
// does in a modal dialog of the system, done from a timer of this thread while the dialog's own
// message loop runs.

// Runs `step` from within whatever message loop runs on this thread, every few milliseconds,
// until it returns true, for as long as the guard lives. The test's timeout guards against a
// dialog that never comes.
class WhileModal {
  public:
    explicit WhileModal(std::function<bool()> step) : step_(std::move(step)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 20, &Tick);
    }
    ~WhileModal() {
        if (timer_) KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    WhileModal(const WhileModal&) = delete;
    WhileModal& operator=(const WhileModal&) = delete;

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
        if (!current_ || current_->timer_ != timer) return;
        if (current_->step_()) {
            KillTimer(nullptr, timer);
            current_->timer_ = 0;
        }
    }

    static inline WhileModal* current_ = nullptr;
    std::function<bool()> step_;
    UINT_PTR timer_ = 0;
};

// Holds the modifier keys down for this thread, as GetKeyState reads them, while it lives.
class KeysHeld {
  public:
    explicit KeysHeld(std::initializer_list<int> keys) {
        GetKeyboardState(saved_.data());
        std::array<BYTE, 256> held = saved_;
        for (int key : keys) held[static_cast<size_t>(key)] = 0x80;
        SetKeyboardState(held.data());
    }
    ~KeysHeld() { SetKeyboardState(saved_.data()); }
    KeysHeld(const KeysHeld&) = delete;
    KeysHeld& operator=(const KeysHeld&) = delete;

  private:
    std::array<BYTE, 256> saved_{};
};

inline std::string ClassOf(HWND window) {
    std::array<char, 64> name{};
    GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    return name.data();
}

inline std::string TextOf(HWND window) {
    std::array<char, 1024> text{};
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// The visible dialog of this thread owned by `owner` (any owner for none), or null.
inline HWND ShownDialog(HWND owner) {
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{owner};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (ClassOf(window) != "#32770" || !IsWindowVisible(window)) return TRUE;
            if (s->owner && GetWindow(window, GW_OWNER) != s->owner) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

inline SIZE SizeOf(const RECT& rect) {
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// A plain top-level window for a dialog to belong to, shown at `bounds`.
inline HWND MakeWindow(const RECT& bounds) {
    return CreateWindowExA(0, "STATIC", "window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, bounds.left,
                           bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                           nullptr, nullptr, nullptr, nullptr);
}

// A top-level window of the tests' own that owns controls, as the main window does.
class TestWindow : public TComponent, public TWinControl {
  public:
    explicit TestWindow(const RECT& bounds = {0, 0, 640, 480})
        : TComponent(nullptr), handle_(MakeWindow(bounds)) {}
    // Its windows go first, as a window's do when it is closed: the controls are let go after.
    ~TestWindow() override { DestroyWindow(handle_); }
    std::string ClassName() const override { return "TestWindow"; }
    HWND Handle() const override { return handle_; }

  private:
    HWND handle_;
};
