#include "Unit1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteCodec.h"
#include "ErrorBoxCapture.h"
#include "Exceptions.h"
#include "TApplication.h"

namespace {

template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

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
    CaseName<KeyCase>);

// Where the events of one Enter key go. A press or release "elsewhere" is taken by another
// window, such as the error box.
enum class Step {
    PressHere,
    RepeatHere,  // an auto-repeated press and release while the key is held
    ReleaseHere,
    PressElsewhere,
    ReleaseElsewhere,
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
    void Send(QWidget* target, QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", autoRepeat);
        QApplication::sendEvent(target, &event);
    }
    QWidget elsewhere;
};

TEST_P(EnterKeyEvents, RunOnlyOnTheReleaseOfAPressThePatternBoxTookItself) {
    PrepareFailingRuns();
    for (Step step : GetParam().steps) {
        switch (step) {
            case Step::PressHere:
                Send(Edit(), QEvent::KeyPress, false);
                break;
            case Step::RepeatHere:
                Send(Edit(), QEvent::KeyPress, true);
                Send(Edit(), QEvent::KeyRelease, true);
                break;
            case Step::ReleaseHere:
                Send(Edit(), QEvent::KeyRelease, false);
                break;
            case Step::PressElsewhere:
                Send(&elsewhere, QEvent::KeyPress, false);
                break;
            case Step::ReleaseElsewhere:
                Send(&elsewhere, QEvent::KeyRelease, false);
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
        EnterCase{
            "pressed_here_before_the_focus_left",
            {PressHere, FocusLeaves, ReleaseElsewhere, FocusReturns, PressElsewhere, ReleaseHere},
            0}),
    CaseName<EnterCase>);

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
    std::string matcherMessage;
    try {
        TPerlRegEx matcher;
        matcher.SetRegEx(Text("ab(c"));
        matcher.SetSubject(Text("abc"));
        matcher.Match();
    } catch (const Exception& e) {
        matcherMessage = e.Message();
    }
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
                         CaseName<ButtonKeyCase>);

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
    CaseName<MouseCase>);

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
    CaseName<TabCase>);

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
                         CaseName<LayoutCase>);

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

TEST_F(MainWindow, IsCentredOnTheDesktopWhenFirstShown) {
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    const QSize outer = form->frameGeometry().size();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint((desktop.width() - outer.width()) / 2,
                                                      (desktop.height() - outer.height()) / 2));
}

}  // namespace
