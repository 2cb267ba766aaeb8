#include "EnterKeyTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

bool IsEnterKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

EnterKeyTracker::EnterKeyTracker() {
    QCoreApplication::instance()->installEventFilter(this);
    // X hands a release to the window that has the focus at that moment: when the press closed
    // its window, the release can fall between the windows and never reach the program. So a
    // press taken by a window that has since lost the focus tells nothing about the key any more;
    // in the next window a repeat is known by its mark or by its time.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { down_ = false; });
}

bool EnterKeyTracker::eventFilter(QObject* watched, QEvent* event) {
    Watch(watched, *event);
    return false;
}

void EnterKeyTracker::Watch(QObject* watched, const QEvent& event) {
    // A key event passes through its window first, then reaches the focused widget and, unless
    // that takes it, the widget's parents: the focused widget's copy decides, and the copies
    // after it find the key already down.
    const bool key = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
    if (!key || !watched->isWidgetType()) return;
    const auto& enter = static_cast<const QKeyEvent&>(event);
    if (!IsEnterKey(enter)) return;
    if (event.type() == QEvent::KeyPress) {
        const bool pairedWithRelease = enter.timestamp() != 0 && enter.timestamp() == releasedAt_;
        pressStartsHold_ = !down_ && !enter.isAutoRepeat() && !pairedWithRelease;
        down_ = true;
    } else if (!enter.isAutoRepeat()) {
        down_ = false;
        releasedAt_ = enter.timestamp();
    }
}
