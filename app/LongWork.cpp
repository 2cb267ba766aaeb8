#include "LongWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "WindowFrame.h"

namespace {

using namespace std::chrono_literals;

// Short work shows nothing but a busy cursor; longer work shows its progress from then on.
constexpr auto kQuietTime = 400ms;
constexpr auto kProgressInterval = 100ms;
constexpr int kProgressSteps = 1000;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

// While the work runs, no user input reaches a window but the progress dialog. While no dialog
// shows (before it comes up, and after a cancel has taken it down while the work winds down),
// input is held back and delivered in order once the work has ended, as to a window that was
// busy (what the user typed ahead is not lost); while the dialog shows, input for the other
// windows is dropped, as under any modal dialog. Escape cancels the work; a close of the window
// cancels it and closes the window afterwards.
class InputGate : public QObject {
  public:
    InputGate(QWidget& window, Progress& progress, const InputWatcher& watchDropped)
        : window_(window), progress_(progress), watchDropped_(watchDropped) {}

    // The dialog shows: its input goes through, and what was held back until now is dropped.
    void LetThrough(QWidget* dialog) {
        dialog_ = dialog;
        for (const HeldBack& held : heldBack_) {
            if (held.target) Drop(held.target, *held.event);
        }
        heldBack_.clear();
    }
    bool CloseRequested() const { return closeRequested_; }
    // Hands what was held back to its widgets, to be delivered once the caller's handler ends.
    void DeliverHeldBack() {
        for (HeldBack& held : heldBack_) {
            if (held.target) QCoreApplication::postEvent(held.target, held.event.release());
        }
        heldBack_.clear();
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Close && target == &window_) {
            closeRequested_ = true;
            progress_.Cancellation().Cancel();
            event->ignore();
            return true;
        }
        if (!IsUserInput(event->type())) return false;
        const bool dialogShows = dialog_ && dialog_->isVisible();
        if (dialog_ && IsWithin(target, dialog_)) {
            if (dialogShows) return false;
            // A cancel took the dialog down, but keys reach it until the window system tells
            // that the window is in front again: they were typed for the window.
            if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
                Drop(target, *event);
                return true;
            }
            target = window_.windowHandle();
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            progress_.Cancellation().Cancel();
            Drop(target, *event);
        } else if (!dialogShows && event->type() != QEvent::MouseMove) {
            heldBack_.push_back({target, std::unique_ptr<QEvent>(event->clone())});
        } else {
            Drop(target, *event);
        }
        return true;
    }

  private:
    struct HeldBack {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };

    void Drop(QObject* target, const QEvent& event) const {
        if (watchDropped_) watchDropped_(target, event);
    }
    // Qt hands a window's mouse and key events first to the window object beside its top
    // widget (a QWindow, no child of any widget), then to the widget under the pointer or with
    // the focus: both belong to the dialog.
    static bool IsWithin(QObject* target, const QWidget* dialog) {
        if (target == dialog->windowHandle()) return true;
        for (QObject* at = target; at; at = at->parent()) {
            if (at == dialog) return true;
        }
        return false;
    }

    QWidget& window_;
    Progress& progress_;
    const InputWatcher& watchDropped_;
    QPointer<QWidget> dialog_;
    std::vector<HeldBack> heldBack_;
    bool closeRequested_ = false;
};

// Puts the busy cursor up for its lifetime.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void RunLongWork(QWidget& window, const QString& what, Progress& progress,
                 const std::function<void()>& work, const InputWatcher& watchDropped) {
    BusyCursor busy;
    InputGate gate(window, progress, watchDropped);
    qApp->installEventFilter(&gate);
    QEventLoop waiting;
    std::unique_ptr<QProgressDialog> dialog;
    // After the quiet time: the dialog, then its bar brought up to date now and then.
    auto showProgress = [&] {
        // A cancel took the dialog down, or came before it showed: it stays down while the work
        // winds down (a value set after a cancel would show it again), and what the user does
        // meanwhile is typed ahead for the window.
        if (progress.Cancellation().Cancelled()) return;
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(what, QString(), 0, kProgressSteps, &window);
            // Not the default button: an Enter still held from starting the work must not
            // cancel it. Escape, Space and a click do.
            auto* cancel = new QPushButton(QObject::tr("Cancel"));
            cancel->setAutoDefault(false);
            dialog->setCancelButton(cancel);
            dialog->setWindowTitle(QGuiApplication::applicationDisplayName());
            KeepWholeTitle(*dialog);
            // Modal in effect, since the gate lets no input through to any other window; but not
            // modal to Qt, which would then drop a close of the main window instead of letting
            // the gate turn it into a cancel.
            dialog->setWindowModality(Qt::NonModal);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &waiting,
                             [&progress] { progress.Cancellation().Cancel(); });
            gate.LetThrough(dialog.get());
            dialog->show();
            // Cancel, the dialog's only control, has the focus: its focus mark shows from the
            // start, as after a Tab. (Shown first: showing clears the mark.)
            dialog->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        dialog->setValue(static_cast<int>(progress.Fraction() * kProgressSteps));
    };
    QTimer progressTimer;
    progressTimer.setInterval(kProgressInterval);
    QObject::connect(&progressTimer, &QTimer::timeout, &waiting, showProgress);
    QTimer::singleShot(kQuietTime, &waiting, [&] {
        showProgress();
        progressTimer.start();
    });

    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    worker.join();

    progressTimer.stop();
    dialog.reset();
    qApp->removeEventFilter(&gate);
    gate.DeliverHeldBack();
    if (gate.CloseRequested()) {
        QMetaObject::invokeMethod(
            &window,
            [target = QPointer<QWidget>(&window)] {
                if (target) target->close();
            },
            Qt::QueuedConnection);
    }
    if (failure) std::rethrow_exception(failure);
}
