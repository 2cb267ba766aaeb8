#include "Unit1.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ByteCodec.h"
#include "ChildProcess.h"
#include "ErrorBoxCapture.h"
#include "FileWhoseOpenWaits.h"
#include "TApplication.h"
#include "TestSupport.h"
#include "WindowInput.h"

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

// The window as the user first sees it: shown, active, the focus in the pattern box.
class MainWindow : public testing::Test {
  protected:
    MainWindow() {
        TApplication::SetTitle("Regular Expressions");
        form = std::make_unique<TForm1>(nullptr);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    template <class Widget = QWidget>
    Widget* Child(const std::string& name) const {
        auto* child = form->findChild<Widget*>(QString::fromStdString(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Edit() const { return Child<QLineEdit>("Edit1"); }
    QPoint CentreOf(const std::string& name) const { return Child(name)->geometry().center(); }

    // A pattern that does not compile and a line to try it on: every run shows one error box,
    // so the boxes count the runs.
    void PrepareFailingRuns() {
        form->AllLines->Add(Text("abc"));
        Edit()->setText("ab(c");
    }
    int Runs() const { return static_cast<int>(capture.boxes.size()); }

    ErrorBoxCapture capture;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindow, OwnsItsComponentsInTheOrderTheyAreCreated) {
    std::vector<std::string> classNames;
    for (int i = 0; i < form->ComponentCount(); ++i) {
        classNames.push_back(form->Components(i)->ClassName());
    }
    EXPECT_EQ(classNames,
              (std::vector<std::string>{"TSpeedButton", "TLabel", "TRichEdit", "TEdit", "TButton",
                                        "TButton", "TPerlRegEx", "TOpenDialog", "TSaveDialog"}));
    EXPECT_EQ(form->windowTitle(), "Regular Expressions");
}

// --- Enter in the pattern box -------------------------------------------------------------------

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int runs;
};

class KeyReleasedInPatternBox : public MainWindow, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyReleasedInPatternBox, RunsTheFilterForEnterOnly) {
    const KeyCase& c = GetParam();
    PrepareFailingRuns();
    QTest::keyClick(Edit(), c.key, c.modifiers);
    EXPECT_EQ(Runs(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyReleasedInPatternBox,
    testing::Values(
        KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, 1},
        KeyCase{"keypad_Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        KeyCase{"Shift_Enter", Qt::Key_Return, Qt::ShiftModifier, 1},
        KeyCase{"Ctrl_Enter", Qt::Key_Return, Qt::ControlModifier, 1},
        KeyCase{"Alt_Enter", Qt::Key_Return, Qt::AltModifier, 1},
        KeyCase{"Ctrl_Alt_Shift_keypad_Enter", Qt::Key_Enter,
                Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier, 1},
        KeyCase{"letter", Qt::Key_X, Qt::NoModifier, 0},
        KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, 0},
        KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, 0},
        KeyCase{"Shift_alone", Qt::Key_Shift, Qt::ShiftModifier, 0},
        KeyCase{"arrow", Qt::Key_Left, Qt::NoModifier, 0},
        KeyCase{"Alt_F4", Qt::Key_F4, Qt::AltModifier, 0}),
    CaseName);

// Where the events of one Enter key go. A press or release "elsewhere" is taken by another
// window, such as the error box. Each step happens at a later time than the one before.
enum class Step {
    PressHere,
    RepeatHere,  // an auto-repeated release and press while the key is held, both marked so
    // The same, but marked as no repeat: X sends a held key as a release and a press of one time,
    // and Qt marks them only when both have arrived together.
    UnmarkedRepeatHere,
    UnmarkedPressHere,  // a repeated press alone, marked as no repeat
    ReleaseHere,
    PressElsewhere,
    ReleaseElsewhere,
    // Another window takes a press and closes on it; X hands the release to no window of the
    // program when the focus is between the two.
    PressClosesAnotherWindow,
    FocusLeaves,
    FocusReturns,
};

struct EnterCase {
    const char* name;
    std::vector<Step> steps;
    int runs;
};

class EnterKeyEvents : public MainWindow, public testing::WithParamInterface<EnterCase> {
  protected:
    // Sends a key event of the given time (in milliseconds, as the window system counts).
    void Send(QWidget* target, QEvent::Type type, bool autoRepeat, quint64 time) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", autoRepeat);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    }
    QWidget elsewhere;
};

TEST_P(EnterKeyEvents, RunOnlyOnTheReleaseOfAPressThePatternBoxTookItself) {
    PrepareFailingRuns();
    quint64 time = 1000;
    for (Step step : GetParam().steps) {
        time += 40;
        switch (step) {
            case Step::PressHere:
                Send(Edit(), QEvent::KeyPress, false, time);
                break;
            case Step::RepeatHere:
                Send(Edit(), QEvent::KeyRelease, true, time);
                Send(Edit(), QEvent::KeyPress, true, time);
                break;
            case Step::UnmarkedRepeatHere:
                Send(Edit(), QEvent::KeyRelease, false, time);
                Send(Edit(), QEvent::KeyPress, false, time);
                break;
            case Step::UnmarkedPressHere:
                Send(Edit(), QEvent::KeyPress, false, time);
                break;
            case Step::ReleaseHere:
                Send(Edit(), QEvent::KeyRelease, false, time);
                break;
            case Step::PressElsewhere:
                Send(&elsewhere, QEvent::KeyPress, false, time);
                break;
            case Step::ReleaseElsewhere:
                Send(&elsewhere, QEvent::KeyRelease, false, time);
                break;
            case Step::PressClosesAnotherWindow:
                elsewhere.show();
                elsewhere.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
                Send(&elsewhere, QEvent::KeyPress, false, time);
                elsewhere.hide();
                form->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
                Edit()->setFocus();
                break;
            case Step::FocusLeaves:
                Child("Button1")->setFocus();
                break;
            case Step::FocusReturns:
                Edit()->setFocus();
                break;
        }
    }
    EXPECT_EQ(Runs(), GetParam().runs);
}

using enum Step;
INSTANTIATE_TEST_SUITE_P(
    Sequences, EnterKeyEvents,
    testing::Values(
        EnterCase{"press_alone", {PressHere}, 0},
        EnterCase{"press_and_release", {PressHere, ReleaseHere}, 1},
        EnterCase{"twice", {PressHere, ReleaseHere, PressHere, ReleaseHere}, 2},
        EnterCase{"held_down", {PressHere, RepeatHere, RepeatHere, RepeatHere, ReleaseHere}, 1},
        EnterCase{"error_box_dismissed_with_Enter",
                  {PressHere, ReleaseHere, PressElsewhere, ReleaseHere},
                  1},
        EnterCase{"held_since_another_window_had_it",
                  {PressElsewhere, RepeatHere, RepeatHere, ReleaseHere},
                  0},
        EnterCase{"held_through_the_error_box_repeats_unmarked",
                  {PressHere, ReleaseHere, PressElsewhere, UnmarkedRepeatHere, UnmarkedRepeatHere,
                   ReleaseHere},
                  1},
        EnterCase{"held_through_the_error_box_presses_unmarked",
                  {PressHere, ReleaseHere, PressElsewhere, UnmarkedPressHere, UnmarkedPressHere,
                   ReleaseHere},
                  1},
        // The press went to another program: the first the box sees is a repeat.
        EnterCase{"held_since_another_program_had_it_repeats_unmarked",
                  {UnmarkedRepeatHere, UnmarkedRepeatHere, ReleaseHere},
                  0},
        EnterCase{"pressed_after_a_release_that_was_lost",
                  {PressClosesAnotherWindow, PressHere, ReleaseHere},
                  1},
        EnterCase{"held_down_repeats_unmarked_then_pressed_again",
                  {PressHere, UnmarkedRepeatHere, ReleaseHere, PressHere, ReleaseHere},
                  2},
        EnterCase{
            "pressed_here_before_the_focus_left",
            {PressHere, FocusLeaves, ReleaseElsewhere, FocusReturns, PressElsewhere, ReleaseHere},
            0}),
    CaseName);

TEST_F(MainWindow, EnterThatDismissesTheErrorBoxStartsNoFurtherRun) {
    PrepareFailingRuns();
    // A real box, dismissed the way a user does it: Enter goes down while the box is up.
    ErrorBoxPresenter = [this](const ErrorBox& box) {
        capture.boxes.push_back(box);
        QMessageBox messageBox(box.icon, box.caption, DecodeBytes(box.text), box.buttons,
                               form.get());
        QTimer::singleShot(0, &messageBox,
                           [&messageBox] { QTest::keyPress(&messageBox, Qt::Key_Return); });
        messageBox.exec();
    };

    QTest::keyPress(Edit(), Qt::Key_Return);
    QTest::keyRelease(Edit(), Qt::Key_Return);  // the box comes up and takes the next press
    QTest::keyRelease(Edit(), Qt::Key_Return);  // that press's release reaches the pattern box

    EXPECT_EQ(Runs(), 1);
}

TEST_F(MainWindow, APatternThatDoesNotCompileIsReportedWithTheMatchersMessage) {
    PrepareFailingRuns();
    const std::string matcherMessage = ErrorOf([] {
        TPerlRegEx matcher;
        matcher.SetRegEx(Text("ab(c"));
        matcher.SetSubject(Text("abc"));
        matcher.Match();
    });
    ASSERT_EQ(matcherMessage.rfind("TPerlRegEx.Compile() - Error in regex at offset 4: ", 0), 0u);

    QTest::keyClick(Edit(), Qt::Key_Return);

    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].caption, "Regular Expressions");
    EXPECT_EQ(capture.boxes[0].text, matcherMessage + ".");
    EXPECT_EQ(capture.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(capture.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(MainWindow, ALongPastedPatternReachesTheMatcherWhole) {
    // Cut anywhere, the comment would stay open and the pattern would not compile.
    const std::string pattern = "an(?#" + std::string(40000 - 6, '-') + ")";
    ASSERT_EQ(pattern.size(), 40000u);
    for (const char* line : {"banana", "cherry"}) form->AllLines->Add(Text(line));
    Edit()->setText(QString::fromStdString(pattern));

    QTest::keyClick(Edit(), Qt::Key_Return);

    EXPECT_TRUE(capture.boxes.empty());
    EXPECT_EQ(form->PerlRegEx1->RegEx(), Text(pattern));
    ASSERT_EQ(form->RichEdit1->Lines().Count(), 1);
    EXPECT_EQ(form->RichEdit1->Lines().Strings(0), Text("banana"));
}

// --- The push buttons ---------------------------------------------------------------------------

struct ButtonKeyCase {
    const char* name;
    const char* button;
    Qt::Key key;
    int clicks;
};

class KeyOnFocusedPushButton : public MainWindow,
                               public testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(KeyOnFocusedPushButton, ClicksItAndNothingElse) {
    const ButtonKeyCase& c = GetParam();
    PrepareFailingRuns();
    auto* button = Child<TButton>(c.button);
    int clicks = 0;
    button->OnClick = [&](TComponent*) { ++clicks; };
    button->setFocus();

    QTest::keyClick(button, c.key);

    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(Runs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnFocusedPushButton,
                         testing::Values(ButtonKeyCase{"Open_Enter", "Button1", Qt::Key_Return, 1},
                                         ButtonKeyCase{"Open_keypad_Enter", "Button1",
                                                       Qt::Key_Enter, 1},
                                         ButtonKeyCase{"Open_Space", "Button1", Qt::Key_Space, 1},
                                         ButtonKeyCase{"Open_letter", "Button1", Qt::Key_O, 0},
                                         ButtonKeyCase{"Save_Enter", "Button2", Qt::Key_Return, 1},
                                         ButtonKeyCase{"Save_Space", "Button2", Qt::Key_Space, 1}),
                         CaseName);

class TOwnButton : public TButton {
  public:
    using TButton::TButton;
    std::string ClassName() const override { return "TOwnButton"; }
};

TEST_F(MainWindow, FlatLookGoesToComponentsOfClassTButtonOnly) {
    EXPECT_TRUE(Child<QPushButton>("Button1")->isFlat());
    EXPECT_TRUE(Child<QPushButton>("Button2")->isFlat());
    EXPECT_EQ(form->findChildren<QPushButton*>().size(), 2);

    auto* derived = new TOwnButton(form.get());
    auto* plain = new TButton(form.get());
    form->FormCreate(form.get());

    EXPECT_FALSE(derived->isFlat());
    EXPECT_TRUE(plain->isFlat());
}

class FlatPushButton : public MainWindow, public testing::WithParamInterface<const char*> {};

// A keyboard user must see which button Space would click.
TEST_P(FlatPushButton, ShowsAFocusMarkWhenTabbedToAndKeepsItsFlatFrame) {
    auto* button = Child<QPushButton>(GetParam());
    const QImage unfocused = button->grab().toImage();

    // Tab from the control before it: the run button, never focused, is passed over.
    Child("RichEdit1")->setFocus();
    for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != button; ++tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), Child("SpeedButton1"));
    }
    ASSERT_EQ(QApplication::focusWidget(), button);
    const QImage focused = button->grab().toImage();

    EXPECT_TRUE(focused != unfocused) << "no focus mark";
    const QRgb frame = form->palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(focused.pixel(0, 0), frame);
    EXPECT_EQ(unfocused.pixel(0, 0), frame);
}

INSTANTIATE_TEST_SUITE_P(Buttons, FlatPushButton, testing::Values("Button1", "Button2"),
                         [](const auto& info) { return std::string(info.param); });

// --- The run button -----------------------------------------------------------------------------

struct MouseCase {
    const char* name;
    // Acts on the window with the mouse, given a point on the run button and one off it.
    std::function<void(QWindow*, QPoint on, QPoint off)> act;
    int runs;
};

class MouseOnRunButton : public MainWindow, public testing::WithParamInterface<MouseCase> {};

TEST_P(MouseOnRunButton, ClickIsAPressAndReleaseOverIt) {
    PrepareFailingRuns();
    GetParam().act(form->windowHandle(), CentreOf("SpeedButton1"), CentreOf("RichEdit1"));
    EXPECT_EQ(Runs(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, MouseOnRunButton,
    testing::Values(MouseCase{"click",
                              [](QWindow* w, QPoint on, QPoint) {
                                  QTest::mouseClick(w, Qt::LeftButton, {}, on);
                              },
                              1},
                    MouseCase{"released_elsewhere",
                              [](QWindow* w, QPoint on, QPoint off) {
                                  QTest::mousePress(w, Qt::LeftButton, {}, on);
                                  QTest::mouseMove(w, off);
                                  QTest::mouseRelease(w, Qt::LeftButton, {}, off);
                              },
                              0},
                    MouseCase{"moved_off_and_back",
                              [](QWindow* w, QPoint on, QPoint off) {
                                  QTest::mousePress(w, Qt::LeftButton, {}, on);
                                  QTest::mouseMove(w, off);
                                  QTest::mouseMove(w, on);
                                  QTest::mouseRelease(w, Qt::LeftButton, {}, on);
                              },
                              1},
                    MouseCase{"double_click",
                              [](QWindow* w, QPoint on, QPoint) {
                                  QTest::mouseDClick(w, Qt::LeftButton, {}, on);
                              },
                              2},
                    MouseCase{"right_click",
                              [](QWindow* w, QPoint on, QPoint) {
                                  QTest::mouseClick(w, Qt::RightButton, {}, on);
                              },
                              0}),
    CaseName);

TEST_F(MainWindow, RunButtonFiltersTheView) {
    for (const char* line : {"apple", "banana", "cherry", "mango"}) form->AllLines->Add(Text(line));
    Edit()->setText("an");

    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, CentreOf("SpeedButton1"));

    const TStrings& view = form->RichEdit1->Lines();
    ASSERT_EQ(view.Count(), 2);
    EXPECT_EQ(view.Strings(0), Text("banana"));
    EXPECT_EQ(view.Strings(1), Text("mango"));
}

TEST_F(MainWindow, RunButtonShiftsItsPictureAndSinksWhenDown) {
    auto* button = Child<QAbstractButton>("SpeedButton1");
    // The picture's first row starts with two transparent pixels, a grey one and black ones.
    for (bool down : {false, true}) {
        button->setDown(down);
        const QImage look = button->grab().toImage();
        const QPoint picture = down ? QPoint(5, 3) : QPoint(4, 2);
        const QColor background = form->palette().color(QPalette::Window);
        EXPECT_EQ(look.pixelColor(picture + QPoint(3, 0)), QColor(Qt::black)) << down;
        EXPECT_EQ(look.pixelColor(picture),
                  down ? look.pixelColor(picture - QPoint(1, 1)) : background)
            << down;
        EXPECT_EQ(look.pixelColor(0, 0) == background, !down) << "border when down: " << down;
    }
}

// --- Focus --------------------------------------------------------------------------------------

TEST_F(MainWindow, StartsWithTheFocusInThePatternBoxAndNeverFocusesLabelOrRunButton) {
    EXPECT_EQ(QApplication::focusWidget(), Edit());
    EXPECT_EQ(Child("Label1")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Child("SpeedButton1")->focusPolicy(), Qt::NoFocus);
}

struct TabCase {
    const char* name;
    const char* from;
    Qt::Key key;
    const char* to;
};

class TabOrder : public MainWindow, public testing::WithParamInterface<TabCase> {};

TEST_P(TabOrder, MovesTheFocusAndSelectsThePatternWhenItArrivesThere) {
    const TabCase& c = GetParam();
    Edit()->setText("pattern");
    Edit()->deselect();
    Child(c.from)->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(Child(c.from), c.key,
                    c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

    EXPECT_EQ(QApplication::focusWidget(), Child(c.to));
    if (std::string(c.to) == "Edit1") {
        EXPECT_EQ(Edit()->selectedText(), "pattern");
    }
}

// Tab in the text view belongs to the view itself.
INSTANTIATE_TEST_SUITE_P(
    Keys, TabOrder,
    testing::Values(TabCase{"Edit_Tab", "Edit1", Qt::Key_Tab, "RichEdit1"},
                    TabCase{"Open_Tab", "Button1", Qt::Key_Tab, "Button2"},
                    TabCase{"Save_Tab", "Button2", Qt::Key_Tab, "Edit1"},
                    TabCase{"Edit_Backtab", "Edit1", Qt::Key_Backtab, "Button2"},
                    TabCase{"Save_Backtab", "Button2", Qt::Key_Backtab, "Button1"},
                    TabCase{"Open_Backtab", "Button1", Qt::Key_Backtab, "RichEdit1"}),
    CaseName);

struct FocusReasonCase {
    const char* name;
    Qt::FocusReason reason;
    bool selectsAll;  // else the caret stays where the user left it
};

class PatternBoxGetsTheFocus : public MainWindow,
                               public testing::WithParamInterface<FocusReasonCase> {};

TEST_P(PatternBoxGetsTheFocus, SelectsAllUnlessAClickAPopupOrTheWindowBroughtIt) {
    const FocusReasonCase& c = GetParam();
    Edit()->setText("pattern");
    Edit()->setCursorPosition(3);
    Child("Button1")->setFocus();

    Edit()->setFocus(c.reason);

    ASSERT_EQ(QApplication::focusWidget(), Edit());
    EXPECT_EQ(Edit()->selectedText(), c.selectsAll ? "pattern" : "");
    if (!c.selectsAll) {
        EXPECT_EQ(Edit()->cursorPosition(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Reasons, PatternBoxGetsTheFocus,
                         testing::Values(FocusReasonCase{"Tab", Qt::TabFocusReason, true},
                                         FocusReasonCase{"Backtab", Qt::BacktabFocusReason, true},
                                         FocusReasonCase{"Shortcut", Qt::ShortcutFocusReason, true},
                                         FocusReasonCase{"MenuBar", Qt::MenuBarFocusReason, true},
                                         FocusReasonCase{"Other", Qt::OtherFocusReason, true},
                                         FocusReasonCase{"Mouse", Qt::MouseFocusReason, false},
                                         FocusReasonCase{"Popup", Qt::PopupFocusReason, false},
                                         FocusReasonCase{"ActiveWindow",
                                                         Qt::ActiveWindowFocusReason, false}),
                         CaseName);

TEST_F(MainWindow, AClickInThePatternBoxSelectsNothing) {
    Edit()->setText("pattern");
    Child("Button1")->setFocus();

    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, CentreOf("Edit1"));

    EXPECT_EQ(QApplication::focusWidget(), Edit());
    EXPECT_FALSE(Edit()->hasSelectedText());
}

// --- Size and place -----------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::vector<QSize> resizes;  // asked of the window, in this order
    QSize client;                // what the window then has
    QRect edit, runButton, view, open, save;
};

class Layout : public MainWindow, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ControlsKeepTheirDistancesToTheEdgesTheyFollow) {
    const LayoutCase& c = GetParam();
    for (QSize size : c.resizes) form->resize(size);

    EXPECT_EQ(form->size(), c.client);
    EXPECT_EQ(Child("Label1")->pos(), QPoint(8, 8));
    EXPECT_EQ(Child("Edit1")->geometry(), c.edit);
    EXPECT_EQ(Child("SpeedButton1")->geometry(), c.runButton);
    EXPECT_EQ(Child("RichEdit1")->geometry(), c.view);
    EXPECT_EQ(Child("Button1")->geometry(), c.open);
    EXPECT_EQ(Child("Button2")->geometry(), c.save);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Layout,
                         testing::Values(LayoutCase{"initial",
                                                    {},
                                                    {640, 480},
                                                    {8, 24, 494, 21},
                                                    {505, 24, 23, 21},
                                                    {8, 48, 520, 424},
                                                    {536, 24, 96, 25},
                                                    {536, 56, 96, 25}},
                                         LayoutCase{"larger",
                                                    {{800, 600}},
                                                    {800, 600},
                                                    {8, 24, 654, 21},
                                                    {665, 24, 23, 21},
                                                    {8, 48, 680, 544},
                                                    {696, 24, 96, 25},
                                                    {696, 56, 96, 25}},
                                         LayoutCase{"wider_only",
                                                    {{1000, 480}},
                                                    {1000, 480},
                                                    {8, 24, 854, 21},
                                                    {865, 24, 23, 21},
                                                    {8, 48, 880, 424},
                                                    {896, 24, 96, 25},
                                                    {896, 56, 96, 25}},
                                         LayoutCase{"small",
                                                    {{520, 390}},
                                                    {520, 390},
                                                    {8, 24, 374, 21},
                                                    {385, 24, 23, 21},
                                                    {8, 48, 400, 334},
                                                    {416, 24, 96, 25},
                                                    {416, 56, 96, 25}},
                                         LayoutCase{"grown_and_restored",
                                                    {{1200, 900}, {513, 385}, {640, 480}},
                                                    {640, 480},
                                                    {8, 24, 494, 21},
                                                    {505, 24, 23, 21},
                                                    {8, 48, 520, 424},
                                                    {536, 24, 96, 25},
                                                    {536, 56, 96, 25}}),
                         CaseName);

TEST_F(MainWindow, StopsShrinkingAtAnOuterSizeOf512By384StillLaidOutByTheRule) {
    form->resize(100, 100);

    EXPECT_EQ(form->frameGeometry().size(), QSize(512, 384));
    const int grownWidth = form->width() - 640;
    const int grownHeight = form->height() - 480;
    EXPECT_EQ(Child("Edit1")->geometry(), QRect(8, 24, 494 + grownWidth, 21));
    EXPECT_EQ(Child("SpeedButton1")->geometry(), QRect(505 + grownWidth, 24, 23, 21));
    EXPECT_EQ(Child("RichEdit1")->geometry(), QRect(8, 48, 520 + grownWidth, 424 + grownHeight));
    EXPECT_EQ(Child("Button1")->geometry(), QRect(536 + grownWidth, 24, 96, 25));
    EXPECT_EQ(Child("Button2")->geometry(), QRect(536 + grownWidth, 56, 96, 25));
}

TEST_F(MainWindow, IsPlacedOnTheDesktopCentreWhenFirstShown) {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    const QRect outer = form->frameGeometry();
    EXPECT_EQ(outer.topLeft(), DesktopCentrePosition(outer.size(), screens,
                                                     QGuiApplication::primaryScreen()->geometry()));
}

struct DesktopCase {
    const char* name;
    QSize window;  // frame included
    QList<QRect> screens;
    QRect primary;
    QPoint expected;
};

class DesktopCentre : public testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopCentre, CentresOnTheDesktopThatSpansAllScreensFromThePrimarysCorner) {
    const DesktopCase& c = GetParam();
    EXPECT_EQ(DesktopCentrePosition(c.window, c.screens, c.primary), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DesktopCentre,
    testing::Values(
        DesktopCase{"one_screen", {640, 480}, {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}, {640, 300}},
        // Half pixels are dropped: 1277 / 2 is 638 and 569 / 2 is 284.
        DesktopCase{
            "fractions_dropped", {643, 511}, {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}, {638, 284}},
        DesktopCase{"second_screen_on_the_right",
                    {640, 480},
                    {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
                    {0, 0, 1920, 1080},
                    {1280, 300}},
        DesktopCase{"second_screen_below",
                    {640, 480},
                    {{0, 0, 1280, 1024}, {0, 1024, 1280, 1024}},
                    {0, 0, 1280, 1024},
                    {320, 784}},
        DesktopCase{"primary_on_the_right_of_a_second_screen",
                    {640, 480},
                    {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}},
                    {1280, 0, 1920, 1080},
                    {2560, 300}},
        DesktopCase{
            "larger_than_the_desktop", {1000, 700}, {{0, 0, 800, 600}}, {0, 0, 800, 600}, {0, 0}},
        DesktopCase{"taller_than_the_desktop_only",
                    {1000, 700},
                    {{0, 0, 800, 600}, {800, 0, 800, 600}},
                    {0, 0, 800, 600},
                    {300, 0}},
        DesktopCase{"larger_than_the_desktop_with_the_primary_on_the_right",
                    {4000, 1200},
                    {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}},
                    {1280, 0, 1920, 1080},
                    {1280, 0}}),
    CaseName);

// --- Open and Save ------------------------------------------------------------------------------

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Answers the file dialogs in place of the user, and puts the real dialogs back when it goes.
class DialogAnswers {
  public:
    DialogAnswers() {
        SetFileDialogRunner([this](const FileDialogRequest& request) -> std::optional<QString> {
            requests.push_back(request);
            if (answers.empty()) {
                ADD_FAILURE() << "a file dialog came up that the test did not answer";
                return std::nullopt;
            }
            std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~DialogAnswers() { SetFileDialogRunner(nullptr); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // What the next dialogs return, in order: a path, or nothing for a cancel.
    std::deque<std::optional<QString>> answers;
    // What each dialog was asked, in order.
    std::vector<FileDialogRequest> requests;
};

// The window with a folder for the files it opens and saves; the test answers its dialogs.
class OpenAndSave : public MainWindow {
  protected:
    // A name in the folder, as the file system takes it.
    std::string PathOf(const std::string& name) const {
        return QFile::encodeName(folder.path()).toStdString() + "/" + name;
    }
    // A file of the folder that holds exactly `bytes`; returns its path.
    std::string FileWith(const std::string& name, const std::string& bytes) const {
        const std::string path = PathOf(name);
        WriteFile(path, bytes);
        return path;
    }
    // Every entry under the folder, with the bytes of each file: what is on disk.
    std::map<std::string, std::string> Disk() const {
        std::map<std::string, std::string> disk;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder.path().toStdString())) {
            disk[entry.path()] = entry.is_directory() ? "(folder)" : ReadFile(entry.path());
        }
        return disk;
    }

    // Clicks the push button and answers its dialog with `path`, or cancels it.
    void Click(TButton* button, const std::optional<std::string>& path) {
        dialogs.answers.push_back(
            path ? std::optional(QFile::decodeName(QByteArray::fromStdString(*path)))
                 : std::nullopt);
        button->click();
    }
    void Open(const std::string& path) { Click(form->Button1, path); }
    void Save(const std::string& path) { Click(form->Button2, path); }

    // Types the pattern into the pattern box and releases Enter there.
    void RunWith(const QString& pattern) {
        Edit()->setText(pattern);
        QTest::keyClick(Edit(), Qt::Key_Return);
    }

    Lines View() const { return LinesOf(form->RichEdit1->Lines()); }
    Lines Master() const { return LinesOf(*form->AllLines); }
    std::vector<std::string> Errors() const {
        std::vector<std::string> texts;
        for (const ErrorBox& box : capture.boxes) texts.push_back(box.text);
        return texts;
    }
    // The icon of each box shown: the error icon for a failure, the warning icon for a notice.
    std::vector<QMessageBox::Icon> Icons() const {
        std::vector<QMessageBox::Icon> icons;
        for (const ErrorBox& box : capture.boxes) icons.push_back(box.icon);
        return icons;
    }

    QTemporaryDir folder;
    DialogAnswers dialogs;
};

struct OpenCase {
    const char* name;
    QString pattern;
    std::string file;
    Lines master;
    Lines view;
    std::string error;  // how the one error reported starts; empty for none
};

class OpenAFile : public OpenAndSave, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenAFile, MakesItTheMasterListAndShowsWhatThePatternSelects) {
    const OpenCase& c = GetParam();
    Open(FileWith("old.txt", "old alpha\r\nold beta\r\n"));
    form->RichEdit1->Lines().Add(Text("edited delta"));  // the user's edit, gone after the Open
    Edit()->setText(c.pattern);

    Open(FileWith("new.txt", c.file));

    EXPECT_EQ(Master(), c.master);
    EXPECT_EQ(View(), c.view);
    if (c.error.empty()) {
        EXPECT_EQ(Errors(), std::vector<std::string>());
    } else {
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].rfind(c.error, 0), 0u) << Errors()[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenAFile,
    testing::Values(OpenCase{"empty_pattern_shows_every_line",
                             "",
                             "alpha\r\nbeta\r\n\r\ngamma delta",
                             {"alpha", "beta", "", "gamma delta"},
                             {"alpha", "beta", "", "gamma delta"},
                             ""},
                    OpenCase{"pattern_shows_the_matching_lines",
                             "ta",
                             "alpha\r\nbeta\r\n\r\ngamma delta",
                             {"alpha", "beta", "", "gamma delta"},
                             {"beta", "gamma delta"},
                             ""},
                    OpenCase{"every_kind_of_line_end",
                             "o",
                             "one\ntwo\rthree\r\nfour",
                             {"one", "two", "three", "four"},
                             {"one", "two", "four"},
                             ""},
                    OpenCase{"pattern_that_does_not_compile",
                             "ab(c",
                             "abc\r\nabd\r\n",
                             {"abc", "abd"},
                             {},
                             "TPerlRegEx.Compile() - Error in regex at offset 4: "},
                    OpenCase{"empty_file_and_empty_pattern", "", "", {}, {}, ""}),
    CaseName);

// What the view shows when an empty file is opened while a pattern is set.
enum class ViewBefore {
    TypedText,
    FileOpenedWithThePattern,
    FileThenThePattern,
};

struct EmptyFileCase {
    const char* name;
    ViewBefore before;
};

class OpenAnEmptyFile : public OpenAndSave, public testing::WithParamInterface<EmptyFileCase> {};

// The view's old lines must not become the master list: they would pass for the new file's
// lines, and a Save would write them under its name.
TEST_P(OpenAnEmptyFile, LeavesTheMasterListAndTheViewEmpty) {
    const std::string oldFile = FileWith("old.txt", "old error\r\nold line\r\n");
    switch (GetParam().before) {
        case ViewBefore::TypedText:
            Edit()->setText("error");
            QTest::keyClicks(form->RichEdit1, "typed error");
            break;
        case ViewBefore::FileOpenedWithThePattern:
            Edit()->setText("error");
            Open(oldFile);
            break;
        case ViewBefore::FileThenThePattern:
            Open(oldFile);
            RunWith("error");
            break;
    }
    ASSERT_FALSE(View().empty());

    Open(FileWith("new.txt", ""));
    Save(PathOf("saved.txt"));

    EXPECT_EQ(Master(), Lines());
    EXPECT_EQ(View(), Lines());
    EXPECT_EQ(ReadFile(PathOf("saved.txt")), "");
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Before, OpenAnEmptyFile,
                         testing::Values(EmptyFileCase{"typed_text", ViewBefore::TypedText},
                                         EmptyFileCase{"file_opened_with_the_pattern",
                                                       ViewBefore::FileOpenedWithThePattern},
                                         EmptyFileCase{"file_then_the_pattern",
                                                       ViewBefore::FileThenThePattern}),
                         CaseName);

TEST_F(OpenAndSave, AFileBeyondTheViewsCapacityIsKeptWholeAndFilteredWhole) {
    // 1,200 lines of 100 bytes: with their line breaks the first 642 fit in the view's 64 KiB.
    // Only the last 200 hold "tail".
    Lines lines;
    std::string file;
    for (int i = 0; i < 1200; ++i) {
        std::string line = (i < 1000 ? "head " : "tail ") + std::to_string(i);
        line.resize(100, '.');
        lines.push_back(line);
        file += line + "\r\n";
    }

    Open(FileWith("large.txt", file));

    EXPECT_EQ(Master(), lines);
    EXPECT_EQ(View(), Lines(lines.begin(), lines.begin() + 642));
    EXPECT_EQ(Errors(), std::vector<std::string>{"RichEdit line insertion error."});

    RunWith("tail");

    EXPECT_EQ(View(), Lines(lines.begin() + 1000, lines.end()));
    EXPECT_EQ(Errors().size(), 1u);
}

struct UnusableFileCase {
    const char* name;
    bool open;           // Open, else Save
    const char* folder;  // a folder made in the test's folder first, or null
    std::string chosen;  // the name chosen in the dialog (UTF-8), in the test's folder
    std::string error;   // the message, up to the path
};

class FileThatCannotBeUsed : public OpenAndSave,
                             public testing::WithParamInterface<UnusableFileCase> {};

TEST_P(FileThatCannotBeUsed, IsReportedByTheNameChosenAndChangesNoMoreThanItShould) {
    const UnusableFileCase& c = GetParam();
    Open(FileWith("before.txt", "one\r\ntwo\r\n"));
    if (c.folder) std::filesystem::create_directory(PathOf(c.folder));
    const auto disk = Disk();
    const std::string path = PathOf(c.chosen);

    c.open ? Open(path) : Save(path);

    // The bytes of the name, shown as the characters the user chose.
    ASSERT_EQ(Errors(), std::vector<std::string>{c.error + path + "."});
    EXPECT_EQ(DecodeBytes(Errors()[0]), QString::fromStdString(c.error) + folder.path() + "/" +
                                            QString::fromUtf8(c.chosen) + ".");
    // A failed Open has already emptied the master list, and runs no filter.
    EXPECT_EQ(Master(), c.open ? Lines() : Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(Disk(), disk);
    EXPECT_EQ(c.open ? form->OpenDialog1->FileName() : form->SaveDialog1->FileName(), path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileThatCannotBeUsed,
    testing::Values(
        UnusableFileCase{"open_missing_file", true, nullptr, "missing.txt", "Cannot open file "},
        UnusableFileCase{"open_a_folder", true, "a folder", "a folder", "Cannot open file "},
        UnusableFileCase{"open_missing_file_with_a_non_ASCII_name", true, nullptr,
                         "donn\xc3\xa9"
                         "es \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.txt",
                         "Cannot open file "},
        UnusableFileCase{"save_onto_a_folder", false, "a folder", "a folder",
                         "Cannot create file "},
        UnusableFileCase{"save_into_a_missing_folder", false, nullptr, "missing/out.txt",
                         "Cannot create file "},
        UnusableFileCase{"save_into_a_missing_folder_with_a_non_ASCII_name", false, nullptr,
                         "Gr\xc3\xbc\xc3\x9f"
                         "e/\xc3\xa9t\xc3\xa9 \xe2\x9c\x93.txt",
                         "Cannot create file "}),
    CaseName);

// A file whose read waits for good (a kernel's log): its Open fails, and the next Open's dialog,
// which starts at it, comes up, lists it and never opens it; Qt's dialog read it on the window's
// thread to guess its type, and the whole program hung.
TEST_F(OpenAndSave, AfterAFailedOpenOfAFileWhoseReadWaitsTheNextOpenComesUp) {
    const std::string path = PathOf("kmsg");
    FileWhoseOpenWaits file(path);
    if (!file.Leased()) {
        GTEST_SKIP() << "no write lease on this file system";
    }
    Open(path);
    ASSERT_EQ(Errors().size(), 1u);
    // The program's open does not wait for the lease (O_NONBLOCK), so the holder may tell of it
    // only after the Open has failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.Opens() > 0; }));
    const int opensByTheFailedOpen = file.Opens();
    SetFileDialogRunner(nullptr);  // the real dialog
    bool listed = false;
    auto* onceItShows = new QTimer(form.get());
    QObject::connect(onceItShows, &QTimer::timeout, onceItShows, [&, onceItShows] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        onceItShows->stop();
        listed = QTest::qWaitFor([&] {
            const QModelIndex found = dialog->findChild<QFileSystemModel*>()->index(
                QFile::decodeName(QByteArray::fromStdString(path)), 2);
            return found.isValid() && !found.data().toString().isEmpty();
        });
        dialog->reject();
    });
    onceItShows->start(10);

    QTest::keySequence(form->windowHandle(), QKeySequence::Open);

    EXPECT_TRUE(listed);
    EXPECT_EQ(file.Opens(), opensByTheFailedOpen);
    EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(OpenAndSave, AfterAFailedOpenTheNextRunTakesTheViewOver) {
    Open(FileWith("before.txt", "one\r\ntwo\r\n"));
    Open(PathOf("missing.txt"));

    RunWith("tw");

    EXPECT_EQ(Master(), Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"two"}));
}

// A file that must be copied into memory (another program holds it open for writing) and holds
// more than the memory left is refused before its bytes are read, where the system would kill the
// program at the first touch of memory it cannot have: the Open fails as any does, and the
// program goes on.
TEST_F(OpenAndSave, AFileThatDoesNotFitInMemoryFailsAsAnOpenDoesAndTheProgramGoesOn) {
    Open(FileWith("before.txt", "one\r\ntwo\r\n"));
    const std::string path = PathOf("live.log");
    const auto realOpen = OpenFileStream;
    const auto restore = qScopeGuard([&] { OpenFileStream = realOpen; });
    OpenFileStream = [](const std::string&) {
        return std::make_unique<MisreportingStream>(Text("a\r\n"), int64_t(1) << 50);
    };

    Open(path);

    EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot open file " + path +
                                                 ": it does not fit in memory."});
    EXPECT_EQ(Master(), Lines());
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), path);
    OpenFileStream = realOpen;
    Open(FileWith("after.txt", "three\r\nfour\r\n"));
    RunWith("th");
    EXPECT_EQ(View(), Lines({"three"}));
}

// The last file's lines keep their memory while the next file loads, for a cancel to change
// nothing: where both do not fit (a copied file opened again, inside a memory cgroup of the
// test's own, made only as root), the next one loads alone instead of being refused.
TEST_F(OpenAndSave, AFileThatFitsOnlyWithoutTheLastOneStillOpens) {
    constexpr int64_t kLimit = int64_t(256) << 20;
    // Fits once, not twice beside the spare that a budget keeps (Budget::kSpareBytes).
    static constexpr int64_t kFile = int64_t(96) << 20;
    const MemoryCgroup cgroup(kLimit);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.WhyNotMade();
    const int exitCode = ExitCodeInChild([&] {
        if (!cgroup.Join()) return kOtherError;
        OpenFileStream = [](const std::string&) {
            return std::make_unique<GeneratedStream>(kFile);
        };
        Edit()->setText("y");  // matches none of the lines
        for (int open = 0; open < 2; ++open) {
            Open(PathOf("live.log"));
            if (!Errors().empty() || form->AllLines->Count() != kFile / 64) return kOtherError;
        }
        return kExpectedError;
    });
    EXPECT_EQ(exitCode, kExpectedError);
}

struct PermissionCase {
    const char* name;
    bool open;          // Open, else Save
    mode_t mode;        // of the file chosen, which holds "kept\r\n"
    std::string error;  // the message, up to the path
};

class FileWithoutPermission : public OpenAndSave,
                              public testing::WithParamInterface<PermissionCase> {};

// Permission bits stop nobody who runs as root: root's child becomes "nobody" first. The child
// opens the first file too: an open starts a thread, which a child forked afterwards lacks, and
// the next open joins it.
TEST_P(FileWithoutPermission, IsReportedAndKeptAsItWas) {
    const PermissionCase& c = GetParam();
    const std::string before = FileWith("before.txt", "one\r\ntwo\r\n");
    const std::string path = FileWith("protected.txt", "kept\r\n");
    chmod(path.c_str(), c.mode);
    chmod(folder.path().toLocal8Bit().constData(), 0755);

    const int exitCode = ExitCodeInChild([&] {
        Open(before);
        if (!BecomeUnprivileged()) return kCannotSwitchUser;
        c.open ? Open(path) : Save(path);
        if (Errors().empty()) return kNoError;
        const bool stateKept = Master() == (c.open ? Lines() : Lines({"one", "two"})) &&
                               View() == Lines({"one", "two"});
        return Errors() == std::vector<std::string>{c.error + path + "."} && stateKept
                   ? kExpectedError
                   : kOtherError;
    });

    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(exitCode, kExpectedError);
    chmod(path.c_str(), 0600);  // so that a test run by the file's owner may read it back
    EXPECT_EQ(ReadFile(path), "kept\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, FileWithoutPermission,
                         testing::Values(PermissionCase{"open_without_read_permission", true, 0200,
                                                        "Cannot open file "},
                                         PermissionCase{"save_onto_a_read_only_file", false, 0444,
                                                        "Cannot create file "}),
                         CaseName);

struct NotConfirmedCase {
    const char* name;
    bool open;  // Open, else Save
    std::optional<std::string> answer;
};

class DialogNotConfirmed : public OpenAndSave,
                           public testing::WithParamInterface<NotConfirmedCase> {};

TEST_P(DialogNotConfirmed, ChangesNothing) {
    const NotConfirmedCase& c = GetParam();
    const std::string opened = FileWith("opened.txt", "one\r\ntwo\r\n");
    const std::string saved = PathOf("saved.txt");
    Open(opened);
    Save(saved);
    form->RichEdit1->Lines().Add(Text("three"));  // an edit since the Save

    Click(c.open ? form->Button1 : form->Button2, c.answer);

    EXPECT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(Master(), Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"one", "two", "three"}));
    EXPECT_EQ(ReadFile(saved), "one\r\ntwo\r\n");
    EXPECT_EQ(form->OpenDialog1->FileName(), opened);
    EXPECT_EQ(form->SaveDialog1->FileName(), saved);
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// A dialog that fails answers like a cancel, or with an empty name.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogNotConfirmed,
                         testing::Values(NotConfirmedCase{"open_cancelled", true, std::nullopt},
                                         NotConfirmedCase{"open_without_a_name", true, ""},
                                         NotConfirmedCase{"save_cancelled", false, std::nullopt},
                                         NotConfirmedCase{"save_without_a_name", false, ""}),
                         CaseName);

TEST_F(OpenAndSave, SaveWritesWhatTheViewShowsEachLineFollowedByCrLf) {
    Open(FileWith("in.txt", "error one\r\nfine\r\n\r\nerror two\nlast error"));
    RunWith("error");
    Edit()->setText("fine");  // typed, but not run: Save does not look at the pattern

    Save(PathOf("out.txt"));

    EXPECT_EQ(ReadFile(PathOf("out.txt")), "error one\r\nerror two\r\nlast error\r\n");
    EXPECT_EQ(Master(), Lines({"error one", "fine", "", "error two", "last error"}));

    // The saved file, opened with an empty pattern box, shows the same lines.
    Edit()->clear();
    Open(PathOf("out.txt"));
    EXPECT_EQ(View(), Lines({"error one", "error two", "last error"}));
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// Every byte from 0x80 up, 32 to a line.
std::string EveryHighByte() {
    std::string lines;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        lines += static_cast<char>(byte);
        if (byte % 32 == 31) lines += "\r\n";
    }
    return lines;
}

struct RoundTripCase {
    const char* name;
    std::string file;
    std::string saved;
};

class OpenedAndSavedAgain : public OpenAndSave,
                            public testing::WithParamInterface<RoundTripCase> {};

TEST_P(OpenedAndSavedAgain, GivesTheFilesBytesWithCrLfLineEnds) {
    Open(FileWith("in.txt", GetParam().file));
    Save(PathOf("out.txt"));

    EXPECT_EQ(Errors(), std::vector<std::string>());
    EXPECT_EQ(ReadFile(PathOf("out.txt")), GetParam().saved);
}

const std::string kInvalidUtf8 =
    "lone \x80 continuation\r\n"
    "\xc3\x28 bad second byte\r\n"
    "\xe2\x82 cut short\r\n"
    "cut short at the end \xe2\x82\r\n"
    "\xed\xa0\x80 surrogate\r\n"
    "\xc0\xaf overlong\r\n"
    "\xf4\x90\x80\x80 beyond U+10FFFF\r\n"
    "\xf8\x88\x80\x80\x80 five bytes\r\n"
    "\xfe\xff\r\n";

// Characters that a text document would change, split or drop, and control bytes.
const std::string kDelicateCharacters =
    "\xef\xbb\xbf"
    "after a byte order mark\r\n"
    "no\xc2\xa0"
    "break\r\n"
    "line\xe2\x80\xa8separator\r\n"
    "para\xe2\x80\xa9graph\r\n"
    "\xef\xb7\x90\xef\xb7\x91 noncharacters\r\n"
    "tab\t, form feed\x0c, escape\x1b, delete\x7f, bell\x07\r\n"
    "trailing blanks   \r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, OpenedAndSavedAgain,
    testing::Values(RoundTripCase{"every_byte_from_0x80", EveryHighByte(), EveryHighByte()},
                    RoundTripCase{"invalid_UTF_8", kInvalidUtf8, kInvalidUtf8},
                    RoundTripCase{"delicate_characters", kDelicateCharacters, kDelicateCharacters},
                    RoundTripCase{"valid_UTF_8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n",
                                  "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n"},
                    RoundTripCase{"empty_lines", "\r\n\r\nbetween\r\n\r\n",
                                  "\r\n\r\nbetween\r\n\r\n"},
                    RoundTripCase{"empty_file", "", ""},
                    RoundTripCase{"LF_line_ends", "a\nb\n", "a\r\nb\r\n"},
                    RoundTripCase{"CR_line_ends", "a\rb\r", "a\r\nb\r\n"},
                    RoundTripCase{"last_line_without_a_break", "a\r\nb", "a\r\nb\r\n"},
                    RoundTripCase{"NUL_bytes", "\0a\r\nb\0c\r\n"s, "\0a\r\nb\0c\r\n"s}),
    CaseName);

TEST_F(OpenAndSave, EachDialogStartsAtTheNameLastConfirmedInIt) {
    const std::string first = FileWith("f\xc3\xbcrst \xe2\x82\xac.txt", "1\r\n");
    const std::string second = FileWith("second.txt", "2\r\n");
    const std::string savedOnce = PathOf("saved once");
    const std::string savedTwice = PathOf("saved twice.txt");
    struct Step {
        TButton* button;
        std::optional<std::string> answer;
        std::string startName;
    };
    const std::vector<Step> steps = {
        {form->Button1, first, ""},
        {form->Button2, savedOnce, ""},  // not the file just opened
        {form->Button1, second, first},
        {form->Button1, std::nullopt, second},
        {form->Button1, std::nullopt, second},  // a cancel changes nothing
        {form->Button2, savedTwice, savedOnce},
        {form->Button1, std::nullopt, second},  // not the file just saved
    };

    for (size_t i = 0; i < steps.size(); ++i) {
        Click(steps[i].button, steps[i].answer);
        ASSERT_EQ(dialogs.requests.size(), i + 1);
        const FileDialogRequest& request = dialogs.requests[i];
        EXPECT_EQ(request.kind, steps[i].button == form->Button1 ? FileDialogRequest::Kind::Open
                                                                 : FileDialogRequest::Kind::Save)
            << i;
        EXPECT_EQ(request.startName,
                  QFile::decodeName(QByteArray::fromStdString(steps[i].startName)))
            << i;
    }
    EXPECT_EQ(form->OpenDialog1->FileName(), second);
    EXPECT_EQ(form->SaveDialog1->FileName(), savedTwice);
    EXPECT_EQ(ReadFile(savedOnce), "1\r\n");
    EXPECT_EQ(ReadFile(savedTwice), "2\r\n");
}

// --- Nothing lost, nothing silent ---------------------------------------------------------------

// A runaway pattern gives up on the first line, which holds a "c" all the same: the view shows
// what could be decided, repainted, and then the user is told about the rest.
TEST_F(OpenAndSave, LinesTheSearchGaveUpOnAreReportedOnceTheViewShowsTheRest) {
    Open(FileWith("mixed.txt", std::string(40, 'a') + "c\r\nc\r\nzzz\r\naaaaaaaaaac\r\n"));
    Lines shownWhenReported;
    bool paintingWhenReported = false;
    ErrorBoxPresenter = [&](const ErrorBox& box) {
        capture.boxes.push_back(box);
        shownWhenReported = View();
        paintingWhenReported = form->RichEdit1->updatesEnabled();
    };

    RunWith("(a+)+b|c");

    EXPECT_EQ(View(), Lines({"c", "aaaaaaaaaac"}));
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "Line 1 could not be searched to the end: the pattern takes too many "
                            "steps or too much memory on it. The line is not shown; a simpler "
                            "pattern avoids this."});
    // The run failed on that line: a failure, not a notice.
    EXPECT_EQ(Icons(), std::vector<QMessageBox::Icon>{QMessageBox::Critical});
    EXPECT_EQ(shownWhenReported, View());
    EXPECT_TRUE(paintingWhenReported);
}

// A file cut while it was read (a log rotated by copying and truncating it): the view shows what
// was read, and then one box tells the user, before anything else the run has to say.
struct ShrunkFileCase {
    const char* name;
    QString pattern;
    Lines view;
    std::string alsoSaid;  // how the rest of the message starts; empty for nothing more
};

class ShrunkFile : public OpenAndSave, public testing::WithParamInterface<ShrunkFileCase> {
  protected:
    ShrunkFile() {
        OpenFileStream = [](const std::string&) {
            return std::make_unique<ShrinkingStream>(Text(kRead),
                                                     static_cast<int64_t>(kRead.size()) + 1000);
        };
    }
    ~ShrunkFile() override { OpenFileStream = realOpen_; }

    // What was read of the file before it was cut: its last line torn.
    inline static const std::string kRead =
        "alpha\r\n" + std::string(40, 'a') + "c\r\nbeta\r\n2026-12-01T14:47:08 host-";

  private:
    decltype(OpenFileStream) realOpen_ = OpenFileStream;
};

TEST_P(ShrunkFile, KeepsWhatWasReadAndSaysSoOnceTheViewShowsIt) {
    const ShrunkFileCase& c = GetParam();
    Edit()->setText(c.pattern);
    Lines shownWhenReported;
    ErrorBoxPresenter = [&](const ErrorBox& box) {
        capture.boxes.push_back(box);
        shownWhenReported = View();
    };

    Open(PathOf("rotated.log"));

    EXPECT_EQ(Master(),
              Lines({"alpha", std::string(40, 'a') + "c", "beta", "2026-12-01T14:47:08 host-"}));
    EXPECT_EQ(View(), c.view);
    EXPECT_EQ(shownWhenReported, c.view);
    ASSERT_EQ(Errors().size(), 1u);
    const std::string shrunk = "The file " + PathOf("rotated.log") +
                               " became shorter while it was read; its last line may be cut.";
    if (c.alsoSaid.empty()) {
        EXPECT_EQ(Errors()[0], shrunk);
    } else {
        EXPECT_EQ(Errors()[0].rfind(shrunk + " " + c.alsoSaid, 0), 0u) << Errors()[0];
    }
    // A notice, unless the box also tells of a failure.
    EXPECT_EQ(Icons()[0], c.alsoSaid.empty() ? QMessageBox::Warning : QMessageBox::Critical);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShrunkFile,
    testing::Values(ShrunkFileCase{"empty_pattern",
                                   "",
                                   {"alpha", std::string(40, 'a') + "c", "beta",
                                    "2026-12-01T14:47:08 host-"},
                                   ""},
                    ShrunkFileCase{"pattern", "host", {"2026-12-01T14:47:08 host-"}, ""},
                    ShrunkFileCase{"pattern_that_does_not_compile",
                                   "ab(c",
                                   {},
                                   "TPerlRegEx.Compile() - Error in regex at offset 4: "},
                    ShrunkFileCase{"lines_the_search_gave_up_on",
                                   "(a+)+\\d|host",
                                   {"2026-12-01T14:47:08 host-"},
                                   "Line 2 could not be searched to the end"}),
    CaseName);

// Enter on an empty pattern shows the text the user typed or pasted, instead of wiping it.
TEST_F(OpenAndSave, EnterOnAnEmptyPatternKeepsTextTheUserTyped) {
    QApplication::clipboard()->setText("pasted one\npasted two");
    form->RichEdit1->paste();
    QTest::keyClicks(form->RichEdit1, " and typed");

    RunWith("");

    EXPECT_EQ(View(), Lines({"pasted one", "pasted two and typed"}));
    EXPECT_EQ(Master(), View());
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// --- Long work
// ------------------------------------------------------------------------------------

// Clicks Cancel in the progress dialog as soon as it shows (while `owner` lives).
// Runs `action` with the progress dialog once it shows.
void OnceTheProgressShows(QObject& owner, const std::function<void(QProgressDialog&)>& action) {
    auto* poll = new QTimer(&owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                poll->stop();  // it goes later, and must not come again meanwhile
                poll->deleteLater();
                action(*dialog);
                return;
            }
        }
    });
    poll->start(10);
}

void CancelOnceTheProgressShows(QObject& owner) {
    OnceTheProgressShows(owner, [](QProgressDialog& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
    });
}

// Lines that a runaway pattern takes a while to give up on, between lines it matches at once.
std::string SlowFile(Lines& matching) {
    std::string file;
    for (int i = 0; i < 60; ++i) {
        if (i % 2 == 0) {
            file += std::string(40, 'a') + "b\r\n";
        } else {
            matching.push_back("line " + std::to_string(i));
            file += matching.back() + "\r\n";
        }
    }
    return file;
}
constexpr const char* kSlowPattern = "(a+)+$|line";

TEST_F(OpenAndSave, ACancelledOpenChangesNothing) {
    const std::string before = FileWith("before.txt", "one\r\ntwo\r\n");
    Open(before);
    Lines matching;
    const std::string slow = FileWith("slow.txt", SlowFile(matching));
    Edit()->setText(kSlowPattern);

    CancelOnceTheProgressShows(*form);
    Open(slow);

    EXPECT_EQ(Master(), Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), before);
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

TEST_F(OpenAndSave, ACancelledRunShowsTheMatchesOfThePartSearchedInOrder) {
    Lines matching;
    Open(FileWith("slow.txt", SlowFile(matching)));

    CancelOnceTheProgressShows(*form);
    RunWith(kSlowPattern);

    const Lines shown = View();
    EXPECT_LT(shown.size(), matching.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), matching.begin()));
    EXPECT_EQ(Errors(), std::vector<std::string>());
    EXPECT_TRUE(form->RichEdit1->updatesEnabled());
}

// ---- another program writes the file that is open ----

// Another program that opens a file for writing, which the system holds back while this one
// has the file leased, and then writes `bytes` over it.
class Writer {
  public:
    Writer(const std::string& path, const std::string& bytes) : child_(fork()) {
        if (child_ != 0) return;
        const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
        const bool written = file >= 0 && write(file, bytes.data(), bytes.size()) ==
                                              static_cast<ssize_t>(bytes.size());
        _exit(written ? 0 : 1);
    }
    ~Writer() {
        if (!done_) kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Whether it has written, the window going on meanwhile; gives up after 20 s, well within the
    // 45 s for which the system would hold it back.
    bool HasWritten() {
        int status = 0;
        done_ = QTest::qWaitFor([&] { return waitpid(child_, &status, WNOHANG) == child_; }, 20000);
        return done_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t child_;
    bool done_ = false;
};

class FileChangedElsewhere : public OpenAndSave {
  protected:
    // Opens a file of `bytes` and checks that its lines were left where they lie, in the file.
    void OpenInPlace(const std::string& name, const std::string& bytes) {
        path_ = FileWith(name, bytes);
        Open(path_);
        const auto mappings = files::LiveMappings();
        mapped_ = std::any_of(mappings.begin(), mappings.end(),
                              [&](const auto& mapping) { return mapping->IsOf(path_); });
    }

    std::string path_;
    bool mapped_ = false;
};

TEST_F(FileChangedElsewhere, TheWriterGoesOnAndTheMasterListKeepsTheLinesAsOpened) {
    OpenInPlace("live.log", "one\r\ntwo\r\n");
    if (!mapped_) {
        GTEST_SKIP() << "no read lease on this file system";
    }

    Writer writer(path_, "changed\r\n");
    ASSERT_TRUE(writer.HasWritten());

    EXPECT_EQ(ReadFile(path_), "changed\r\n");
    EXPECT_EQ(Master(), Lines({"one", "two"}));
    RunWith("o");
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// The last file's bytes go once the next file's lines show, off the window's thread: the file is
// then free for other programs to change.
TEST_F(FileChangedElsewhere, TheLastFileIsLetGoOnceTheNextOneShows) {
    OpenInPlace("first.log", "one\r\ntwo\r\n");
    if (!mapped_) {
        GTEST_SKIP() << "no read lease on this file system";
    }
    const std::string first = path_;

    Open(FileWith("second.log", "three\r\n"));

    EXPECT_EQ(Master(), Lines({"three"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto mappings = files::LiveMappings();
            return std::none_of(mappings.begin(), mappings.end(),
                                [&](const auto& mapping) { return mapping->IsOf(first); });
        },
        10000));
    Writer writer(first, "changed\r\n");
    EXPECT_TRUE(writer.HasWritten());
}

// With no memory for a copy the master list is let go: the view keeps what it shows, and the
// user hears why.
TEST_F(FileChangedElsewhere, WithoutMemoryForACopyTheMasterListIsLetGoAndTheUserTold) {
    std::string bytes;
    for (int i = 0; bytes.size() < (size_t(64) << 20); ++i) {
        bytes += "line " + std::to_string(i) + "\n";
    }
    Edit()->setText("line 7$");
    OpenInPlace("big.log", bytes);
    if (!mapped_) {
        GTEST_SKIP() << "no read lease on this file system";
    }
    const Lines shown = View();
    ASSERT_EQ(shown, Lines({"line 7"}));

    rlimit before{};
    getrlimit(RLIMIT_AS, &before);
    const rlimit tight{AddressSpaceNow() + (rlim_t(16) << 20), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    Writer writer(path_, "changed\n");
    const bool written = writer.HasWritten();
    setrlimit(RLIMIT_AS, &before);
    ASSERT_TRUE(written);
    QTest::qWait(0);

    EXPECT_EQ(Master(), Lines());
    EXPECT_EQ(View(), shown);
    EXPECT_EQ(Errors(),
              std::vector<std::string>({"The file " + path_ +
                                        " is being changed by another program, and there "
                                        "is not enough memory to keep its lines: only the "
                                        "lines shown were kept."}));
    EXPECT_EQ(Icons(), std::vector<QMessageBox::Icon>{QMessageBox::Warning});
}

TEST_F(FileChangedElsewhere, LongWorkIsStoppedFirstAndTheUserTold) {
    Lines matching;
    OpenInPlace("slow.txt", SlowFile(matching));
    if (!mapped_) {
        GTEST_SKIP() << "no read lease on this file system";
    }
    std::unique_ptr<Writer> writer;
    OnceTheProgressShows(
        *form, [&](QProgressDialog&) { writer = std::make_unique<Writer>(path_, "changed\r\n"); });
    Lines viewWhenTold;
    ErrorBoxPresenter = [&](const ErrorBox& box) {
        capture.boxes.push_back(box);
        viewWhenTold = View();
    };

    RunWith(kSlowPattern);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->HasWritten());

    const Lines cutShort = View();
    EXPECT_LT(cutShort.size(), matching.size());
    // Told once the run has ended, its view showing the part searched. The writer may end before
    // the notice comes: the lines are let go first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.boxes.empty(); }));
    EXPECT_EQ(viewWhenTold, cutShort);
    RunWith("line");
    EXPECT_EQ(View(), matching);
    EXPECT_EQ(Errors(), std::vector<std::string>({"The file " + path_ +
                                                  " is being changed by another program: the work "
                                                  "under way was stopped."}));
    EXPECT_EQ(Icons(), std::vector<QMessageBox::Icon>{QMessageBox::Warning});
}

// What the user typed while the work ran waits until the lines have moved off the file and the
// user has been told why the work stopped; then it reaches the pattern box.
TEST_F(FileChangedElsewhere, KeysTypedDuringStoppedWorkComeAfterTheNotice) {
    Lines matching;
    OpenInPlace("slow.txt", SlowFile(matching));
    if (!mapped_) {
        GTEST_SKIP() << "no read lease on this file system";
    }
    Edit()->setText(kSlowPattern);
    Edit()->end(false);
    std::unique_ptr<Writer> writer;
    OnceTheProgressShows(*form, [&](QProgressDialog& dialog) {
        writer = std::make_unique<Writer>(path_, "changed\r\n");
        TypeInto(dialog.windowHandle(), "AB");
    });
    QString patternWhenTold;
    ErrorBoxPresenter = [&](const ErrorBox& box) {
        capture.boxes.push_back(box);
        patternWhenTold = Edit()->text();
    };

    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->HasWritten());
    DeliverHeldBack();

    EXPECT_EQ(Icons(), std::vector<QMessageBox::Icon>{QMessageBox::Warning});
    EXPECT_EQ(patternWhenTold, kSlowPattern);
    EXPECT_EQ(Edit()->text(), QString(kSlowPattern) + "AB");
}

// Our own save over the open file: by rename it leaves the open file alone; in place (a file with
// two names) the master list moves off first, or the save would wait for this very program.
TEST_F(FileChangedElsewhere, SavingOverTheOpenFileKeepsTheMasterList) {
    for (const bool twoNames : {false, true}) {
        SCOPED_TRACE(twoNames ? "in place" : "by rename");
        OpenInPlace(twoNames ? "linked.txt" : "single.txt", "one\r\ntwo\r\n");
        if (!mapped_) {
            GTEST_SKIP() << "no read lease on this file system";
        }
        if (twoNames) {
            ASSERT_EQ(link(path_.c_str(), PathOf("other name").c_str()), 0);
        }
        RunWith("one");

        Save(path_);

        EXPECT_EQ(ReadFile(path_), "one\r\n");
        EXPECT_EQ(Master(), Lines({"one", "two"}));
        RunWith("");
        EXPECT_EQ(View(), Lines({"one", "two"}));
        EXPECT_EQ(Errors(), std::vector<std::string>());
    }
}

class FileCutRegardless : public OpenAndSave {
  protected:
    FileCutRegardless() {
        OpenFileStream = [](const std::string& fileName) {
            return std::make_unique<UnleasedFileStream>(fileName);
        };
    }
    ~FileCutRegardless() override { OpenFileStream = realOpen_; }

  private:
    decltype(OpenFileStream) realOpen_ = OpenFileStream;
};

// A read past the new end would kill the program: the lines there read as zeros, the run ends, and
// the user hears of it once.
TEST_F(FileCutRegardless, IsToldOfOnceAndKillsNothing) {
    std::string bytes;
    for (int i = 0; bytes.size() < (64 << 10); ++i) bytes += "line " + std::to_string(i) + "\n";
    const std::string path = FileWith("cut.log", bytes);
    Edit()->setText("line 1$");
    Open(path);
    ASSERT_EQ(View(), Lines({"line 1"}));
    const size_t lines = Master().size();

    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    RunWith("line 5000$");
    QTest::qWait(0);  // the report comes once the run's event has ended

    EXPECT_EQ(View(), Lines());
    EXPECT_EQ(Master().size(), lines);
    const std::vector<std::string> told{"The file " + path +
                                        " became shorter while it was in use; its lines past the "
                                        "new end read as NUL bytes."};
    EXPECT_EQ(Errors(), told);
    EXPECT_EQ(Icons(), std::vector<QMessageBox::Icon>{QMessageBox::Warning});
    // The first line lies before the new end, whole.
    RunWith("line 0$");
    QTest::qWait(0);
    EXPECT_EQ(View(), Lines({"line 0"}));
    EXPECT_EQ(Errors(), told);
}

// Enter held through a long run: X goes on sending the key as a release and a press of one
// time, held back on their way to the pattern box until the work has ended, and the ones that
// come after it wait behind them. The press paired with a release that was held back must not
// pass for a new press.
TEST_F(OpenAndSave, EnterHeldThroughALongRunStartsNoSecondRun) {
    std::string file;
    for (int i = 0; i < 12; ++i) file += std::string(40, 'a') + "b\r\n";
    Open(FileWith("slow.txt", file));
    Edit()->setText("(a+)+$");
    auto sendEnter = [this](QEvent::Type type, quint64 time) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, 0, 0, 0, "\r", false, 1);
        event.setTimestamp(time);
        QApplication::sendEvent(Edit(), &event);
    };
    // At the first turn of the run's wait for its work, before or after the progress shows.
    bool heldBack = false;
    auto* whileWorking = new QTimer(form.get());
    QObject::connect(whileWorking, &QTimer::timeout, whileWorking, [&, whileWorking] {
        whileWorking->stop();
        sendEnter(QEvent::KeyRelease, 300);
        sendEnter(QEvent::KeyPress, 300);
        sendEnter(QEvent::KeyRelease, 400);
        heldBack = InputHeldBack();
    });

    sendEnter(QEvent::KeyPress, 100);
    whileWorking->start(0);
    sendEnter(QEvent::KeyRelease, 200);  // the run, which reports the lines it gave up on
    ASSERT_TRUE(heldBack);
    sendEnter(QEvent::KeyPress, 400);
    sendEnter(QEvent::KeyRelease, 500);
    DeliverHeldBack();

    EXPECT_EQ(Errors().size(), 1u);
}

// What the user types while a run works reaches the pattern box afterwards, in the order typed:
// before the progress shows, and while it shows (the window system then sends keys to it); only
// the Escape that cancels the run is the run's.
TEST_F(OpenAndSave, KeysTypedDuringARunReachThePatternBoxInOrder) {
    Lines matching;
    Open(FileWith("slow.txt", SlowFile(matching)));
    Edit()->setText(kSlowPattern);
    Edit()->end(false);
    QWindow* windowItself = form->windowHandle();
    bool typedBefore = false;
    auto* whileWorking = new QTimer(form.get());
    QObject::connect(whileWorking, &QTimer::timeout, whileWorking, [&, whileWorking] {
        if (!typedBefore) {
            // The run has begun once its busy cursor is up; a slow machine may fire this timer
            // between the press and the release of Return, before there is any run.
            if (!QApplication::overrideCursor()) return;
            TypeInto(windowItself, "AB");
            typedBefore = true;
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (dialog && dialog->isVisible() && dialog->isActiveWindow()) {
                whileWorking->stop();
                TypeInto(dialog->windowHandle(), "CD");
                QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
                return;
            }
        }
    });
    whileWorking->start(10);

    QTest::keyClick(windowItself, Qt::Key_Return);
    EXPECT_EQ(Edit()->text(), kSlowPattern);
    DeliverHeldBack();

    EXPECT_EQ(Edit()->text(), QString(kSlowPattern) + "ABCD");
    EXPECT_LT(View().size(), matching.size());  // cancelled
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// --- A file dropped onto the window; the keys for Open and Save ---------------------------------

// What a drag of addresses carries, as a file manager or a browser offers it: the addresses,
// and the same as plain text for programs that take text only.
std::unique_ptr<QMimeData> Addresses(const std::vector<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    QStringList text;
    for (const QUrl& url : urls) text.push_back(url.toString());
    data->setText(text.join(u'\n'));
    return data;
}
QUrl LocalUrl(const std::string& path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

// A point of the window: the middle of the named control, or an empty spot right of the view.
QPoint PointOf(const QWidget& form, const std::string& control) {
    if (control.empty()) return {580, 200};
    return form.findChild<QWidget*>(QString::fromStdString(control))->geometry().center();
}

// What the window answers to a drag: while it is over the window (the pointer shows that), and
// to its drop; Qt::IgnoreAction for a refusal.
using Answers = std::pair<Qt::DropAction, Qt::DropAction>;
const Answers kCopied{Qt::CopyAction, Qt::CopyAction};
const Answers kRefused{Qt::IgnoreAction, Qt::IgnoreAction};

// The window with a file manager at hand: drags go to the window itself, as the window system
// hands them over, and reach whichever control is under the pointer.
class DropOntoWindow : public OpenAndSave {
  protected:
    // Drags `data` over `control` ("" for the window's own background), as a file manager
    // offers a file (to copy, move or link it) with Shift held, which asks for a move, and lets
    // go there. Some programs let go even where the window refused the drag.
    Answers DropOn(const QMimeData& data, const std::string& control) {
        QWindow* window = form->windowHandle();
        const QPoint where = PointOf(*form, control);
        QDragEnterEvent enter(where, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(where, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
        if (enter.isAccepted()) {
            move.setDropAction(enter.dropAction());
            move.accept();
        }
        QApplication::sendEvent(window, &move);
        QDropEvent drop(where, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(window, &drop);
        return {AnswerTo(move), AnswerTo(drop)};
    }
    // What the window does about a drop once the drag has ended.
    static void AfterTheDrag() { QCoreApplication::sendPostedEvents(); }

  private:
    static Qt::DropAction AnswerTo(const QDropEvent& event) {
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    static constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
};

class FileDroppedOnto : public DropOntoWindow, public testing::WithParamInterface<const char*> {};

TEST_P(FileDroppedOnto, IsOpenedAsIfChosenInTheOpenDialog) {
    Open(FileWith("old.txt", "old alpha\r\nold beta\r\n"));
    Edit()->setText("ta");
    const std::string dropped =
        FileWith("dropped \xc3\xa9t\xc3\xa9.txt", "alpha\r\nbeta\r\ngamma delta");

    // Copied, not moved: the file manager would remove a file moved away.
    EXPECT_EQ(DropOn(*Addresses({LocalUrl(dropped)}), GetParam()), kCopied);
    AfterTheDrag();

    EXPECT_EQ(Master(), Lines({"alpha", "beta", "gamma delta"}));
    EXPECT_EQ(View(), Lines({"beta", "gamma delta"}));
    EXPECT_EQ(Edit()->text(), "ta");
    EXPECT_EQ(form->OpenDialog1->FileName(), dropped);
    EXPECT_EQ(Errors(), std::vector<std::string>());
    // The next Open starts at the file dropped.
    Open(PathOf("old.txt"));
    EXPECT_EQ(dialogs.requests.back().startName,
              QFile::decodeName(QByteArray::fromStdString(dropped)));
}

INSTANTIATE_TEST_SUITE_P(Places, FileDroppedOnto,
                         testing::Values("RichEdit1", "Edit1", "Button1", "SpeedButton1", "Label1",
                                         ""),
                         [](const auto& info) {
                             return *info.param ? std::string(info.param) : "background";
                         });

struct RefusedDropCase {
    const char* name;
    std::vector<std::string> files;  // in the test's folder; "web" for a web address instead
    const char* onto;
};

class DropRefused : public DropOntoWindow, public testing::WithParamInterface<RefusedDropCase> {};

TEST_P(DropRefused, ChangesNothing) {
    const RefusedDropCase& c = GetParam();
    const std::string opened = FileWith("opened.txt", "one\r\ntwo\r\n");
    Open(opened);
    FileWith("a.txt", "a\r\n");
    FileWith("b.txt", "b\r\n");
    std::filesystem::create_directory(PathOf("folder"));
    std::vector<QUrl> urls;
    for (const std::string& file : c.files) {
        urls.push_back(file == "web" ? QUrl("https://example.org/a.txt") : LocalUrl(PathOf(file)));
    }

    EXPECT_EQ(DropOn(*Addresses(urls), c.onto), kRefused);
    AfterTheDrag();

    EXPECT_EQ(Master(), Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(Edit()->text(), "");
    EXPECT_EQ(form->OpenDialog1->FileName(), opened);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DropRefused,
    testing::Values(RefusedDropCase{"two_files_onto_the_view", {"a.txt", "b.txt"}, "RichEdit1"},
                    RefusedDropCase{"two_files_onto_the_background", {"a.txt", "b.txt"}, ""},
                    RefusedDropCase{"a_folder_onto_the_view", {"folder"}, "RichEdit1"},
                    RefusedDropCase{"a_folder_onto_a_button", {"folder"}, "Button2"},
                    RefusedDropCase{"web_address_onto_the_view", {"web"}, "RichEdit1"},
                    RefusedDropCase{"web_address_onto_the_pattern_box", {"web"}, "Edit1"},
                    RefusedDropCase{"missing_file_onto_the_pattern_box", {"gone.txt"}, "Edit1"}),
    CaseName);

TEST_F(DropOntoWindow, TextDroppedIntoTheViewOrThePatternBoxIsInsertedThere) {
    QMimeData text;
    text.setText("dropped words");

    EXPECT_NE(DropOn(text, "RichEdit1").second, Qt::IgnoreAction);
    EXPECT_NE(DropOn(text, "Edit1").second, Qt::IgnoreAction);
    EXPECT_EQ(DropOn(text, ""), kRefused);
    AfterTheDrag();

    EXPECT_EQ(View(), Lines({"dropped words"}));
    EXPECT_EQ(Edit()->text(), "dropped words");
    EXPECT_TRUE(dialogs.requests.empty());
}

// Gone between the drop and its open: reported as the Open command reports it.
TEST_F(DropOntoWindow, AFileThatCannotBeReadIsReportedByItsName) {
    Open(FileWith("before.txt", "one\r\ntwo\r\n"));
    const std::string dropped = FileWith("dropped.txt", "x\r\n");

    ASSERT_EQ(DropOn(*Addresses({LocalUrl(dropped)}), "RichEdit1"), kCopied);
    std::filesystem::remove(dropped);
    AfterTheDrag();

    EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot open file " + dropped + "."});
    EXPECT_EQ(Master(), Lines());
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), dropped);
}

TEST_F(DropOntoWindow, ACancelledOpenOfADroppedFileChangesNothing) {
    const std::string before = FileWith("before.txt", "one\r\ntwo\r\n");
    Open(before);
    Lines matching;
    const std::string slow = FileWith("slow.txt", SlowFile(matching));
    Edit()->setText(kSlowPattern);

    ASSERT_EQ(DropOn(*Addresses({LocalUrl(slow)}), ""), kCopied);
    CancelOnceTheProgressShows(*form);
    AfterTheDrag();

    EXPECT_EQ(Master(), Lines({"one", "two"}));
    EXPECT_EQ(View(), Lines({"one", "two"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), before);
    EXPECT_EQ(Errors(), std::vector<std::string>());
}

// The open of a drop comes after its drag, on its own; a run that started in between searches
// the master list on another thread, which must not be replaced under it.
TEST_F(DropOntoWindow, ADropThatFindsARunWorkingIsNotOpened) {
    const std::string opened = FileWith("opened.txt", "line 1\r\nother\r\nline 2\r\n");
    Open(opened);
    Edit()->setText("line");

    ASSERT_EQ(DropOn(*Addresses({LocalUrl(FileWith("other.txt", "line 99\r\n"))}), ""), kCopied);
    QTest::keyClick(Edit(), Qt::Key_Return);
    AfterTheDrag();

    EXPECT_EQ(Master(), Lines({"line 1", "other", "line 2"}));
    EXPECT_EQ(View(), Lines({"line 1", "line 2"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), opened);
}

// While the progress shows, the window refuses a drag; the keys for Open and Save typed then
// run their commands once the run has ended, in the order typed.
TEST_F(DropOntoWindow, WhileARunWorksADropIsRefusedAndKeysWaitForItsEnd) {
    Lines matching;
    const std::string slow = FileWith("slow.txt", SlowFile(matching));
    Open(slow);
    Edit()->setText(kSlowPattern);
    const auto other = Addresses({LocalUrl(FileWith("other.txt", "line 99\r\n"))});
    std::vector<Answers> answers;
    auto* whileWorking = new QTimer(form.get());
    QObject::connect(whileWorking, &QTimer::timeout, whileWorking, [&, whileWorking] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                whileWorking->stop();
                answers.push_back(DropOn(*other, "RichEdit1"));
                QTest::keySequence(form->windowHandle(), QKeySequence::Open);
                QTest::keySequence(form->windowHandle(), QKeySequence::Save);
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
        }
    });
    whileWorking->start(10);
    dialogs.answers = {std::nullopt, std::nullopt};  // both cancelled

    RunWith(kSlowPattern);
    AfterTheDrag();
    const size_t requestsDuringTheRun = dialogs.requests.size();
    DeliverHeldBack();

    EXPECT_EQ(answers, std::vector<Answers>{kRefused});
    EXPECT_EQ(requestsDuringTheRun, 1u);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[1].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(dialogs.requests[2].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(form->OpenDialog1->FileName(), slow);
    EXPECT_EQ(Master().size(), 60u);
}

struct ShortcutCase {
    const char* name;
    QKeySequence::StandardKey keys;
    const char* focus;  // the control that has the focus
};

class ShortcutKeys : public OpenAndSave, public testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutKeys, RunTheCommandAsAClickOnItsButtonFromAnyControl) {
    const ShortcutCase& c = GetParam();
    const bool open = c.keys == QKeySequence::Open;
    Open(FileWith("one.txt", "one\r\ntwo\r\n"));
    Child(c.focus)->setFocus();
    const std::string chosen = open ? FileWith("three.txt", "three\r\n") : PathOf("saved.txt");
    dialogs.answers.push_back(QFile::decodeName(QByteArray::fromStdString(chosen)));

    QTest::keySequence(form->windowHandle(), c.keys);

    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].kind,
              open ? FileDialogRequest::Kind::Open : FileDialogRequest::Kind::Save);
    EXPECT_EQ(Master(), open ? Lines({"three"}) : Lines({"one", "two"}));
    EXPECT_EQ(ReadFile(PathOf("saved.txt")), open ? "" : "one\r\ntwo\r\n");
    EXPECT_EQ(form->Button1->text(), "Open...");
    EXPECT_EQ(form->Button2->text(), "Save...");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutKeys,
    testing::Values(ShortcutCase{"Open_in_the_pattern_box", QKeySequence::Open, "Edit1"},
                    ShortcutCase{"Open_in_the_view", QKeySequence::Open, "RichEdit1"},
                    ShortcutCase{"Open_on_Save", QKeySequence::Open, "Button2"},
                    ShortcutCase{"Save_in_the_pattern_box", QKeySequence::Save, "Edit1"},
                    ShortcutCase{"Save_in_the_view", QKeySequence::Save, "RichEdit1"},
                    ShortcutCase{"Save_on_Open", QKeySequence::Save, "Button1"}),
    CaseName);

// Held down, the keys repeat; once the dialog has closed they would bring it up again.
TEST_F(OpenAndSave, OpenKeysHeldDownOpenOnce) {
    const QKeyCombination keys = QKeySequence(QKeySequence::Open)[0];
    dialogs.answers.push_back(std::nullopt);
    for (bool repeat : {false, true, true}) {
        QTest::simulateEvent(form->windowHandle(), true, keys.key(), keys.keyboardModifiers(), "",
                             repeat);
    }
    QTest::simulateEvent(form->windowHandle(), false, keys.key(), keys.keyboardModifiers(), "",
                         false);

    EXPECT_EQ(dialogs.requests.size(), 1u);
}

}  // namespace
