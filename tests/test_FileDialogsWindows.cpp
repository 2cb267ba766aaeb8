// The file dialogs over Win32, the system's real common dialogs shown under Wine (null display
// driver) and answered from a timer, as a user would: a name typed into the name box, then OK or
// Cancel, and the answer to the system's own question.
#include "FileDialogs.h"

#include <windows.h>

#include <dlgs.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Win32Support.h"

namespace {

using ::PrintTo;

struct PositionCase {
    const char* name;
    SIZE dialog;
    RECT monitor;
    POINT expected;
};

class DialogPlacement : public testing::TestWithParam<PositionCase> {};

TEST_P(DialogPlacement, CentresAcrossAndAThirdDown) {
    const POINT position = DialogPosition(GetParam().dialog, GetParam().monitor);
    EXPECT_EQ(position.x, GetParam().expected.x);
    EXPECT_EQ(position.y, GetParam().expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogPlacement,
    testing::Values(PositionCase{"primary", {400, 300}, {0, 0, 1024, 768}, {312, 156}},
                    PositionCase{"odd_remainders", {401, 301}, {0, 0, 1024, 768}, {311, 155}},
                    PositionCase{"second_monitor", {400, 300}, {1024, -100, 2048, 668}, {1336, 56}},
                    // Larger than the monitor: cut toward zero, not toward minus infinity.
                    PositionCase{"larger", {1025, 770}, {0, 0, 1024, 768}, {0, 0}}),
    CaseName);

// The name box of an explorer-style dialog.
void TypeName(HWND dialog, const std::string& name) {
    SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(name.c_str()));
}

// What the user saw in one showing of a dialog, and did there.
struct Showing {
    RECT frame{};
    std::string startName;               // the name box when it came up
    std::vector<std::string> questions;  // the texts of the system's boxes over it
};

class RealFileDialog : public testing::Test {
  protected:
    // Shows `dialog` and acts as the user: types each of `names` in turn and presses OK; a box
    // that the system puts up over the dialog is answered with `answer`; once the names are
    // used up, Cancel.
    Showing Run(TFileDialog& dialog, std::vector<std::string> names, int answer = IDOK) {
        Showing showing;
        bool seen = false;
        const WhileModal user([&] {
            const HWND shown = ShownDialog(window.Handle());
            if (!shown) return false;
            if (!seen) {
                seen = true;
                showing.frame = WindowRect(shown);
                std::string start(MAX_PATH, '\0');
                GetDlgItemTextA(shown, cmb13, start.data(), MAX_PATH);
                showing.startName = start.c_str();
            }
            if (const HWND question = ShownDialog(shown)) {
                showing.questions.push_back(TextOf(GetDlgItem(question, 0xFFFF)));
                PostMessageA(question, WM_COMMAND, answer, 0);
                return false;
            }
            if (names.empty()) {
                PostMessageA(shown, WM_COMMAND, IDCANCEL, 0);
                return true;
            }
            TypeName(shown, names.front());
            names.erase(names.begin());
            PostMessageA(shown, WM_COMMAND, IDOK, 0);
            return false;
        });
        executed = dialog.Execute();
        return showing;
    }

    TempFolder folder;
    TestWindow window{{100, 100, 740, 580}};
    TOpenDialog& openDialog = *new TOpenDialog(&window);
    TSaveDialog& saveDialog = *new TSaveDialog(&window);
    bool executed = false;
};

TEST_F(RealFileDialog, OpenTakesAnExistingFileAndIsPlacedOnTheWindowsMonitor) {
    const std::string file = folder.Write("chosen.txt", "x");
    const Showing showing = Run(openDialog, {file});
    EXPECT_TRUE(executed);
    EXPECT_EQ(openDialog.FileName(), file);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    const POINT expected = DialogPosition(SizeOf(showing.frame), monitor.rcMonitor);
    EXPECT_EQ(showing.frame.left, expected.x);
    EXPECT_EQ(showing.frame.top, expected.y);
}

TEST_F(RealFileDialog, OpenRefusesAMissingFileAndStaysOpen) {
    const std::string missing = folder.PathOf("missing.txt");
    const Showing showing = Run(openDialog, {missing});
    EXPECT_FALSE(executed);
    EXPECT_EQ(showing.questions.size(), 1u);
    EXPECT_EQ(openDialog.FileName(), "");
}

TEST_F(RealFileDialog, ACancelledDialogKeepsItsNameAndStartsThereAgain) {
    const std::string file = folder.Write("first.txt", "x");
    Run(openDialog, {file});
    const Showing again = Run(openDialog, {});
    EXPECT_FALSE(executed);
    EXPECT_EQ(openDialog.FileName(), file);
    EXPECT_NE(again.startName.find("first.txt"), std::string::npos) << again.startName;
    // The other dialog keeps a name of its own.
    EXPECT_EQ(Run(saveDialog, {}).startName, "");
}

struct SaveCase {
    const char* name;
    bool exists;
    int answer;  // to the question before a file is replaced
    bool executed;
};

class SaveOver : public RealFileDialog, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOver, AsksBeforeReplacingAFile) {
    const std::string file = folder.PathOf("saved");  // no extension: taken as typed
    if (GetParam().exists) folder.Write("saved", "old");
    const Showing showing = Run(saveDialog, {file}, GetParam().answer);
    EXPECT_EQ(executed, GetParam().executed);
    EXPECT_EQ(showing.questions.size(), GetParam().exists ? 1u : 0u);
    EXPECT_EQ(saveDialog.FileName(), GetParam().executed ? file : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveOver,
                         testing::Values(SaveCase{"new_file", false, IDYES, true},
                                         SaveCase{"replaced", true, IDYES, true},
                                         SaveCase{"kept", true, IDNO, false}),
                         CaseName);

}  // namespace
