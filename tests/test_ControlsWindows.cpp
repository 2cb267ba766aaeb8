// The window's Win32 controls under Wine (its null display driver: the controls lay out and
// paint, though nothing reaches a screen). Messages go to the controls as the system would hand
// them on; the buttons' notifications come back through a window that reflects them, as the form
// does.
#include "Controls.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ErrorBoxCapture.h"
#include "Exceptions.h"
#include "ScreenScaling.h"
#include "TestSupport.h"
#include "Win32Support.h"

namespace {

// A top-level window that hands its controls' notifications back to them, as the form does.
class ReflectingWindow : public TComponent, public TWinControl {
  public:
    // The class is registered by the initialiser of a static local, so it happens once per process
    // however many tests build a window. A second RegisterClassA under the same name would return
    // 0 and fail the check below.
    ReflectingWindow() : TComponent(nullptr) {
        static const ATOM registered = [] {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = &Procedure;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            windowClass.lpszClassName = "ReflectingWindow";
            return RegisterClassA(&windowClass);
        }();
        EXPECT_NE(registered, 0);
        // Messages already arrive while CreateWindowExA runs, before handle_ is set. Procedure is
        // static and works from the handle it is passed, so it does not depend on the object being
        // complete.
        handle_ =
            CreateWindowExA(0, "ReflectingWindow", "window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    // Destroying the window also destroys the child windows still in it, so controls must go
    // first. They do: tests hold them as locals or as members of a derived fixture.
    ~ReflectingWindow() override { DestroyWindow(handle_); }
    std::string ClassName() const override { return "ReflectingWindow"; }
    HWND Handle() const override { return handle_; }

  private:
    // For WM_COMMAND from a control, lParam is the control's handle and the high word of wParam
    // the notification code. Whatever ReflectCommand declines falls through to the default
    // handling.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND &&
            ReflectCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam))) {
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND handle_;
};

LONG StyleOf(HWND window) {
    return GetWindowLongA(window, GWL_STYLE);
}

// The end of the edit's selection, where its caret stands.
DWORD CaretOf(const TEdit& edit) {
    DWORD from = 0, to = 0;
    // The positions are fetched through pointers because the message's return value packs both
    // into 16-bit halves, which cannot hold a position above 65,535.
    SendMessageA(edit.Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
    return to;
}

// Each coordinate is cut to 16 bits, so -5 travels as 0xFFFB. It is -5 again only for a receiver
// that reads the halves as signed, as the tests with the pointer left of the button need.
LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

// What the control paints, into a bitmap of its size.
class Painted {
  public:
    // WM_PRINTCLIENT makes the control draw into the device context it is handed, so the result
    // depends neither on a screen nor on a pending WM_PAINT.
    explicit Painted(HWND control) {
        RECT client{};
        GetClientRect(control, &client);
        const HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        // The bitmap is made compatible with the screen's context, not with dc_: a new memory
        // context holds a one-pixel monochrome bitmap, and one compatible with that would lose the
        // colours.
        bitmap_ = CreateCompatibleBitmap(screen, client.right, client.bottom);
        ReleaseDC(nullptr, screen);
        before_ = SelectObject(dc_, bitmap_);
        SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    }
    ~Painted() {
        // The order matters: a bitmap cannot be deleted while it is selected into a context, so
        // the former one goes back in first.
        SelectObject(dc_, before_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // A copy would hold the same handles and release them a second time.
    Painted(const Painted&) = delete;
    Painted& operator=(const Painted&) = delete;

    // Coordinates must lie within the control's client area; outside the bitmap GetPixel returns
    // CLR_INVALID.
    COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }

  private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ before_;
};

class Controls : public testing::Test {
  protected:
    // Declared first, so destroyed last among these members: the font and the capture go before
    // the window does.
    ReflectingWindow window;
    TFont font{kDesignPixelsPerInch};
    ErrorBoxCapture capture;
    // Counted up by the click handlers the tests install.
    int clicks = 0;
};

// ---- the font and the resolution rule ----

struct FontCase {
    const char* name;
    int pixelsPerInch;
    // Negative, as LOGFONT has it for a character height without internal leading. The expected
    // values are 11 pixels at 96, scaled and rounded up: 11 * 120 / 96 = 13.75 gives 14, and 11 *
    // 144 / 96 = 16.5 gives 17. Eight points worked out afresh would be 13.3 and 16.
    LONG height;
};

class WindowFont : public testing::TestWithParam<FontCase> {};

TEST_P(WindowFont, IsTahomaAtEightPointsOfTheResolution) {
    const TFont font(GetParam().pixelsPerInch);
    LOGFONTA described{};
    // GetObjectA returns the number of bytes it stored, so a full count shows that the handle is a
    // live font and that every field compared below was filled.
    ASSERT_EQ(GetObjectA(font.Handle(), sizeof described, &described),
              static_cast<int>(sizeof described));
    EXPECT_EQ(described.lfHeight, GetParam().height);
    EXPECT_EQ(described.lfWeight, FW_NORMAL);
    EXPECT_EQ(described.lfCharSet, DEFAULT_CHARSET);

    // The face the system chose for it: Tahoma itself, not a stand-in.
    const HDC dc = GetDC(nullptr);
    // lfFaceName holds only the requested name. The face actually matched is known once the font
    // is selected into a context.
    const HGDIOBJ before = SelectObject(dc, font.Handle());
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, LF_FACESIZE, face);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    EXPECT_STREQ(face, "Tahoma");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFont,
                         testing::Values(FontCase{"at_96", 96, -11}, FontCase{"at_120", 120, -14},
                                         FontCase{"at_144", 144, -17}),
                         CaseName);

// The figures of the window are drawn for this line: at 96 pixels per inch nothing is scaled.
TEST(WindowFontLine, IsThirteenPixelsAt96AndGrowsWithTheResolution) {
    const TFont at96(96);
    EXPECT_EQ(at96.LineHeight(), kDesignLineHeight);
    EXPECT_EQ(ScaledToLineHeight(640, at96.LineHeight()), 640);

    // Only growth is checked here, since the exact line height at other resolutions comes from the
    // font's own metrics.
    const TFont at144(144);
    EXPECT_GT(at144.LineHeight(), kDesignLineHeight);
    EXPECT_GT(ScaledToLineHeight(640, at144.LineHeight()), 640);
}

TEST_F(Controls, ShowTheFontTheyAreGiven) {
    TButton button(&window);
    TEdit edit(&window);
    TLabel label(&window);
    // The casts give the list's elements one common type, without which the loop's initialiser
    // list could not be deduced.
    for (TControl* control : {static_cast<TControl*>(&button), static_cast<TControl*>(&edit),
                              static_cast<TControl*>(&label)}) {
        control->SetFont(font);
        // The control hands back the very handle of the TFont, not that of a copy, so a font must
        // outlive the controls that use it. The fixture's font outlives the test's locals.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(control->Handle(), WM_GETFONT, 0, 0)),
                  font.Handle())
            << control->ClassName();
        EXPECT_EQ(GetParent(control->Handle()), window.Handle());
    }
}

// ---- TButton ----

TEST_F(Controls, AFlatButtonKeepsItsStyleAndAddsBsFlat) {
    TButton button(&window);
    const LONG before = StyleOf(button.Handle());
    EXPECT_EQ(before, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);  // 0x50010000
    button.SetFlatStyle();
    // BS_FLAT is 0x8000, so 0x50010000 becomes 0x50018000; equality also shows that no other bit
    // was changed.
    EXPECT_EQ(StyleOf(button.Handle()), before | BS_FLAT);  // 0x50018000
    // Taking the focus does not take the style away.
    SetFocus(button.Handle());
    // Only the BS_FLAT bit is compared, which leaves the other style bits free to change with the
    // focus.
    EXPECT_EQ(StyleOf(button.Handle()) & BS_FLAT, BS_FLAT);
}

TEST_F(Controls, AButtonIsClickedByTheMouseSpaceAndEnter) {
    TButton button(&window);
    button.SetBounds(536, 24, 96, 25);
    button.OnClick = [&](TComponent* sender) {
        EXPECT_EQ(sender, &button);
        ++clicks;
    };

    // BM_CLICK makes the button send BN_CLICKED to its parent, so this click runs through
    // ReflectingWindow and ReflectCommand before it reaches OnClick.
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);

    SendMessageA(button.Handle(), WM_KEYDOWN, VK_SPACE, 1);
    SendMessageA(button.Handle(), WM_KEYUP, VK_SPACE, 1);
    EXPECT_EQ(clicks, 2);

    // A Win32 push button does not act on Enter by itself, and no dialog handling runs here, so
    // this click comes from the control's own key handling. Bit 30 of lParam means that the key
    // was already down: clear in the first message, set in the repeat.
    SendMessageA(button.Handle(), WM_KEYDOWN, VK_RETURN, 1);
    // Enter held down repeats; the button is clicked once.
    SendMessageA(button.Handle(), WM_KEYDOWN, VK_RETURN, 1 | (1 << 30));
    SendMessageA(button.Handle(), WM_KEYUP, VK_RETURN, 1);
    EXPECT_EQ(clicks, 3);
    // An exception in a handler ends up as a box instead of leaving SendMessage, so an empty list
    // shows that no click failed.
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(Controls, AFailingClickHandlerIsReportedAndTheButtonGoesOn) {
    TButton button(&window);
    button.SetBounds(536, 24, 96, 25);
    button.OnClick = [&](TComponent*) {
        ++clicks;
        throw Exception("Cannot open file C:\\missing.txt");
    };
    // The two clicks take different routes, the reflected notification and the key message, and on
    // both the exception has to be caught before it would cross the system's code.
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    SendMessageA(button.Handle(), WM_KEYDOWN, VK_RETURN, 1);

    EXPECT_EQ(clicks, 2);
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_EQ(capture.boxes.size(), 2u);
    // The box's text is the exception's message with a full stop added.
    EXPECT_EQ(capture.boxes.front().text, "Cannot open file C:\\missing.txt.");
    EXPECT_EQ(capture.boxes.front().icon, static_cast<UINT>(MB_ICONERROR));
}

// A notification from a window that is none of ours is left to its window.
TEST_F(Controls, OnlyTheirOwnWindowsAreReflected) {
    // A plain system button with the right parent but no control object behind it: being a child
    // of the window is not enough to be reflected.
    const HWND other = CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, window.Handle(),
                                       nullptr, nullptr, nullptr);
    EXPECT_FALSE(ReflectCommand(other, BN_CLICKED));
    // A WM_COMMAND from a menu or an accelerator has no control handle, so null reaches
    // ReflectCommand in normal use.
    EXPECT_FALSE(ReflectCommand(nullptr, BN_CLICKED));
    DestroyWindow(other);
}

// ---- TEdit ----

TEST_F(Controls, AnEditTellsEachKeyWithItsModifiers) {
    TEdit edit(&window);
    std::vector<std::pair<uint16_t, unsigned>> downs, ups;
    edit.OnKeyDown = [&](TComponent* sender, uint16_t& key, unsigned shift) {
        EXPECT_EQ(sender, &edit);
        downs.emplace_back(key, shift);
    };
    edit.OnKeyUp = [&](TComponent*, uint16_t& key, unsigned shift) {
        ups.emplace_back(key, shift);
    };

    SendMessageA(edit.Handle(), WM_KEYDOWN, VK_RETURN, 1);
    SendMessageA(edit.Handle(), WM_KEYUP, VK_RETURN, 1);
    {
        // Key messages carry no state for Shift or Ctrl, so the modifiers have to come from the
        // keyboard state. The scope ends the hold before the Alt case, which therefore expects
        // ssAlt alone.
        const KeysHeld held({VK_SHIFT, VK_CONTROL});
        SendMessageA(edit.Handle(), WM_KEYUP, VK_RETURN, 1);
    }
    {
        // Alt combinations come as the system's keys.
        const KeysHeld held({VK_MENU});
        SendMessageA(edit.Handle(), WM_SYSKEYDOWN, 'X', 1);
        SendMessageA(edit.Handle(), WM_SYSKEYUP, 'X', 1);
    }

    // 13 is VK_RETURN. There is one entry fewer than among the releases because the Shift and Ctrl
    // block sends only a WM_KEYUP.
    const std::vector<std::pair<uint16_t, unsigned>> expectedDowns{{13, 0}, {'X', ssAlt}};
    const std::vector<std::pair<uint16_t, unsigned>> expectedUps{
        {13, 0}, {13, ssShift | ssCtrl}, {'X', ssAlt}};
    EXPECT_EQ(downs, expectedDowns);
    EXPECT_EQ(ups, expectedUps);
}

TEST_F(Controls, AKeyTakenByItsHandlerDoesNotReachTheBox) {
    TEdit edit(&window);
    edit.SetText("abc");
    // With the caret at 0, an End that got through would move it to 3, so the position tells
    // whether the box saw the key.
    SendMessageA(edit.Handle(), EM_SETSEL, 0, 0);
    // The key is passed by reference; setting it to 0 is how a handler takes it.
    edit.OnKeyDown = [](TComponent*, uint16_t& key, unsigned) {
        if (key == VK_END) key = 0;
    };
    SendMessageA(edit.Handle(), WM_KEYDOWN, VK_END, 1);
    EXPECT_EQ(CaretOf(edit), 0u);
    // The keys it leaves alone reach the box.
    SendMessageA(edit.Handle(), WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(CaretOf(edit), 1u);
}

// The failure ends the key's handling: the box does not see it.
TEST_F(Controls, AFailingKeyHandlerIsReportedAndTheKeyGoesNoFurther) {
    TEdit edit(&window);
    edit.SetText("abc");
    SendMessageA(edit.Handle(), EM_SETSEL, 0, 0);
    edit.OnKeyDown = [](TComponent*, uint16_t&, unsigned) { throw Exception("Failed"); };
    // std::bad_alloc is a standard exception, outside the program's Exception type, and is
    // reported with a text of its own.
    edit.OnKeyUp = [&](TComponent*, uint16_t&, unsigned) { throw std::bad_alloc(); };
    SendMessageA(edit.Handle(), WM_KEYDOWN, VK_END, 1);
    SendMessageA(edit.Handle(), WM_KEYUP, VK_END, 1);

    ASSERT_EQ(capture.boxes.size(), 2u);
    EXPECT_EQ(capture.boxes[0].text, "Failed.");
    EXPECT_EQ(capture.boxes[1].text, "Out of memory.");
    // Had End reached the box, the caret would stand at 3.
    EXPECT_EQ(CaretOf(edit), 0u);
    EXPECT_EQ(edit.Text(), "abc");
}

TEST_F(Controls, AnEditHasNoLengthLimitAndSelectsAllOnTheFocus) {
    TEdit edit(&window);
    // 70,000 is above 65,535, so a length cut to 16 bits anywhere on the way would show up here.
    const std::string pattern(70'000, 'a');
    edit.SetText(pattern);
    EXPECT_EQ(edit.Text(), pattern);

    // The selection is first collapsed at 5, so that selecting everything can only be the work of
    // the focus.
    SendMessageA(edit.Handle(), EM_SETSEL, 5, 5);
    SetFocus(edit.Handle());
    // Starting from 1 keeps the check for 0 below from passing if the message stored nothing.
    DWORD from = 1, to = 1;
    SendMessageA(edit.Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, pattern.size());
}

// ---- TLabel ----

TEST_F(Controls, ALabelFitsItsText) {
    TLabel label(&window);
    label.SetFont(font);
    label.SetCaption("Regular expression:");
    // Taken before the caption changes, to be compared with the width of the longer text.
    const SIZE size = SizeOf(WindowRect(label.Handle()));
    EXPECT_EQ(size.cy, font.LineHeight());
    EXPECT_GT(size.cx, 0);

    // An ampersand is a character, not a mnemonic.
    label.SetCaption("Regular expression:&&");
    EXPECT_GT(SizeOf(WindowRect(label.Handle())).cx, size.cx);
    // Without SS_NOPREFIX a static control would draw the two ampersands as one.
    EXPECT_EQ(StyleOf(label.Handle()) & SS_NOPREFIX, SS_NOPREFIX);
    EXPECT_EQ(TextOf(label.Handle()), "Regular expression:&&");
}

// ---- TSpeedButton ----

// The run button with its picture at its place in the window.
class RunButton : public Controls {
  protected:
    RunButton() {
        button.SetBounds(505, 24, 23, 21);
        button.LoadGlyph(kRunButtonGlyph);
        button.OnClick = [this](TComponent* sender) {
            EXPECT_EQ(sender, &button);
            ++clicks;
        };
    }
    // The coordinates are relative to the button. wParam is 0, so even a move during a press does
    // not carry MK_LBUTTON: the button has to remember the press itself.
    void Send(UINT message, int x, int y) { SendMessageA(button.Handle(), message, 0, At(x, y)); }

    // As a member of the derived fixture it is built after the window it takes as parent, and
    // destroyed before it.
    TSpeedButton button{&window};
};

TEST_F(RunButton, ItsPictureComesFromTheResourcesAt16By16) {
    const SIZE size = button.GlyphSize();
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(size.cy, 16);
    // Never focusable: no tab stop, and a click leaves the focus where it was.
    EXPECT_EQ(StyleOf(button.Handle()) & WS_TABSTOP, 0);
}

TEST_F(RunButton, AMissingPictureIsAFailure) {
    EXPECT_THROW(button.LoadGlyph("NO_SUCH_PICTURE"), EOutOfResources);
    // A failed load leaves the earlier picture in place.
    EXPECT_EQ(button.GlyphSize().cx, 16);
}

TEST_F(RunButton, TheProgramsIconIsAResource) {
    const HANDLE icon =
        LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
    BITMAP colour{};
    // An icon without a colour bitmap would leave this structure zeroed, and the size checks would
    // fail.
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
}

// Up: the face colour, no border; the picture at 4, 2, its olive pixels transparent. Hot: a
// raised border (light top left). Down: a sunken one (dark top left), the picture at 5, 3.
TEST_F(RunButton, ItsThreeLooks) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF black = RGB(0, 0, 0);
    {
        EXPECT_EQ(button.Look(), TSpeedButton::TLook::Up);
        const Painted up(button.Handle());
        EXPECT_EQ(up.Pixel(0, 0), face);
        // The bottom right pixel: the button is 23 by 21, so its last column is 22 and its last
        // row 20.
        EXPECT_EQ(up.Pixel(22, 20), face);
        EXPECT_EQ(up.Pixel(4, 2), face);                        // olive: transparent
        EXPECT_EQ(up.Pixel(4 + 3, 2), black);                   // the outline
        EXPECT_EQ(up.Pixel(4 + 10, 2 + 13), RGB(0xFF, 0, 0));   // the red key
        EXPECT_EQ(up.Pixel(4 + 7, 2 + 4), RGB(0, 0xFF, 0xFF));  // a cyan dot
    }
    Send(WM_MOUSEMOVE, 10, 10);
    {
        EXPECT_EQ(button.Look(), TSpeedButton::TLook::Hot);
        const Painted hot(button.Handle());
        EXPECT_EQ(hot.Pixel(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(hot.Pixel(22, 20), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(hot.Pixel(4 + 3, 2), black);
    }
    Send(WM_LBUTTONDOWN, 10, 10);
    {
        EXPECT_EQ(button.Look(), TSpeedButton::TLook::Down);
        const Painted down(button.Handle());
        EXPECT_EQ(down.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(down.Pixel(22, 20), GetSysColor(COLOR_BTNHIGHLIGHT));
        // The same outline pixel, 3, 0 in the picture, seen at 7, 2 before: the pressed picture
        // sits one pixel further right and down.
        EXPECT_EQ(down.Pixel(5 + 3, 3), black);
        EXPECT_EQ(down.Pixel(5 + 10, 3 + 13), RGB(0xFF, 0, 0));
    }
    Send(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Hot);
    // No message loop runs between these calls, so the leave message has to be sent by hand.
    SendMessageA(button.Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Up);
}

TEST_F(RunButton, APressReleasedOverItIsAClickAndEachPressIsOne) {
    Send(WM_LBUTTONDOWN, 10, 10);
    // With the capture, the button gets the release even when the pointer has left it.
    EXPECT_EQ(GetCapture(), button.Handle());
    EXPECT_EQ(clicks, 0);
    Send(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(GetCapture(), nullptr);

    // A double click: two presses, two clicks.
    Send(WM_LBUTTONDOWN, 10, 10);
    Send(WM_LBUTTONUP, 10, 10);
    // The double-click message and the press after it share one release and count as one click: 1
    // from before, 1 from the first press and 1 here make 3.
    Send(WM_LBUTTONDBLCLK, 10, 10);
    Send(WM_LBUTTONDOWN, 10, 10);
    Send(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 3);

    // The other buttons do nothing.
    Send(WM_RBUTTONDOWN, 10, 10);
    Send(WM_RBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 3);
}

TEST_F(RunButton, MovingOffWhileHeldTakesTheDownLookAwayAndReleasingThereIsNoClick) {
    Send(WM_LBUTTONDOWN, 10, 10);
    // 40 is beyond the width of 23, yet the press lives on: coming back to 10, 10 shows the down
    // look again without a new button message.
    Send(WM_MOUSEMOVE, 40, 10);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Up);
    Send(WM_MOUSEMOVE, 10, 10);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Down);
    Send(WM_MOUSEMOVE, -5, 10);
    // The release outside still ends the press and gives up the capture; only the click is left
    // out.
    Send(WM_LBUTTONUP, -5, 10);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Up);
}

// A failure elsewhere during the press (the error report's WM_CANCELMODE) ends it: no click.
TEST_F(RunButton, ACancelledPressIsNoClick) {
    Send(WM_LBUTTONDOWN, 10, 10);
    Guarded([] { throw EAbort("silent"); });
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Up);
    // The press has already ended, so this release has nothing to complete.
    Send(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 0);
}

TEST_F(RunButton, AFailingClickHandlerIsReportedAndTheMouseLetGo) {
    button.OnClick = [](TComponent*) { throw Exception("Invalid pattern"); };
    Send(WM_LBUTTONDOWN, 10, 10);
    Send(WM_LBUTTONUP, 10, 10);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes.front().text, "Invalid pattern.");
    EXPECT_EQ(GetCapture(), nullptr);
    // Hot and not Up, since the pointer is still over the button at 10, 10; the failure does not
    // leave it stuck in the down look.
    EXPECT_EQ(button.Look(), TSpeedButton::TLook::Hot);
}

}  // namespace
