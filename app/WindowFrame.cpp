/*
 * Margins are read from the native window, filtered, then used to offset the client area.
 */
#include "WindowFrame.h"

#include <QRect>
#include <QWidget>
#include <QWindow>

QMargins WindowFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    // The handle is null until the widget has a native window.
    return handle ? FinishedFrame(handle->frameMargins()) : QMargins();
}

QMargins FinishedFrame(QMargins reported) {
    const bool smallerThanTheWindow =
        reported.left() < 0 || reported.top() < 0 || reported.right() < 0 || reported.bottom() < 0;
    return smallerThanTheWindow ? QMargins() : reported;
}

void MoveFrameTo(QWidget& window, QPoint outerTopLeft, QMargins frame) {
    // Outer corner (100, 100) with margins left 4 and top 30 puts the client area at (104, 130).
    window.setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), window.size()));
}
