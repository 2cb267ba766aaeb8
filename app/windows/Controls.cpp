// Calls: CreateWindowExA of the classes "BUTTON", "EDIT" and "STATIC" and of the run button's own
// class, a subclassing window procedure that finds the control in GWLP_USERDATA, GetWindowLongA
// and SetWindowLongA (BS_FLAT), CreateFontA and GetDeviceCaps (LOGPIXELSY), LoadImageA of the
// run button's bitmap, DrawEdge and TransparentBlt, SetCapture and TrackMouseEvent.
#include "Controls.h"

#include "ErrorReport.h"
#include "Exceptions.h"
#include "Files.h"
#include "ScreenScaling.h"

namespace {

// An owner that is null or no TWinControl gives null, on which the TControl constructor makes a
// popup window instead of a child.
HWND ParentWindow(TComponent* owner) {
    const auto* parent = dynamic_cast<TWinControl*>(owner);
    return parent ? parent->Handle() : nullptr;
}

// GetKeyState is negative while a key is down, as of the message being handled rather than of this
// instant.
unsigned HeldModifiers() {
    unsigned shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    return shift;
}

// The system's button, edit and static classes exist in every program; the run button's is the
// program's own, registered once. Without CS_DBLCLKS a double click comes as two presses.
const char* SpeedButtonClass() {
    // The initializer runs on the first call only. When the registration throws, the static stays
    // uninitialized and the next call tries again.
    static const char* const name = [] {
        WNDCLASSA windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = "RegexFilterSpeedButton";
        if (!RegisterClassA(&windowClass)) {
            throw EOutOfResources(FormatMessage("Cannot register the run button's class: %s",
                                                files::LastErrorText()));
        }
        return windowClass.lpszClassName;
    }();
    return name;
}

}  // namespace

// --- TFont --------------------------------------------------------------------------------------

TFont::TFont(int pixelsPerInch)
    : handle_(CreateFontA(FontHeightFor(pixelsPerInch), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, "Tahoma")) {
    if (!handle_) {
        throw EOutOfResources(
            FormatMessage("Cannot create the window's font: %s", files::LastErrorText()));
    }
}

TFont::~TFont() {
    DeleteObject(handle_);
}

// Measures with the font selected into the screen's device context. The earlier font goes back
// before the release, so that handle_ is not left selected where TFont's destructor could not
// delete it.
int TFont::LineHeight() const {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ before = SelectObject(dc, handle_);
    SIZE digit{};
    GetTextExtentPoint32A(dc, "0", 1, &digit);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return digit.cy;
}

int ScreenPixelsPerInch() {
    const HDC dc = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return pixelsPerInch;
}

// --- TControl -----------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, const char* windowClass, DWORD style, DWORD extendedStyle)
    : TComponent(owner) {
    const HWND parent = ParentWindow(owner);
    style |= parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    // Created empty and with no size: the caption, font and bounds come from later calls.
    handle_ = CreateWindowExA(extendedStyle, windowClass, "", style, 0, 0, 0, 0, parent, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_) {
        throw EOutOfResources(
            FormatMessage("Cannot create the window's controls: %s", files::LastErrorText()));
    }
    // The pointer is stored before the procedure is replaced, because WindowProc reads it for
    // every message and would find null otherwise. Messages sent during CreateWindowExA still go
    // to the class's own procedure and do not reach Dispatch.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    classProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
}

// DestroyWindow sends WM_NCDESTROY, on which WindowProc clears handle_. When a parent window was
// destroyed first and took this one along, handle_ is already null and nothing is destroyed twice.
TControl::~TControl() {
    if (handle_) DestroyWindow(handle_);
}

// The control keeps only the font's handle and does not own it, so `font` must outlive its use
// here.
void TControl::SetFont(const TFont& font) {
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), TRUE);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    MoveWindow(handle_, left, top, width, height, TRUE);
}

LRESULT TControl::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallClass(message, wParam, lParam);
}

// Goes to the procedure that the constructor replaced. CallWindowProcA is required, since the
// saved value may be a handle that only it understands and not a plain address.
LRESULT TControl::CallClass(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(classProc_, handle_, message, wParam, lParam);
}

// Routes the messages of every subclassed control to its object's Dispatch. WM_NCDESTROY goes past
// Dispatch, and a handler that throws leaves the result at 0.
LRESULT CALLBACK TControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message: the control is let go with its window.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control->classProc_));
        // Cleared so that the destructor does not destroy the window a second time.
        control->handle_ = nullptr;
        return CallWindowProcA(control->classProc_, window, message, wParam, lParam);
    }
    // The whole handling of the message under the guard: a failure is reported and the message
    // ends there.
    LRESULT result = 0;
    Guarded([&] { result = control->Dispatch(message, wParam, lParam); });
    return result;
}

// Only a window whose procedure is WindowProc holds a TControl pointer in GWLP_USERDATA, so the
// procedure is compared before that pointer is used. Null or a foreign window gives false; true
// means the notification was delivered, even when its handler failed and the failure was reported.
bool ReflectCommand(HWND control, WORD notification) {
    if (!control || GetWindowLongPtrA(control, GWLP_WNDPROC) !=
                        reinterpret_cast<LONG_PTR>(&TControl::WindowProc)) {
        return false;
    }
    auto* target = reinterpret_cast<TControl*>(GetWindowLongPtrA(control, GWLP_USERDATA));
    Guarded([&] { target->Command(notification); });
    return true;
}

// --- TEdit --------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner)
    : TControl(owner, "EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE) {
    // 0: no limit of the program's own (the system's largest); a long pasted pattern stays whole.
    SendMessageA(Handle(), EM_LIMITTEXT, 0, 0);
}

std::string TEdit::Text() const {
    // One byte more than the reported length, for the terminating null that GetWindowTextA writes.
    // The count it returns leaves the null out: "abc" needs a buffer of 4 and is cut back to 3.
    // The reported length may also exceed the real one, which the same cut settles.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(Handle())) + 1, '\0');
    text.resize(
        static_cast<size_t>(GetWindowTextA(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TEdit::SetText(const std::string& text) {
    SetWindowTextA(Handle(), text.c_str());
}

// The key handlers run before the edit class sees the key, so they can change or take it. The
// class then receives `key` as the handler left it, not the original wParam.
LRESULT TEdit::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            const TKeyEvent& handler = down ? OnKeyDown : OnKeyUp;
            auto key = static_cast<uint16_t>(wParam);
            if (handler) handler(this, key, HeldModifiers());
            // A handler that takes the key (sets it to 0) keeps it from the box.
            if (key == 0) return 0;
            return CallClass(message, key, lParam);
        }
        case WM_SETFOCUS: {
            // The class handles the focus first, then the whole text is selected (0 to -1), so
            // that typing replaces it. A negative state of the left button means that a click
            // brought the focus.
            const LRESULT result = CallClass(message, wParam, lParam);
            // A click places the caret where it lands.
            if (GetKeyState(VK_LBUTTON) >= 0) SendMessageA(Handle(), EM_SETSEL, 0, -1);
            return result;
        }
    }
    return CallClass(message, wParam, lParam);
}

// --- TButton ------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TControl(owner, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON) {}

void TButton::SetCaption(const std::string& caption) {
    SetWindowTextA(Handle(), caption.c_str());
}

// The flag is added to the style read back, so the other style bits stay. Changing the style
// repaints nothing by itself, hence the invalidation.
void TButton::SetFlatStyle() {
    SetWindowLongA(Handle(), GWL_STYLE, GetWindowLongA(Handle(), GWL_STYLE) | BS_FLAT);
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TButton::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE: {
            // Enter is the button's own while it has the focus, not the window's default button's.
            const auto* asked = reinterpret_cast<const MSG*>(lParam);
            // The query may come without a message, with lParam null; the class's own answer then
            // stands. For Enter, DLGC_WANTMESSAGE makes the dialog handling pass the key on to the
            // WM_KEYDOWN case below.
            const LRESULT code = CallClass(message, wParam, lParam);
            return asked && asked->message == WM_KEYDOWN && asked->wParam == VK_RETURN
                       ? code | DLGC_WANTMESSAGE
                       : code;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                // Once for a held key, as Space clicks once.
                if (!(lParam & (1 << 30))) Command(BN_CLICKED);
                return 0;
            }
            break;
    }
    return CallClass(message, wParam, lParam);
}

// Reached from Enter in Dispatch and from ReflectCommand for the notifications of the system's
// button; those other than a click are ignored.
void TButton::Command(WORD notification) {
    if (notification == BN_CLICKED && OnClick) OnClick(this);
}

// --- TSpeedButton -------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, SpeedButtonClass(), 0) {}

TSpeedButton::~TSpeedButton() {
    if (glyph_) DeleteObject(glyph_);
}

// The new picture is loaded before the old one is deleted, so a failed load leaves the button as
// it was. The button owns the bitmap and deletes it on replacement or destruction.
void TSpeedButton::LoadGlyph(const char* name) {
    const auto glyph = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!glyph) {
        throw EOutOfResources(
            FormatMessage("Cannot load the run button's picture: %s", files::LastErrorText()));
    }
    if (glyph_) DeleteObject(glyph_);
    glyph_ = glyph;
    InvalidateRect(Handle(), nullptr, TRUE);
}

SIZE TSpeedButton::GlyphSize() const {
    BITMAP bitmap{};
    if (!glyph_ || !GetObjectA(glyph_, sizeof bitmap, &bitmap)) return {0, 0};
    return {bitmap.bmWidth, bitmap.bmHeight};
}

// Down outranks the rest, and the raised border is held back while a press is under way.
TSpeedButton::TLook TSpeedButton::Look() const {
    if (down_) return TLook::Down;
    return hot_ && !pressed_ ? TLook::Hot : TLook::Up;
}

bool TSpeedButton::PointerInside(LPARAM position) const {
    RECT client{};
    GetClientRect(Handle(), &client);
    // With the mouse captured, positions can lie left of or above the button. The casts keep the
    // sign: a low word of 0xFFFB is -5, not 65531. PtInRect leaves out the right and bottom edges,
    // so in a client 23 wide x = 22 is inside and 23 is not.
    const POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    return PtInRect(&client, point) != FALSE;
}

// Repaints only when the look changes, so moving the pointer about inside the button draws
// nothing.
void TSpeedButton::SetState(bool hot, bool down) {
    const TLook before = Look();
    hot_ = hot;
    down_ = down;
    if (Look() != before) InvalidateRect(Handle(), nullptr, TRUE);
}

// A press lasts from WM_LBUTTONDOWN to WM_LBUTTONUP, with the mouse captured so that moves and the
// release arrive from outside the button too. pressed_ holds for the whole press, down_ only while
// the pointer is inside: dragging off raises the button, dragging back sinks it again, and a
// release outside clicks nothing.
LRESULT TSpeedButton::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE: {
            // A request for WM_MOUSELEAVE is used up once the message is sent, so it is made anew
            // each time the pointer comes back.
            if (!hot_) {
                // Told when the pointer leaves, to take the raised border away.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
                TrackMouseEvent(&track);
            }
            const bool inside = PointerInside(lParam);
            SetState(inside, pressed_ && inside);
            return 0;
        }
        case WM_MOUSELEAVE:
            SetState(false, down_);
            return 0;
        case WM_LBUTTONDOWN:
            SetCapture(Handle());
            pressed_ = true;
            SetState(true, true);
            return 0;
        case WM_LBUTTONUP: {
            if (!pressed_) return 0;
            const bool click = PointerInside(lParam);
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with pressed_
            // still set, that case would treat the finished press as a broken one and drop the hot
            // look.
            pressed_ = false;
            SetState(click, false);
            ReleaseCapture();
            // Called last, with the press ended and the capture released, so a handler that opens
            // a dialog or throws leaves no press half done.
            if (click && OnClick) OnClick(this);
            return 0;
        }
        case WM_CANCELMODE:
        case WM_CAPTURECHANGED:
            // The mouse was taken away during a press (a failure, a dialog): the press ends
            // without a click.
            if (!pressed_) break;
            pressed_ = false;
            SetState(false, false);
            // On WM_CAPTURECHANGED the capture has already gone. On WM_CANCELMODE the release
            // sends WM_CAPTURECHANGED in turn, which finds pressed_ false and goes to the class.
            if (message == WM_CANCELMODE && GetCapture() == Handle()) ReleaseCapture();
            return 0;
        case WM_PRINTCLIENT:
            // The caller supplies the device context in wParam, so there is no BeginPaint here.
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT, without a flicker
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            const HDC dc = BeginPaint(Handle(), &paint);
            Paint(dc);
            EndPaint(Handle(), &paint);
            return 0;
        }
    }
    return CallClass(message, wParam, lParam);
}

void TSpeedButton::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    // No background of its own: the window's face colour.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const TLook look = Look();
    if (look == TLook::Hot) DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
    if (look == TLook::Down) DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
    if (!glyph_) return;
    const SIZE size = GlyphSize();
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ before = SelectObject(source, glyph_);
    // The bottom-left pixel's colour is the transparent one.
    const COLORREF transparent = GetPixel(source, 0, size.cy - 1);
    // A pressed button's picture moves one pixel right and down, from (4, 2) to (5, 3).
    const int shift = look == TLook::Down ? 1 : 0;
    TransparentBlt(dc, 4 + shift, 2 + shift, size.cx, size.cy, source, 0, 0, size.cx, size.cy,
                   transparent);
    // A bitmap can be selected into only one device context at a time, so the glyph is taken out
    // before its context goes and is free for the next painting.
    SelectObject(source, before);
    DeleteDC(source);
}

// --- TLabel -------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner, "STATIC", SS_LEFT | SS_NOPREFIX) {}

// Sizes the label to its text in the font it has now. SetFont does not measure again, so the font
// must be set before the caption.
void TLabel::SetCaption(const std::string& caption) {
    SetWindowTextA(Handle(), caption.c_str());
    const HDC dc = GetDC(Handle());
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
    RECT bounds{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and extends the rectangle from (0, 0), so right and bottom become
    // the text's width and height. DT_NOPREFIX matches the label's SS_NOPREFIX: an '&' is measured
    // as the character it shows.
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &bounds,
              DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(dc, before);
    ReleaseDC(Handle(), dc);
    SetWindowPos(Handle(), nullptr, 0, 0, bounds.right, bounds.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
