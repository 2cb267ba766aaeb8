// Calls: LoadLibraryA (RICHED32.DLL), CreateWindowExA of class "RICHEDIT" and the rich edit's
// messages (EM_EXLIMITTEXT, EM_REPLACESEL, EM_EXSETSEL, EM_STREAMOUT and kin), a subclassing
// window procedure that finds the view in GWLP_USERDATA, WM_SETREDRAW and RedrawWindow, the
// clipboard's CF_TEXT, MessageBeep.
#include "TRichEdit.h"

#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "Exceptions.h"
#include "Files.h"

namespace {

// Loaded once and kept: the window class lives as long as its library.
void LoadRichEditLibrary() {
    static const HMODULE library = LoadLibraryA("RICHED32.DLL");
    if (!library) {
        throw EOutOfResources(
            FormatMessage("Cannot load RICHED32.DLL: %s", files::LastErrorText()));
    }
}

CHARRANGE Selection(HWND control) {
    CHARRANGE range{};
    SendMessageA(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

void Select(HWND control, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageA(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

// Replaces the selection; only the user's own edits go into the control's undo history.
void ReplaceSelection(HWND control, const std::string& text, bool undoable) {
    SendMessageA(control, EM_REPLACESEL, undoable ? TRUE : FALSE,
                 reinterpret_cast<LPARAM>(text.c_str()));
}

// The line as the control can hold it: a NUL would end its text, a CR or LF inside it would
// break it in two. Each stands as a blank, of the same length, so positions stay as they are.
std::string Shown(std::string_view line) {
    std::string shown(line);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; },
        ' ');
    return shown;
}

// Every line break of pasted text, CR LF, a lone CR or a lone LF, as the control's CR LF.
std::string WithControlLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result += "\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

// The clipboard's plain text, up to its terminating NUL; empty when it has none, nothing when
// another program holds the clipboard.
std::optional<std::string> ClipboardText(HWND owner) {
    if (!OpenClipboard(owner)) return std::nullopt;
    std::string text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
            text.assign(bytes, strnlen(bytes, GlobalSize(data)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool KeyHeld(int key) {
    return GetKeyState(key) < 0;
}

// Collects what the control streams out; no exception may pass back into the control.
DWORD CALLBACK CollectStreamedText(DWORD_PTR cookie, LPBYTE bytes, LONG count, LONG* taken) {
    try {
        static_cast<std::string*>(reinterpret_cast<void*>(cookie))
            ->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        *taken = count;
        return 0;
    } catch (...) {
        *taken = 0;
        return 1;
    }
}

}  // namespace

std::function<void()> RefusalBeep = [] { MessageBeep(MB_OK); };

TRichEdit::TRichEdit(TComponent* owner) : TComponent(owner) {
    LoadRichEditLibrary();
    auto* parent = dynamic_cast<TWinControl*>(owner);
    // No wrapping: a line runs on to the right (ES_AUTOHSCROLL). Without ES_DISABLENOSCROLL a
    // scroll bar shows only while the text does not fit. Without ES_NOHIDESEL the selection
    // shows only while the view has the focus. Without ES_WANTRETURN Enter is the window's.
    DWORD style =
        WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL;
    style |= parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    handle_ = CreateWindowExA(WS_EX_CLIENTEDGE, "RICHEDIT", "", style, 0, 0, 0, 0,
                              parent ? parent->Handle() : nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_) {
        throw EOutOfResources(
            FormatMessage("Cannot create the text view: %s", files::LastErrorText()));
    }
    // Where the view finds itself from its control's window, for every message: a window property
    // would cost a call to the Wine server each time (20 us), the window's own word costs none.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    controlProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
    // 0: the control's default limit, 64K characters.
    SendMessageA(handle_, EM_EXLIMITTEXT, 0, 0);
}

TRichEdit::~TRichEdit() {
    if (handle_) DestroyWindow(handle_);
}

int64_t TRichEdit::TextBytes() const {
    // The control's characters are the text's bytes, a line break CR LF counting two.
    return HoldsAddedLinesOnly() ? addedBytes_ : GetWindowTextLengthA(handle_);
}

bool TRichEdit::HoldsAddedLinesOnly() const {
    return SendMessageA(handle_, EM_GETMODIFY, 0, 0) == 0;
}

LineNumber TRichEdit::LinesInControl() const {
    // The control counts the empty line after a final line break, and an empty text as one
    // empty line: neither is a line here.
    const auto lines = static_cast<LineNumber>(SendMessageA(handle_, EM_GETLINECOUNT, 0, 0));
    const LRESULT lastStart = SendMessageA(handle_, EM_LINEINDEX, lines - 1, 0);
    return SendMessageA(handle_, EM_LINELENGTH, lastStart, 0) == 0 ? lines - 1 : lines;
}

bool TRichEdit::FitsInsteadOfSelection(int64_t bytes) const {
    const CHARRANGE selected = Selection(handle_);
    return TextBytes() - (selected.cpMax - selected.cpMin) + bytes <= kViewCapacity;
}

LRESULT CALLBACK TRichEdit::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<TRichEdit*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message: the control is let go with its window.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(view->controlProc_));
        view->handle_ = nullptr;
        return CallWindowProcA(view->controlProc_, window, message, wParam, lParam);
    }
    // Nothing may unwind through the system's frames: a failure here (no memory for a paste)
    // refuses the input.
    try {
        return view->Dispatch(message, wParam, lParam);
    } catch (...) {
        RefusalBeep();
        return 0;
    }
}

LRESULT TRichEdit::CallControl(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(controlProc_, handle_, message, wParam, lParam);
}

LRESULT TRichEdit::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            // Tab and Enter are the window's keys, as for any control that does not want them.
            return CallControl(message, wParam, lParam) &
                   ~(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) return 0;
            if (wParam == VK_TAB) {
                MoveFocus(KeyHeld(VK_SHIFT));
                return 0;
            }
            // The control pastes these without asking for WM_PASTE, and in its rich form.
            if ((wParam == 'V' && KeyHeld(VK_CONTROL) && !KeyHeld(VK_MENU)) ||
                (wParam == VK_INSERT && KeyHeld(VK_SHIFT) && !KeyHeld(VK_CONTROL))) {
                PasteText();
                return 0;
            }
            break;
        case WM_CHAR:
            // Enter gives CR, Ctrl+Enter LF; Tab moved the focus on.
            if (wParam == '\r' || wParam == '\n' || wParam == '\t') return 0;
            if (wParam >= ' ' && !FitsInsteadOfSelection(1)) {
                RefusalBeep();
                return 0;
            }
            break;
        case WM_IME_CHAR:
            // An input method's character: a double-byte one holds its lead byte above the other.
            if (!FitsInsteadOfSelection(wParam > 0xFF ? 2 : 1)) {
                RefusalBeep();
                return 0;
            }
            break;
        case WM_PASTE:
            PasteText();
            return 0;
    }
    return CallControl(message, wParam, lParam);
}

void TRichEdit::MoveFocus(bool backwards) {
    const HWND window = GetAncestor(handle_, GA_ROOT);
    if (window == handle_) return;
    if (const HWND next = GetNextDlgTabItem(window, handle_, backwards ? TRUE : FALSE)) {
        SetFocus(next);
    }
}

void TRichEdit::PasteText() {
    const std::optional<std::string> pasted = ClipboardText(handle_);
    if (!pasted) {
        RefusalBeep();
        return;
    }
    const std::string text = WithControlLineBreaks(*pasted);
    if (text.empty()) return;
    if (!FitsInsteadOfSelection(static_cast<int64_t>(text.size()))) {
        RefusalBeep();
        return;
    }
    ReplaceSelection(handle_, text, true);
}

LineNumber TRichEditStrings::Count() const {
    if (edit_.HoldsAddedLinesOnly()) return LineNumberOf(edit_.addedLines_.size());
    return edit_.LinesInControl();
}

Text TRichEditStrings::Get(LineNumber index) const {
    if (edit_.HoldsAddedLinesOnly()) return edit_.addedLines_[static_cast<size_t>(index)];
    const HWND control = edit_.handle_;
    const auto start = static_cast<LONG>(SendMessageA(control, EM_LINEINDEX, index, 0));
    const auto length = static_cast<LONG>(SendMessageA(control, EM_LINELENGTH, start, 0));
    std::string line(static_cast<size_t>(length) + 1, '\0');
    TEXTRANGEA range{{start, start + length}, line.data()};
    line.resize(static_cast<size_t>(
        SendMessageA(control, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range))));
    return Text(line);
}

// Placing the caret by position walks the text (350 us at 32,000 lines under Wine): Add does it
// only when the caret is not at the end already.
LineNumber TRichEditStrings::Add(const Text& line) {
    const HWND control = edit_.handle_;
    const bool addedOnly = edit_.HoldsAddedLinesOnly();
    const auto end =
        static_cast<LONG>(addedOnly ? edit_.addedBytes_ : GetWindowTextLengthA(control));
    if (end + JoinedLength(line.View()) > kViewCapacity) {
        throw EOutOfResources("RichEdit line insertion error");
    }
    const LineNumber count =
        addedOnly ? LineNumberOf(edit_.addedLines_.size()) : edit_.LinesInControl();
    // Only typed text can end without a line break: the new line then goes after one.
    const bool endsWithBreak =
        addedOnly || end == 0 || SendMessageA(control, EM_LINELENGTH, end, 0) == 0;
    const std::string inserted =
        endsWithBreak ? Shown(line.View()) + "\r\n" : "\r\n" + Shown(line.View());

    // Between the lines of a filter run the caret stays at the end.
    const CHARRANGE before = Selection(control);
    if (before.cpMin != end || before.cpMax != end) Select(control, end, end);
    ReplaceSelection(control, inserted, false);
    // The control tells of an insertion it refused only by where the caret stands: take back
    // what went in of it, so that a refused line adds nothing.
    const LONG caret = Selection(control).cpMin;
    if (caret != end + static_cast<LONG>(inserted.size())) {
        Select(control, end, caret);
        ReplaceSelection(control, "", false);
        if (addedOnly) SendMessageA(control, EM_SETMODIFY, FALSE, 0);
        throw EOutOfResources("RichEdit line insertion error");
    }
    if (addedOnly) {
        // The control counts its own insertion as an edit; it is none of the user's.
        SendMessageA(control, EM_SETMODIFY, FALSE, 0);
        edit_.addedLines_.push_back(line);
        edit_.addedBytes_ += JoinedLength(line.View());
    }
    return count;
}

void TRichEditStrings::Clear() {
    SetWindowTextA(edit_.handle_, "");
    SendMessageA(edit_.handle_, EM_SETMODIFY, FALSE, 0);
    edit_.addedLines_.clear();
    edit_.addedBytes_ = 0;
}

void TRichEditStrings::SaveToFile(const std::string& fileName,
                                  const std::function<void()>& beforeWritingInPlace) const {
    // The lines as added, with the bytes that the control shows as blanks; once the user has
    // edited the text, the control's text as it streams it out.
    if (edit_.HoldsAddedLinesOnly()) {
        SaveViewText(fileName, GetText().ToString(), beforeWritingInPlace);
        return;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(edit_.TextBytes()));
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&bytes), 0, &CollectStreamedText};
    SendMessageA(edit_.handle_, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
    if (stream.dwError != 0) throw EOutOfResources("Failed to Save Stream");
    SaveViewText(fileName, bytes, beforeWritingInPlace);
}

void TRichEditStrings::SetUpdateState(bool updating) {
    const HWND control = edit_.handle_;
    if (updating) {
        // A view that is not on screen paints nothing anyway.
        if (!IsWindowVisible(control)) return;
        SendMessageA(control, WM_SETREDRAW, FALSE, 0);
        edit_.paintingOff_ = true;
        return;
    }
    if (!std::exchange(edit_.paintingOff_, false)) return;
    SendMessageA(control, WM_SETREDRAW, TRUE, 0);
    // At once and in full; the frame too, which holds the scroll bars: a scroll bar that the
    // batch brought in would otherwise stay undrawn until the next input.
    RedrawWindow(control, nullptr, nullptr,
                 RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}
