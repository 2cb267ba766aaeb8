#include "LongWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcutEvent>
#include <QTabletEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "WindowFrame.h"

namespace {

using namespace std::chrono_literals;

// Short work shows nothing but a busy cursor; longer work shows its progress from then on.
constexpr auto kQuietTime = 400ms;
constexpr auto kProgressInterval = 100ms;
constexpr int kProgressSteps = 1000;

// What the rules for input during long work make of an event.
enum class Input {
    None,     // no user input; a ShortcutOverride only asks whether a key makes a shortcut
    Typed,    // a key, the shortcut it makes, an input method's text
    Press,    // a pointer acts: goes down, clicks twice, turns the wheel, asks for a menu
    Release,  // a pointer comes up
    Move,     // a pointer moves
    Drag,     // data dragged over a window, whose program wants an answer now
};

Input KindOf(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            return Input::Typed;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
            return Input::Press;
        case QEvent::MouseButtonRelease:
        case QEvent::TabletRelease:
            return Input::Release;
        // A touch is a gesture of many points over time, which no later moment can play again;
        // a touch that no widget takes comes again as a mouse press.
        case QEvent::MouseMove:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return Input::Move;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return Input::Drag;
        default:
            return Input::None;
    }
}

// The key or pointer button that a press puts down and its release lets up: a release goes
// where its press went.
using Button = std::pair<int, int>;  // what kind of device, which key or button

std::optional<Button> ButtonOf(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return Button{0, static_cast<const QKeyEvent&>(event).key()};
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return Button{1, static_cast<int>(static_cast<const QMouseEvent&>(event).button())};
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return Button{2, static_cast<int>(static_cast<const QTabletEvent&>(event).button())};
        default:
            return std::nullopt;
    }
}

bool IsPress(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress ||
           type == QEvent::MouseButtonDblClick || type == QEvent::TabletPress;
}

bool IsRelease(QEvent::Type type) {
    return type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease ||
           type == QEvent::TabletRelease;
}

// Makes the event again as it is now, to be delivered later. Qt's pointer events share their
// point with the device, which the next pointer event moves, and so does any copy of one: a
// pointer event is made afresh from its values when it is delivered.
using Remade = std::function<std::unique_ptr<QEvent>()>;

Remade Remake(const QEvent& event) {
    const quint64 time =
        event.isInputEvent() ? static_cast<const QInputEvent&>(event).timestamp() : 0;
    auto stamped = [time](std::unique_ptr<QInputEvent> made) {
        made->setTimestamp(time);
        return std::unique_ptr<QEvent>(std::move(made));
    };
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            const auto& e = static_cast<const QMouseEvent&>(event);
            return [=, type = e.type(), position = e.position(), scene = e.scenePosition(),
                    global = e.globalPosition(), button = e.button(), buttons = e.buttons(),
                    modifiers = e.modifiers(), device = e.pointingDevice()] {
                return stamped(std::make_unique<QMouseEvent>(type, position, scene, global, button,
                                                             buttons, modifiers, device));
            };
        }
        case QEvent::Wheel: {
            const auto& e = static_cast<const QWheelEvent&>(event);
            return [=, position = e.position(), global = e.globalPosition(),
                    pixels = e.pixelDelta(), angle = e.angleDelta(), buttons = e.buttons(),
                    modifiers = e.modifiers(), phase = e.phase(), inverted = e.inverted(),
                    device = e.pointingDevice()] {
                return stamped(std::make_unique<QWheelEvent>(position, global, pixels, angle,
                                                             buttons, modifiers, phase, inverted,
                                                             Qt::MouseEventNotSynthesized, device));
            };
        }
        case QEvent::TabletPress:
        case QEvent::TabletRelease: {
            const auto& e = static_cast<const QTabletEvent&>(event);
            return
                [=, type = e.type(), device = e.pointingDevice(), position = e.position(),
                 global = e.globalPosition(), pressure = e.pressure(), xTilt = e.xTilt(),
                 yTilt = e.yTilt(), tangential = e.tangentialPressure(), rotation = e.rotation(),
                 z = e.z(), modifiers = e.modifiers(), button = e.button(), buttons = e.buttons()] {
                    return stamped(std::make_unique<QTabletEvent>(
                        type, device, position, global, pressure, xTilt, yTilt, tangential,
                        rotation, z, modifiers, button, buttons));
                };
        }
        default: {
            const std::shared_ptr<const QEvent> copy(event.clone());
            return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
        }
    }
}

bool IsKeyPressOf(const QEvent& event, int key) {
    return event.type() == QEvent::KeyPress && static_cast<const QKeyEvent&>(event).key() == key;
}

// The top-level window whose input an event is: Qt hands a window's mouse and key events first to
// the window object beside its top widget (a QWindow, no child of any widget), then to the widget
// under the pointer or with the focus; a shortcut's event goes to the shortcut, a child of its
// widget. A dialog or a box is a window of its own, though a child of the window it is over.
const QWidget* WindowOf(const QObject* target) {
    for (const QObject* at = target; at; at = at->parent()) {
        if (at->isWidgetType()) return static_cast<const QWidget*>(at)->window();
        if (at->isWindowType()) {
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                if (window->windowHandle() == at) return window;
            }
            return nullptr;
        }
    }
    return nullptr;
}

bool IsWithin(const QObject* target, const QWidget* window) {
    return window && WindowOf(target) == window;
}

// One long work's part in the input: the window it runs for, its progress, its dialog once that
// has come up, and the keys and buttons it is in the middle of.
struct Work {
    Work(QWidget& window, Progress& progress) : window(window), progress(progress) {}

    QWidget& window;
    Progress& progress;
    QPointer<QProgressDialog> dialog;
    bool closeRequested = false;
    // Presses held back, with where they were held for: their releases follow them there.
    std::map<Button, QPointer<QObject>> heldDown;

    void Cancel() {
        progress.Cancellation().Cancel();
        if (dialog) dialog->cancel();
    }
};

// Input held back while long work runs, delivered in order once no work runs any more. There is
// one for the program, so that what work started by delivered input holds back waits behind what
// was typed before it.
class TypeAhead : public QObject {
  public:
    static TypeAhead& Instance() {
        static QPointer<TypeAhead> instance;
        if (!instance) instance = new TypeAhead(qApp);
        return *instance;
    }

    void Begin(Work& work) {
        works_.push_back(&work);
        // Ahead of every other filter of the application, which sees the input only when it is
        // delivered: the tracker of the Enter key must see it in the order typed.
        qApp->installEventFilter(this);
    }

    void End(Work& work) {
        works_.erase(std::find(works_.begin(), works_.end(), &work));
        if (work.closeRequested) {
            // The window is going: what was typed into it goes with it.
            std::erase_if(held_, [&](const Held& held) { return held.window == &work.window; });
        }
        if (!held_.empty()) ScheduleDelivery();
        StopWatchingWhenIdle();
    }

    bool Waits() const { return !held_.empty(); }

    std::shared_ptr<void> KeepWaiting() {
        ++keptWaiting_;
        return {nullptr, [typeAhead = QPointer<TypeAhead>(this)](void*) {
                    if (typeAhead && --typeAhead->keptWaiting_ == 0 && typeAhead->Waits()) {
                        typeAhead->ScheduleDelivery();
                    }
                }};
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        // What is delivered from the queue was judged when it was typed.
        if (event == delivered_) return false;
        if (std::optional<bool> eaten = TakenKeyGoesOn(target, *event)) return *eaten;
        if (works_.empty()) return HoldBehindWaitingInput(target, *event);
        Work& work = *works_.back();
        if (event->type() == QEvent::Close && target == &work.window) {
            work.closeRequested = true;
            work.Cancel();
            event->ignore();
            return true;
        }
        return Judge(work, target, *event);
    }

  private:
    struct Held {
        QPointer<QObject> target;
        Remade remade;
        QPointer<QWidget> window;  // the window it was typed for
    };

    // A key the work took for itself (Escape, Space on Cancel): while it is held down, its
    // repeats and its release are the work's too, also once the work has ended. X sends a held
    // key as a release and a press of one time, which Qt does not always mark as repeats.
    struct TakenKey {
        bool down = true;
        quint64 releasedAt = 0;
    };

    explicit TypeAhead(QObject* parent) : QObject(parent) {}

    void Take(int key) { taken_[key] = TakenKey(); }

    // At a press of another key or button: X repeats only the key pressed last, and one that came
    // up meanwhile has come up for good.
    void ForgetTakenKeys() {
        taken_.clear();
        StopWatchingWhenIdle();
    }

    // For a repeat or the release of a taken key: whether it is eaten (it still goes to a shown
    // dialog, whose button clicks on the release). Nothing for any other event.
    std::optional<bool> TakenKeyGoesOn(const QObject* target, const QEvent& event) {
        if (taken_.empty()) return std::nullopt;
        const bool key = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
        const bool asked = event.type() == QEvent::ShortcutOverride;  // comes before every press
        const auto taken =
            key || asked ? taken_.find(static_cast<const QKeyEvent&>(event).key()) : taken_.end();
        if (asked) {
            if (taken == taken_.end()) ForgetTakenKeys();
            return std::nullopt;
        }
        if (taken == taken_.end()) {
            if (IsPress(event.type()) || KindOf(event.type()) == Input::Press) ForgetTakenKeys();
            return std::nullopt;
        }
        const auto& keyEvent = static_cast<const QKeyEvent&>(event);
        const bool toShownDialog = !works_.empty() && works_.back()->dialog &&
                                   works_.back()->dialog->isVisible() &&
                                   IsWithin(target, works_.back()->dialog);
        TakenKey& state = taken->second;
        if (event.type() == QEvent::KeyRelease) {
            if (!keyEvent.isAutoRepeat()) state = {false, keyEvent.timestamp()};
            return !toShownDialog;
        }
        const bool pairedWithRelease =
            keyEvent.timestamp() != 0 && keyEvent.timestamp() == state.releasedAt;
        if (keyEvent.isAutoRepeat() || state.down || pairedWithRelease) {
            state.down = true;
            return !toShownDialog;
        }
        taken_.erase(taken);  // a new press, judged as any other
        StopWatchingWhenIdle();
        return std::nullopt;
    }

    // While work runs: true when the event is held back or dropped, false when it goes through.
    bool Judge(Work& work, QObject* target, const QEvent& event) {
        const Input kind = KindOf(event.type());
        if (kind == Input::None) return false;
        // A drop cannot wait: its data go with the drag. The pointer shows the refusal.
        if (kind == Input::Drag) return true;
        const bool dialogShows = work.dialog && work.dialog->isVisible();
        const bool atDialog = IsWithin(target, work.dialog);
        const bool atShownDialog = atDialog && dialogShows;
        const bool key = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
        const std::optional<Button> button = ButtonOf(event);
        if (IsKeyPressOf(event, Qt::Key_Escape)) {
            Take(Qt::Key_Escape);
            work.Cancel();
            return true;
        }
        if (IsRelease(event.type()) && button) {
            if (auto press = work.heldDown.find(*button); press != work.heldDown.end()) {
                QObject* pressedFor = press->second;
                work.heldDown.erase(press);
                if (pressedFor) Hold(pressedFor, event, work.window);
                return true;
            }
        }
        if (atDialog) {
            if (atShownDialog) {
                // The dialog takes what it is for: the pointer on Cancel, Space on it, its Escape.
                if (IsKeyPressOf(event, Qt::Key_Space)) Take(Qt::Key_Space);
                if (event.type() == QEvent::Shortcut) {
                    const QKeySequence keys = static_cast<const QShortcutEvent&>(event).key();
                    if (!keys.isEmpty()) Take(keys[0].key());
                }
                if (kind != Input::Typed || event.type() == QEvent::Shortcut ||
                    IsKeyPressOf(event, Qt::Key_Space)) {
                    return false;
                }
            } else if (!key) {
                return true;
            }
            // Typed while the dialog was in front, or after a cancel took it down while Qt still
            // takes it for the window in front: typed for the window.
            HoldPress(work, event, button, work.window.windowHandle());
            return true;
        }
        // A box that comes up meanwhile must be answered, or the work would wait on it for good.
        if (const QWidget* modal = QApplication::activeModalWidget();
            modal && modal != &work.window && IsWithin(target, modal)) {
            return false;
        }
        if (kind == Input::Move) return true;
        // Once the dialog shows, the window takes no clicks, as under any modal dialog.
        if (dialogShows && kind != Input::Typed) return true;
        HoldPress(work, event, button, target);
        return true;
    }

    void HoldPress(Work& work, const QEvent& event, const std::optional<Button>& button,
                   QObject* target) {
        if (IsPress(event.type()) && button) work.heldDown[*button] = target;
        Hold(target, event, work.window);
    }

    void Hold(QObject* target, const QEvent& event, QWidget& window) {
        held_.push_back({target, Remake(event), &window});
    }

    // Once no work runs, while input still waits: input that comes now for the same window is
    // held back behind it, so that nothing overtakes what was typed before.
    bool HoldBehindWaitingInput(QObject* target, const QEvent& event) {
        if (delivering_ || held_.empty()) return false;
        if (event.type() == QEvent::WindowUnblocked || event.type() == QEvent::WindowActivate) {
            ScheduleDelivery();
        }
        const Input kind = KindOf(event.type());
        if (kind == Input::None || kind == Input::Move || kind == Input::Drag) return false;
        const auto waiting = std::find_if(held_.begin(), held_.end(), [&](const Held& held) {
            return IsWithin(target, held.window);
        });
        if (waiting == held_.end()) return false;
        Hold(target, event, *waiting->window);
        // The user is at the window: whatever the queue waited for may be over.
        ScheduleDelivery();
        return true;
    }

    // Posted: it runs once the handler that ran the work has ended.
    void ScheduleDelivery() {
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
    }

    // Delivers what waits, oldest first, each event handled to its end before the next: one may
    // run a handler that opens a dialog or starts long work. A modal box in front, which the
    // window's input cannot reach, holds the rest back until it closes. The window was in front
    // when the user typed, and is again before it takes what was typed: its shortcuts work only
    // while it is active, and the dialog that had the focus has gone.
    void Deliver() {
        if (delivering_ || !works_.empty() || keptWaiting_ > 0) return;
        delivering_ = true;
        while (!held_.empty() && works_.empty() && !QGuiApplication::modalWindow()) {
            if (QWidget* window = held_.front().window; window && !window->isActiveWindow()) {
                window->activateWindow();  // its activation delivers the rest
                break;
            }
            const Held next = std::move(held_.front());
            held_.pop_front();
            if (next.target && next.window) {
                const std::unique_ptr<QEvent> event = next.remade();
                delivered_ = event.get();
                QCoreApplication::sendEvent(next.target, event.get());
                delivered_ = nullptr;
            }
        }
        delivering_ = false;
        StopWatchingWhenIdle();
    }

    // No work runs, no input waits, no key that work took is held down: nothing to watch.
    void StopWatchingWhenIdle() {
        if (works_.empty() && held_.empty() && taken_.empty() && !delivering_) {
            qApp->removeEventFilter(this);
        }
    }

    std::vector<Work*> works_;  // the work that runs, innermost last
    std::deque<Held> held_;
    std::map<int, TakenKey> taken_;  // by key
    bool delivering_ = false;
    // The event being delivered from the queue, on its way through its window to its widget.
    const QEvent* delivered_ = nullptr;
    int keptWaiting_ = 0;  // what must come first has not all run yet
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

bool InputHeldBack() {
    return TypeAhead::Instance().Waits();
}

std::shared_ptr<void> KeepHeldBackInputWaiting() {
    return TypeAhead::Instance().KeepWaiting();
}

void RunLongWork(QWidget& window, const QString& what, Progress& progress,
                 const std::function<void()>& work) {
    // The work starts first: the busy cursor takes the window's thread over a millisecond, which
    // the work need not wait for. No event is handled before the loop below runs, so what the
    // user does meanwhile meets the rules for input during long work all the same.
    QEventLoop waiting;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Should what follows fail, the work is stopped before what it uses goes.
    const auto workerJoined = qScopeGuard([&] {
        if (!worker.joinable()) return;
        progress.Cancellation().Cancel();
        worker.join();
    });
    BusyCursor busy;
    Work input(window, progress);
    TypeAhead& typeAhead = TypeAhead::Instance();
    typeAhead.Begin(input);
    const auto inputGoesOn = qScopeGuard([&] { typeAhead.End(input); });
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
            // Modal in effect, since no input reaches any other window; but not modal to Qt,
            // which would then drop a close of the main window instead of letting it cancel.
            dialog->setWindowModality(Qt::NonModal);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &waiting,
                             [&progress] { progress.Cancellation().Cancel(); });
            input.dialog = dialog.get();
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

    waiting.exec();
    worker.join();

    progressTimer.stop();
    dialog.reset();
    if (input.closeRequested) {
        QMetaObject::invokeMethod(
            &window,
            [target = QPointer<QWidget>(&window)] {
                if (target) target->close();
            },
            Qt::QueuedConnection);
    }
    if (failure) std::rethrow_exception(failure);
}
