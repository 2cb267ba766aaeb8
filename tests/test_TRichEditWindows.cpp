// The Win32 text view under Wine (its null display driver: the control lays out, scrolls and
// paints, though nothing reaches a screen). Messages go to the control as the system would hand
// them on: a key's WM_KEYDOWN, WM_CHAR and WM_KEYUP, the clipboard's WM_PASTE.
#include "TRichEdit.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <richedit.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "RichEditTests.h"
#include "Win32Support.h"

namespace {

void SendKey(HWND window, WPARAM key, char typed) {
    SendMessageA(window, WM_KEYDOWN, key, 1);
    if (typed) SendMessageA(window, WM_CHAR, static_cast<unsigned char>(typed), 1);
    SendMessageA(window, WM_KEYUP, key, 1);
}

void PutOnClipboard(HWND owner, const std::string& text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(data), text.c_str(), text.size() + 1);
    GlobalUnlock(data);
    SetClipboardData(CF_TEXT, data);
    CloseClipboard();
}

// The control's own text, with what it shows in place of the bytes it cannot hold.
std::string ControlText(const TRichEdit& edit) {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(edit.Handle())) + 1, '\0');
    text.resize(static_cast<size_t>(
        GetWindowTextA(edit.Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

bool ScrollBarShown(HWND window, LONG which) {
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    return GetScrollBarInfo(window, which, &info) &&
           (info.rgstate[0] & STATE_SYSTEM_INVISIBLE) == 0;
}

// Hands on every message waiting for this thread's windows.
void HandPendingMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

void TypeInto(TRichEdit& edit, const char* text) {
    for (const char* c = text; *c; ++c) SendKey(edit.Handle(), VkKeyScanA(*c) & 0xFF, *c);
}

void PressEnter(TRichEdit& edit) {
    SendKey(edit.Handle(), VK_RETURN, '\r');
}

int CaretPosition(TRichEdit& edit) {
    CHARRANGE range{};
    SendMessageA(edit.Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMin;
}

void Undo(TRichEdit& edit) {
    SendMessageA(edit.Handle(), WM_UNDO, 0, 0);
}

void PutOnScreen(TRichEdit& edit) {
    MoveWindow(edit.Handle(), 0, 0, 400, 300, TRUE);
    ShowWindow(edit.Handle(), SW_SHOWNOACTIVATE);
}

bool Paints(TRichEdit& edit) {
    // WM_SETREDRAW off takes the window's visible mark away, and on gives it back.
    return IsWindowVisible(edit.Handle());
}

namespace {

TEST_F(RichEditTest, IsTheRichEditControlAtItsDefaultLimit) {
    std::array<char, 32> className{};
    GetClassNameA(edit.Handle(), className.data(), static_cast<int>(className.size()));
    EXPECT_STREQ(className.data(), "RICHEDIT");
    EXPECT_EQ(SendMessageA(edit.Handle(), EM_GETLIMITTEXT, 0, 0), 65536);
}

// The control holds no NUL, and a CR or LF inside a line would break it: it shows each as a
// blank, while the lines read back and save with their bytes, until the user edits the text.
TEST_F(RichEditTest, BytesTheControlCannotHoldShowAsBlanksUntilTheUserEdits) {
    edit.Lines().Add(Text("a\0b\rc\nd"s));
    EXPECT_EQ(ControlText(edit), "a b c d\r\n");
    EXPECT_EQ(GetWindowTextLengthA(edit.Handle()), edit.TextBytes());
    EXPECT_EQ(Saved(), "a\0b\rc\nd\r\n"s);

    TypeInto(edit, "e");
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"a b c d", "e"}));
    EXPECT_EQ(Saved(), "a b c d\r\ne");
    // A filter run's Clear makes the lines its own again.
    edit.Lines().Clear();
    edit.Lines().Add(Text("\0"s));
    EXPECT_EQ(Saved(), "\0\r\n"s);
}

// ---- the user's typing and pasting against the capacity ----

// What an input method hands the control once a composition is done, character by character,
// and what the system then posts for it (Wine's control leaves WM_IME_CHAR to the system, which
// posts a WM_CHAR for it).
void InputMethodChars(TRichEdit& edit, const char* text) {
    for (const char* c = text; *c; ++c) {
        SendMessageA(edit.Handle(), WM_IME_CHAR, static_cast<unsigned char>(*c), 1);
        HandPendingMessages();
    }
}

void Paste(TRichEdit& edit, const std::string& text) {
    PutOnClipboard(edit.Handle(), text);
    SendMessageA(edit.Handle(), WM_PASTE, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputAtCapacity,
    testing::Values(
        InputCase{"type_one", [](TRichEdit& e) { TypeInto(e, "b"); }, "ab", 0},
        InputCase{"type_two", [](TRichEdit& e) { TypeInto(e, "bc"); }, "ab", 1},
        InputCase{"type_over_selection",
                  [](TRichEdit& e) {
                      const LRESULT end = GetWindowTextLengthA(e.Handle());
                      SendMessageA(e.Handle(), EM_SETSEL, end - 1, end);
                      TypeInto(e, "bc");
                  },
                  "bc", 0},
        InputCase{"backspace_then_type",
                  [](TRichEdit& e) {
                      SendKey(e.Handle(), VK_BACK, '\b');
                      TypeInto(e, "bcd");
                  },
                  "bc", 1},
        InputCase{"input_method_one", [](TRichEdit& e) { InputMethodChars(e, "b"); }, "ab", 0},
        InputCase{"input_method_two", [](TRichEdit& e) { InputMethodChars(e, "bc"); }, "ab", 1},
        InputCase{"paste_one", [](TRichEdit& e) { Paste(e, "b"); }, "ab", 0},
        InputCase{"paste_two", [](TRichEdit& e) { Paste(e, "bc"); }, "a", 1},
        InputCase{"paste_line_break", [](TRichEdit& e) { Paste(e, "\n"); }, "a", 1},
        InputCase{"paste_a_megabyte", [](TRichEdit& e) { Paste(e, std::string(1 << 20, 'b')); },
                  "a", 1}),
    CaseName);

// ---- keys and pasting ----

TEST_F(RichEditTest, EnterTypesNothing) {
    TypeInto(edit, "abc");
    SendKey(edit.Handle(), VK_LEFT, 0);
    for (bool control : {false, true}) {
        // Ctrl+Enter types LF.
        SendKey(edit.Handle(), VK_RETURN, control ? '\n' : '\r');
    }
    EXPECT_EQ(Saved(), "abc");
}

class RichEditFocus : public testing::Test {
  protected:
    void SetUp() override {
        SetFocus(edit.Handle());
        ASSERT_EQ(GetFocus(), edit.Handle());
    }

    TestWindow window;
    TRichEdit& edit = *new TRichEdit(&window);
    HWND next = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 20,
                                window.Handle(), nullptr, nullptr, nullptr);
};

TEST_F(RichEditFocus, TabMovesTheFocusOn) {
    SendKey(edit.Handle(), VK_TAB, '\t');
    EXPECT_EQ(GetFocus(), next);
    EXPECT_EQ(GetWindowTextLengthA(edit.Handle()), 0);
}

// A message loop that lets the dialog manager handle the keys gives it Tab, not the view.
TEST_F(RichEditFocus, TheDialogManagerMovesTheFocusOnTab) {
    MSG tab{edit.Handle(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
    EXPECT_TRUE(IsDialogMessageA(window.Handle(), &tab));
    EXPECT_EQ(GetFocus(), next);
    EXPECT_EQ(GetWindowTextLengthA(edit.Handle()), 0);
}

TEST_F(RichEditTest, PasteTakesPlainTextAndBreaksLinesAsAFileDoes) {
    PutOnClipboard(edit.Handle(), "a\r\nb\rc\nd");
    SendMessageA(edit.Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(Saved(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The control pastes on these keys by itself, without WM_PASTE.
TEST_F(RichEditTest, PasteKeysPastePlainTextToo) {
    PutOnClipboard(edit.Handle(), "x\ry");
    {
        KeysHeld control{VK_CONTROL};
        SendKey(edit.Handle(), 'V', 0);
    }
    {
        KeysHeld shift{VK_SHIFT};
        SendKey(edit.Handle(), VK_INSERT, 0);
    }
    EXPECT_EQ(Saved(), "x\r\nyx\r\ny");
}

// ---- batches, painting and scroll bars ----

// Counts the paints of a window's inside and of its frame, which holds the scroll bars.
class PaintCounter {
  public:
    explicit PaintCounter(HWND window) : window_(window) {
        SetPropA(window_, kProperty, this);
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Count)));
    }
    ~PaintCounter() {
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        RemovePropA(window_, kProperty);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int paints = 0;
    int framePaints = 0;

  private:
    static constexpr const char* kProperty = "test.PaintCounter";
    static LRESULT CALLBACK Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* counter = static_cast<PaintCounter*>(GetPropA(window, kProperty));
        if (message == WM_PAINT) ++counter->paints;
        if (message == WM_NCPAINT) ++counter->framePaints;
        return CallWindowProcA(counter->previous_, window, message, wParam, lParam);
    }

    HWND window_;
    WNDPROC previous_ = nullptr;
};

// The first run brings both scroll bars in, the second takes them away.
TEST_F(RichEditTest, AFilterRunPaintsTheViewOnceWithItsScrollBars) {
    PutOnScreen(edit);
    HandPendingMessages();  // the first paints of a new window
    EXPECT_FALSE(ScrollBarShown(edit.Handle(), OBJID_VSCROLL));
    EXPECT_FALSE(ScrollBarShown(edit.Handle(), OBJID_HSCROLL));

    TStringList master;
    for (int i = 0; i < 2000; ++i) master.Add(Text("line " + std::to_string(i)));
    master.Add(Text("line " + std::string(300, 'w')));
    TPerlRegEx matcher;
    for (const bool bothShown : {true, false}) {
        const char* pattern = bothShown ? "^line" : "^line 7$";
        PaintCounter counter(edit.Handle());
        RunFilter(pattern, master, edit.Lines(), matcher, EmptyMasterList::TakeOverView);
        EXPECT_EQ(counter.paints, 1) << pattern << ": painted at once, when the run ends";
        EXPECT_GE(counter.framePaints, 1) << pattern << ": with its frame";
        HandPendingMessages();
        EXPECT_EQ(counter.paints, 1) << pattern << ": and not again";
        EXPECT_EQ(ScrollBarShown(edit.Handle(), OBJID_VSCROLL), bothShown) << pattern;
        EXPECT_EQ(ScrollBarShown(edit.Handle(), OBJID_HSCROLL), bothShown) << pattern;
    }
    EXPECT_EQ(edit.Lines().Count(), 1);
}

TEST_F(RichEditTest, ALongLineIsNotWrapped) {
    MoveWindow(edit.Handle(), 0, 0, 200, 100, TRUE);
    edit.Lines().Add(Text(std::string(3000, 'w')));
    // The control's display lines: the long one and the empty one after its line break.
    EXPECT_EQ(SendMessageA(edit.Handle(), EM_GETLINECOUNT, 0, 0), 2);
}

// ---- SaveToFile ----

TEST_F(RichEditTest, SaveWhereNoFileCanBeCreatedRaisesAndChangesNothing) {
    AddLines(edit, 1, "ab");
    for (const std::string& name : {FileName("missing\\out.txt"), folder.Path()}) {
        EXPECT_EQ(ErrorOf([&] { edit.Lines().SaveToFile(name); }), "Cannot create file " + name);
    }
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"ab"}));
}

}  // namespace
