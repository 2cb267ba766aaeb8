#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "TComponent.h"
#include "TWinControl.h"

// The window's controls over Win32: the system's button, edit and static controls, and a run
// button of the program's own window class. Each control is owned by its owner and made as a
// child window of it when the owner is a TWinControl (else as a hidden top-level window, for
// tests). Every handler a control calls runs under the error report's guard, so no failure ever
// unwinds through a window procedure.

// A handler of an event that only says who raised it.
using TNotifyEvent = std::function<void(TComponent* sender)>;

// The modifier keys held with a key, combined with |.
enum TShiftState : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
};

// A handler of a key going down or up: the virtual key code, which the handler may change, and
// the modifier keys held.
using TKeyEvent = std::function<void(TComponent* sender, uint16_t& key, unsigned shift)>;

// The window's font, Tahoma at 8 points, for a screen of `pixelsPerInch` (ScreenScaling.h):
// regular, the default character set. Owned by this object; the controls that show it must not
// outlive it.
class TFont {
  public:
    explicit TFont(int pixelsPerInch);
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    HFONT Handle() const { return handle_; }
    // The height of the digit 0 in this font: the line height of the resolution rule.
    int LineHeight() const;

  private:
    HFONT handle_;
};

// The pixels per inch of the screen (its vertical resolution).
int ScreenPixelsPerInch();

// The form's window procedure passes each WM_COMMAND from a child control here: the control's
// notification reaches the control itself. False when `control` is none of ours.
bool ReflectCommand(HWND control, WORD notification);

// What every control here shares: its window, which finds the control again in GWLP_USERDATA,
// and the system's window procedure of its class, which it subclasses.
class TControl : public TComponent, public TWinControl {
  public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // The control's window; null once the window is gone (its parent destroyed it).
    HWND Handle() const override { return handle_; }
    void SetFont(const TFont& font);
    void SetBounds(int left, int top, int width, int height);

  protected:
    // Makes the window of `windowClass` with `style` (WS_CHILD | WS_VISIBLE added under a
    // window) and subclasses it. Raises EOutOfResources when it cannot be made.
    TControl(TComponent* owner, const char* windowClass, DWORD style, DWORD extendedStyle = 0);

    // The control's own handling of a message, before or instead of its class's.
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification that the control sent its parent (ReflectCommand).
    virtual void Command(WORD /*notification*/) {}
    LRESULT CallClass(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    friend bool ReflectCommand(HWND control, WORD notification);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    WNDPROC classProc_ = nullptr;
};

// A single-line text box with no length limit and a sunken border. Gets the focus with all of
// its text selected unless a mouse click put the focus there.
class TEdit : public TControl {
  public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }

    std::string Text() const;
    void SetText(const std::string& text);

    // A key went down (or repeats) while the box has the focus; Alt combinations too.
    TKeyEvent OnKeyDown;
    // A key came up while the box has the focus; Alt combinations too.
    TKeyEvent OnKeyUp;

  protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A push button. Space, or Enter while it has the focus, clicks it; it is never a default
// button.
class TButton : public TControl {
  public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }

    void SetCaption(const std::string& caption);
    // A thin flat frame instead of the raised bevel, for the rest of the button's life: BS_FLAT
    // added to the window's style.
    void SetFlatStyle();

    // The button was clicked: by the mouse, Space, or Enter.
    TNotifyEvent OnClick;

  protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Command(WORD notification) override;
};

// A flat tool button that shows a picture and never takes the focus. Up it has no border and no
// background of its own; with the pointer over it a thin raised border; held down a thin sunken
// border and the picture one pixel lower and further right. A left press released over it is a
// click; each press is one, so a double click is two.
class TSpeedButton : public TControl {
  public:
    enum class TLook { Up, Hot, Down };

    explicit TSpeedButton(TComponent* owner);
    ~TSpeedButton() override;
    std::string ClassName() const override { return "TSpeedButton"; }

    // The picture: the program's bitmap resource `name`, whose olive pixels (the colour of its
    // bottom-left pixel) show the window's background. Raises EOutOfResources when it cannot be
    // loaded.
    void LoadGlyph(const char* name);
    // The picture's size; 0 by 0 without one.
    SIZE GlyphSize() const;

    TLook Look() const;

    // A left press was released over the button.
    TNotifyEvent OnClick;

  protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Paint(HDC dc);
    bool PointerInside(LPARAM position) const;
    void SetState(bool hot, bool down);

    HBITMAP glyph_ = nullptr;
    bool hot_ = false;      // the pointer is over it
    bool pressed_ = false;  // a left press holds the mouse
    bool down_ = false;     // pressed, and the pointer over it
};

// Static text without mnemonics, sized to its text.
class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }

    // Sets the text and fits the label's size to it in the label's font.
    void SetCaption(const std::string& caption);
};

// The name of the run button's picture among the program's resources (Resources.rc).
inline constexpr const char* kRunButtonGlyph = "RUN_BUTTON";
