/*
 * Works out the frame around a top-level window, places the window by its outer corner, and widens
 * dialogs to their titles. Margins read from the native window pass through FinishedFrame, so
 * callers get a plausible frame or none. KeepWholeTitle measures the text that ShownTitle
 * composes, not the bare window title.
 */
#include "WindowFrame.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QRect>
#include <QSpacerItem>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QMargins WindowFrame(const QWidget& window) {
    // Null until the widget has a native window; the frame then counts as none.
    const QWindow* handle = window.windowHandle();
    return handle ? FinishedFrame(handle->frameMargins()) : QMargins();
}

QMargins FinishedFrame(QMargins reported) {
    const bool smallerThanTheWindow =
        reported.left() < 0 || reported.top() < 0 || reported.right() < 0 || reported.bottom() < 0;
    return smallerThanTheWindow ? QMargins() : reported;
}

void MoveFrameTo(QWidget& window, QPoint outerTopLeft, QMargins frame) {
    window.setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), window.size()));
}

QString ShownTitle(const QString& title, const QString& programName) {
    if (title.isEmpty() || programName.isEmpty() || title == programName) return title;
    return title + QString::fromUtf8(" \u2014 ") + programName;
}

void KeepWholeTitle(QWidget& window) {
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // Four places, each two text heights wide: a height of 15 reserves 120 pixels.
    const int iconAndButtons = 4 * 2 * metrics.height();
    const QString title =
        ShownTitle(window.windowTitle(), QGuiApplication::applicationDisplayName());
    const int width = metrics.horizontalAdvance(title) + iconAndButtons;
    // A message box fixes its own size from its layout's smallest width whenever it lays itself
    // out, over any smallest width it was given: a spacer across its layout widens it.
    if (auto* grid = qobject_cast<QGridLayout*>(window.layout());
        grid && qobject_cast<QMessageBox*>(&window)) {
        // The layout adds its margins around the spacer, so they come off here to make the total
        // `width`.
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    window.setMinimumWidth(std::max(window.minimumWidth(), width));
}
