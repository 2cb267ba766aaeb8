// The error report over Win32, its real message box shown under Wine (null display driver) and
// answered from a timer, as a user would with OK.
#include "ErrorReport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "ErrorReportTests.h"
#include "Win32Support.h"

namespace {

TEST_F(ErrorReport, ShowsAnErrorBoxCaptionedWithTheTitle) {
    Guarded([] { throw EFOpenError("Cannot open file C:\\users\\missing.txt"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    const ErrorBox& box = capture.boxes.front();
    EXPECT_EQ(box.caption, "Regular Expressions");
    // The message is thrown without a full stop; the report adds the one expected here.
    EXPECT_EQ(box.text, "Cannot open file C:\\users\\missing.txt.");
    EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(box.buttons, static_cast<UINT>(MB_OK));
}

TEST_F(ErrorReport, ANoticeShowsTheWarningIcon) {
    Guarded([] { throw ENotice("The file C:\\app.log became shorter while it was read"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes.front().icon, static_cast<UINT>(MB_ICONWARNING));
}

// The title read back for the box is at most 255 characters long.
TEST_F(ErrorReport, TheCaptionIsTheTitleCutTo255Characters) {
    TApplication::SetTitle(std::string(300, 'T'));
    Guarded([] { throw Exception("Failed"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes.front().caption, std::string(255, 'T'));
}

// A failure in the middle of a click or a drag ends it: the window that holds the mouse is told
// to cancel, and lets it go.
TEST_F(ErrorReport, AFailureTakesTheMouseFromTheWindowThatHoldsIt) {
    const HWND window = MakeWindow({0, 0, 200, 100});
    SetCapture(window);
    // Without this check the last expectation would also hold if the window had never got the
    // mouse. Windows keeps the capture per thread, so both GetCapture calls must run on the thread
    // that owns the window.
    ASSERT_EQ(GetCapture(), window);
    Guarded([] { throw EAbort("silent"); });
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(window);
}

// ---- the real box ----

struct BoxPositionCase {
    const char* name;
    // Left, top, right, bottom, in the same coordinates as the work area.
    RECT owner;
    POINT expected;
};

class BoxPositionOverItsWindow : public testing::TestWithParam<BoxPositionCase> {};

TEST_P(BoxPositionOverItsWindow, StaysInTheWorkArea) {
    const RECT workArea{0, 0, 1000, 700};
    const POINT position = BoxPosition({200, 100}, GetParam().owner, workArea);
    EXPECT_EQ(position.x, GetParam().expected.x);
    EXPECT_EQ(position.y, GetParam().expected.y);
}

// A box of 200 by 100 is centred on its owner, then pushed back into the work area. For
// "at_the_right_edge" the owner's centre is (1100, 250), which puts the box at (1000, 200); its
// left is then held to 1000 - 200 = 800. For "off_the_top_left" centring gives (-300, -200), which
// becomes (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxPositionOverItsWindow,
    testing::Values(BoxPositionCase{"centred_over_it", {100, 100, 500, 400}, {200, 200}},
                    BoxPositionCase{"at_the_right_edge", {900, 100, 1300, 400}, {800, 200}},
                    BoxPositionCase{"below_the_bottom", {100, 650, 500, 950}, {200, 600}},
                    BoxPositionCase{"off_the_top_left", {-400, -300, 0, 0}, {0, 0}}),
    CaseName);

TEST(ErrorBoxWindows, ShowsTheSystemsBoxOverItsWindowAndDisablesTheOthersUntilOK) {
    const HWND owner = MakeWindow({100, 100, 600, 500});
    const HWND other = MakeWindow({700, 100, 900, 300});
    const HWND disabledBefore = MakeWindow({700, 400, 900, 600});
    // Already disabled before the box, so it must still be disabled afterwards: only windows that
    // the box itself disabled may be enabled again.
    EnableWindow(disabledBefore, FALSE);
    SetActiveWindow(owner);

    std::string caption, text;
    RECT boxRect{};
    // Both start as true so that the checks for false fail if the callback never gets to read
    // them.
    bool ownerEnabled = true, otherEnabled = true;
    // Set up before the box is shown, because ShowModalErrorBox returns only once the box is
    // answered. The window states are read in here, as they are restored by the time that call
    // returns.
    const WhileModal answer([&] {
        const HWND box = ShownDialog(owner);
        if (!box) return false;
        caption = TextOf(box);
        text = TextOf(GetDlgItem(box, 0xFFFF));  // the box's text
        boxRect = WindowRect(box);
        ownerEnabled = IsWindowEnabled(owner);
        otherEnabled = IsWindowEnabled(other);
        // Posted, not sent, so that this callback returns before the box acts on OK and closes.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    });
    // The s suffix keeps the null character and what follows it in the string; the box is expected
    // to show a space in its place.
    ShowModalErrorBox({"Regular Expressions", "Cannot open file a\0b."s, MB_ICONERROR, MB_OK},
                      owner);

    EXPECT_EQ(caption, "Regular Expressions");
    EXPECT_EQ(text, "Cannot open file a b.");
    MONITORINFO monitor{};
    // GetMonitorInfoA fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    // The system chooses the box's size, so the expected place is worked out from the size
    // measured while it was up.
    const POINT expected = BoxPosition(SizeOf(boxRect), WindowRect(owner), monitor.rcWork);
    EXPECT_EQ(boxRect.left, expected.x);
    EXPECT_EQ(boxRect.top, expected.y);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_FALSE(otherEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(IsWindowEnabled(other));
    EXPECT_FALSE(IsWindowEnabled(disabledBefore));
    EXPECT_EQ(GetActiveWindow(), owner);
    for (HWND window : {owner, other, disabledBefore}) DestroyWindow(window);
}

}  // namespace
