#include "LongWork.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Exceptions.h"
#include "TestSupport.h"
#include "WindowInput.h"

namespace {

using namespace std::chrono_literals;

// Work that goes on until it is cancelled (or, should the test go wrong, for ten seconds).
void UntilCancelled(const Progress& progress) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!progress.Cancellation().Cancelled() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

// Work that, once cancelled, takes a moment more to wind down, as a search finishing its blocks.
void UntilCancelledAndWoundDown(const Progress& progress) {
    UntilCancelled(progress);
    std::this_thread::sleep_for(200ms);
}

QProgressDialog* ShownProgressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs `act` on the window's thread every 10 ms while the work runs, until it returns true or
// `owner` goes.
void WhileWorking(QObject& owner, const std::function<bool()>& act) {
    auto* poll = new QTimer(&owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (act()) poll->deleteLater();
    });
    poll->start(10);
}

// A window with a text box and a button, as the main window has.
class LongWork : public testing::Test {
  protected:
    LongWork() : box(&window), button(&window) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&box);
        layout->addWidget(&button);
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        box.setFocus();
    }

    // Runs work that lasts until `text` has been typed into the window while it runs.
    void TypeDuringWork(const QString& text) {
        std::atomic<bool> typed = false;
        WhileWorking(window, [&] {
            TypeInto(window.windowHandle(), text);
            typed = true;
            return true;
        });
        RunLongWork(window, "Filtering", progress, [&] {
            while (!typed) std::this_thread::sleep_for(1ms);
        });
    }

    QWidget window;
    QLineEdit box;
    QPushButton button;
    int clicks = 0;
    Progress progress;
};

TEST_F(LongWork, ShortWorkShowsNoDialog) {
    bool dialogSeen = false;
    WhileWorking(window, [&] {
        dialogSeen = dialogSeen || ShownProgressDialog();
        return false;
    });
    RunLongWork(window, "Filtering", progress, [] { std::this_thread::sleep_for(50ms); });
    QTest::qWait(20);
    EXPECT_FALSE(dialogSeen);
    EXPECT_FALSE(progress.Cancellation().Cancelled());
}

// The work starts before the busy cursor is put up, which takes the window's thread a moment; the
// cursor shows all the same while the work runs, and goes with it.
TEST_F(LongWork, TheBusyCursorShowsWhileTheWorkRunsAndGoesWithIt) {
    bool busySeen = false;
    WhileWorking(window, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        busySeen = cursor && cursor->shape() == Qt::BusyCursor;
        if (busySeen) progress.Cancellation().Cancel();
        return busySeen;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    EXPECT_TRUE(busySeen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The ways a user cancels the shown dialog. Each goes through the dialog's window, as the window
// system delivers input: to the window object first, then to the widget under the pointer or
// with the focus.
enum class CancelBy { Click, Space, Escape };

void Cancel(QProgressDialog& dialog, CancelBy by) {
    auto* cancel = dialog.findChild<QPushButton*>();
    QWindow* window = dialog.windowHandle();
    switch (by) {
        case CancelBy::Click:
            QTest::mouseClick(window, Qt::LeftButton, {},
                              cancel->mapTo(&dialog, cancel->rect().center()));
            break;
        case CancelBy::Space:
            cancel->setFocus();
            QTest::keyClick(window, Qt::Key_Space);
            break;
        case CancelBy::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
    }
}

class LongWorkCancel : public LongWork, public testing::WithParamInterface<CancelBy> {};

// After the quiet time a modal dialog names the work and offers Cancel, which stops it.
TEST_P(LongWorkCancel, LongWorkShowsItsProgressAndTheUserCancelsIt) {
    QString label;
    WhileWorking(window, [&] {
        // As a user does: on the dialog once it has come up in front. On a loaded machine a key
        // sent sooner finds no widget to take it.
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        label = dialog->labelText();
        EXPECT_EQ(dialog->parentWidget(), &window);
        Cancel(*dialog, GetParam());
        return true;
    });
    const auto started = std::chrono::steady_clock::now();
    RunLongWork(window, "Opening big.log", progress, [&] { UntilCancelled(progress); });

    EXPECT_TRUE(progress.Cancellation().Cancelled());
    EXPECT_EQ(label, "Opening big.log");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_EQ(ShownProgressDialog(), nullptr);
}

std::string NameOf(CancelBy by) {
    switch (by) {
        case CancelBy::Click:
            return "Click";
        case CancelBy::Space:
            return "Space";
        case CancelBy::Escape:
            return "Escape";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Ways, LongWorkCancel,
                         testing::Values(CancelBy::Click, CancelBy::Space, CancelBy::Escape),
                         [](const testing::TestParamInfo<CancelBy>& info) {
                             return NameOf(info.param);
                         });

// Wide enough that the title bar shows the whole title, however short the label.
TEST_F(LongWork, TheDialogShowsItsWholeTitle) {
    int width = 0;
    int titleWidth = 0;
    WhileWorking(window, [&] {
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        width = dialog->width();
        titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
        Cancel(*dialog, CancelBy::Escape);
        return true;
    });
    QGuiApplication::setApplicationDisplayName("Regular Expressions");
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    EXPECT_GT(width, titleWidth + 100);
}

TEST_F(LongWork, EscapeCancelsEvenBeforeTheDialogShows) {
    WhileWorking(window, [&] {
        QTest::keyClick(&box, Qt::Key_Escape);
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    EXPECT_TRUE(progress.Cancellation().Cancelled());
}

// No handler may run in the middle of the work. What the user types and clicks before the
// progress shows reaches the window afterwards, in order, as it did a window that was busy.
TEST_F(LongWork, InputBeforeTheProgressShowsArrivesAfterTheWork) {
    box.setText("kept ");
    std::atomic<bool> sent = false;
    QString whileWorking;
    int clicksWhileWorking = -1;
    WhileWorking(window, [&] {
        QTest::keyClicks(&box, "typed");
        QTest::mouseClick(&button, Qt::LeftButton);
        whileWorking = box.text();
        clicksWhileWorking = clicks;
        sent = true;
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] {
        while (!sent) std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(whileWorking, "kept ");
    EXPECT_EQ(clicksWhileWorking, 0);
    DeliverHeldBack();
    EXPECT_EQ(box.text(), "kept typed");
    EXPECT_EQ(clicks, 1);
}

// What the user types goes to the window in the order typed, wherever the window system sent it:
// before the dialog shows, into the dialog once it is in front, into it still after a cancel took
// it down, into the window. The work takes only its own cancel. Cancelled each way, or not at all.
class TypedDuringTheWork : public LongWork,
                           public testing::WithParamInterface<std::optional<CancelBy>> {};

TEST_P(TypedDuringTheWork, ReachesTheWindowInTheOrderTyped) {
    const std::optional<CancelBy> cancel = GetParam();
    box.setText("kept ");
    QWindow* windowItself = window.windowHandle();
    std::atomic<bool> typedToTheEnd = false;
    bool typedBefore = false;
    WhileWorking(window, [&] {
        if (!typedBefore) {
            TypeInto(windowItself, "ab");
            typedBefore = true;
            return false;
        }
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        QWindow* dialogWindow = dialog->windowHandle();
        TypeInto(dialogWindow, "cd");
        TypeInto(windowItself, "ef");
        if (cancel) {
            Cancel(*dialog, *cancel);
            EXPECT_FALSE(dialog->isVisible());
        }
        TypeInto(dialogWindow, "gh");
        TypeInto(windowItself, "ij");
        typedToTheEnd = true;
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] {
        while (!typedToTheEnd) std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(box.text(), "kept ");
    DeliverHeldBack();
    EXPECT_EQ(box.text(), "kept abcdefghij");
    EXPECT_EQ(progress.Cancellation().Cancelled(), cancel.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ends, TypedDuringTheWork,
                         testing::Values(std::nullopt, CancelBy::Click, CancelBy::Space,
                                         CancelBy::Escape),
                         [](const testing::TestParamInfo<std::optional<CancelBy>>& info) {
                             return info.param ? "CancelledBy" + NameOf(*info.param)
                                               : std::string("ItsOwnEnd");
                         });

// Keys typed once the work has ended, while what was typed during it still waits, come after it.
TEST_F(LongWork, NothingTypedAfterTheWorkOvertakesWhatWasTypedDuringIt) {
    TypeDuringWork("ab");
    TypeInto(window.windowHandle(), "cd");
    DeliverHeldBack();
    EXPECT_EQ(box.text(), "abcd");
}

// A box that the handler shows once the work has ended (a notice) comes first: what was typed
// during the work waits until the box is answered, and then reaches the window, not the box.
TEST_F(LongWork, KeysTypedDuringTheWorkWaitForABoxShownAfterIt) {
    TypeDuringWork("ab");
    // Over the window, as the program's boxes are: a child of it, and a window of its own.
    QMessageBox notice(QMessageBox::Warning, "Regular Expressions", "Something to know.",
                       QMessageBox::Ok, &window);
    QString typedWhileTheBoxShowed;
    QTimer::singleShot(0, &notice, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return notice.isActiveWindow(); }));
        typedWhileTheBoxShowed = box.text();
        QTest::keyClick(notice.windowHandle(), Qt::Key_Return);
    });
    QTimer::singleShot(10000, &notice, [&] { notice.reject(); });  // should Return not reach it
    const int answer = notice.exec();

    EXPECT_EQ(answer, QMessageBox::Ok);
    EXPECT_EQ(typedWhileTheBoxShowed, "");
    DeliverHeldBack();
    EXPECT_EQ(box.text(), "ab");
}

// Once the progress shows, the window is as under a modal dialog: a click in it does nothing.
// A click begun before, whose release comes while the progress shows, still clicks afterwards.
TEST_F(LongWork, WhileTheProgressShowsAClickInTheWindowDoesNothing) {
    QWindow* windowItself = window.windowHandle();
    const QPoint onTheButton = button.geometry().center();
    bool pressed = false;
    WhileWorking(window, [&] {
        if (!pressed) {
            QTest::mousePress(windowItself, Qt::LeftButton, {}, onTheButton);
            pressed = true;
            return false;
        }
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        QTest::mouseRelease(windowItself, Qt::LeftButton, {}, onTheButton);
        QTest::mouseClick(windowItself, Qt::LeftButton, {}, onTheButton);
        Cancel(*dialog, CancelBy::Escape);
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    DeliverHeldBack();
    EXPECT_EQ(clicks, 1);
}

// Space held down on Cancel: X sends the held key as pairs of a release and a press of one time,
// which Qt may leave unmarked as repeats. The first release clicks Cancel and takes the dialog
// down; the presses and releases after it are still the cancel's, and type nothing, also those
// that come once the work has ended, to the window.
TEST_F(LongWork, TheKeyHeldOnCancelRepeatsIntoNothing) {
    auto send = [](QWindow* to, QEvent::Type type, quint64 time) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, " ");
        event.setTimestamp(time);
        QApplication::sendEvent(to, &event);
    };
    bool cancelled = false;
    WhileWorking(window, [&] {
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        QWindow* dialogWindow = dialog->windowHandle();
        dialog->findChild<QPushButton*>()->setFocus();
        send(dialogWindow, QEvent::KeyPress, 100);
        send(dialogWindow, QEvent::KeyRelease, 200);
        cancelled = !dialog->isVisible();
        for (quint64 time : {200, 240, 280}) {
            send(dialogWindow, QEvent::KeyPress, time);
            send(dialogWindow, QEvent::KeyRelease, time + 40);
        }
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelledAndWoundDown(progress); });
    for (quint64 time : {320, 360}) {
        send(window.windowHandle(), QEvent::KeyPress, time);
        send(window.windowHandle(), QEvent::KeyRelease, time + 40);
    }
    DeliverHeldBack();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(box.text(), "");
    // Up for good, the key types again.
    send(window.windowHandle(), QEvent::KeyPress, 1000);
    EXPECT_EQ(box.text(), " ");
}

// A key typed ahead is delivered though the same key is held down on Cancel meanwhile: what the
// queue delivers is no repeat of the held key.
TEST_F(LongWork, AKeyTypedAheadArrivesThoughTheSameKeyIsHeldOnCancel) {
    button.setFocus();
    bool typedAhead = false;
    WhileWorking(window, [&] {
        if (!typedAhead) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Space);
            typedAhead = true;
            return false;
        }
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        dialog->findChild<QPushButton*>()->setFocus();
        QTest::keyPress(dialog->windowHandle(), Qt::Key_Space);
        progress.Cancellation().Cancel();  // stopped for a reason of its own, the key still down
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    DeliverHeldBack();
    EXPECT_EQ(clicks, 1);
    QTest::keyRelease(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
}

// A cancel takes the dialog down at once, while the work may take a moment more to wind down:
// what the user types then is typed ahead, not lost.
TEST_F(LongWork, InputAfterACancelWhileTheWorkWindsDownArrivesAfterIt) {
    box.setText("kept ");
    bool cancelled = false;
    WhileWorking(window, [&] {
        if (QProgressDialog* dialog = ShownProgressDialog(); dialog && !cancelled) {
            Cancel(*dialog, CancelBy::Click);
            cancelled = true;
            return false;
        }
        if (!cancelled) return false;
        QTest::keyClicks(&box, "typed");
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelledAndWoundDown(progress); });
    DeliverHeldBack();
    EXPECT_EQ(box.text(), "kept typed");
}

// Right after a cancel, Qt may still take the dialog for the window in front, until the window
// system says otherwise: keys sent to the dialog's window then are typed ahead for the window.
TEST_F(LongWork, KeysThatStillReachTheDialogAfterACancelArriveAtTheWindow) {
    button.setFocus();
    bool cancelled = false;
    WhileWorking(window, [&] {
        QProgressDialog* dialog = ShownProgressDialog();
        if (!dialog || !dialog->isActiveWindow()) return false;
        QWindow* dialogWindow = dialog->windowHandle();
        Cancel(*dialog, CancelBy::Escape);
        cancelled = !dialog->isVisible();
        QTest::keyClick(dialogWindow, Qt::Key_Space);
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelledAndWoundDown(progress); });
    DeliverHeldBack();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clicks, 1);
}

// However long the work takes to wind down after a cancel, the dialog stays down: neither the
// quiet time's end nor the progress shown now and then bring it up again, and a click meanwhile
// is typed ahead for the window. Whether the cancel came before the dialog showed or on it.
class LongWorkWindingDown : public LongWork, public testing::WithParamInterface<bool> {};

TEST_P(LongWorkWindingDown, TheDialogStaysDownAndAClickArrivesAfterTheWork) {
    const bool beforeTheDialogShows = GetParam();
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    bool shownAfterTheCancel = false;
    std::atomic<bool> clicked = false;
    WhileWorking(window, [&] {
        if (!cancelledAt) {
            if (beforeTheDialogShows) {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else if (QProgressDialog* dialog = ShownProgressDialog()) {
                Cancel(*dialog, CancelBy::Click);
            } else {
                return false;
            }
            cancelledAt = std::chrono::steady_clock::now();
            return false;
        }
        shownAfterTheCancel = shownAfterTheCancel || ShownProgressDialog();
        // Past the quiet time, and several steps of the progress.
        if (std::chrono::steady_clock::now() - *cancelledAt < 600ms) return false;
        QTest::mouseClick(&button, Qt::LeftButton);
        clicked = true;
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] {
        // Half done: a dialog whose bar stands at its start would not come up again by itself.
        progress.Begin(2);
        progress.Advance(1);
        UntilCancelled(progress);
        while (!clicked) std::this_thread::sleep_for(1ms);  // winding down
    });
    DeliverHeldBack();
    EXPECT_FALSE(shownAfterTheCancel);
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Cancelled, LongWorkWindingDown, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BeforeTheDialogShows" : "OnTheDialog";
                         });

TEST_F(LongWork, ClosingTheWindowCancelsAndClosesItAfterwards) {
    WhileWorking(window, [&] {
        window.close();
        return true;
    });
    RunLongWork(window, "Filtering", progress, [&] { UntilCancelled(progress); });
    EXPECT_TRUE(progress.Cancellation().Cancelled());
    EXPECT_TRUE(window.isVisible());  // until the handler that started the work has ended
    QTest::qWait(20);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(LongWork, AFailureOfTheWorkIsRaisedOnTheWindowsThread) {
    EXPECT_EQ(ErrorOf([&] {
                  RunLongWork(window, "Opening x", progress,
                              [] { throw EFOpenError("Cannot open file x"); });
              }),
              "Cannot open file x");
    EXPECT_THROW(RunLongWork(window, "Filtering", progress,
                             [] { throw std::runtime_error("not an Exception"); }),
                 std::runtime_error);
}

}  // namespace
