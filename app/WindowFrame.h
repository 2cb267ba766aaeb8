#pragma once

#include <QMargins>
#include <QPoint>
#include <QString>

class QWidget;

// The frame a window manager puts around a top-level window, as the window system tells it.

// What the frame adds on each side of the window's client area, as the window system tells it
// now; none before it has told a finished frame. Asked of the window each time: Qt's
// QWidget::frameGeometry() keeps a frame it learnt once, even one learnt while the window
// manager was still building it, and QWidget::move() places the window by that frame.
QMargins WindowFrame(const QWidget& window);

// A frame as the window system reports it, or none when it cannot be a finished one. A window
// manager builds the frame around the window, but the frame may be seen before it is sized: a
// frame of 1 by 1 pixel gives margins that take the window's whole size away.
QMargins FinishedFrame(QMargins reported);

// Moves the window, keeping its size, so that its outer rectangle with `frame` around it has its
// top left corner at `outerTopLeft`. The client area is placed, which the window manager keeps
// where it is when it frames the window.
void MoveFrameTo(QWidget& window, QPoint outerTopLeft, QMargins frame);

// The title that a title bar shows for a window titled `title`: Qt hands the window system the
// program's name after it, behind a dash, unless the title is that name already.
QString ShownTitle(const QString& title, const QString& programName);

// Makes `window`, a dialog or a message box, wide enough from its next showing on that its title
// bar shows its whole title (ShownTitle), in the bold type that title bars mostly use, beside a
// window icon and three buttons. A window manager cuts a title that does not fit in the middle,
// and Qt sizes its boxes for the title alone, in a type of its own. A message box lays itself out
// anew when its icon or texts change: called after those.
void KeepWholeTitle(QWidget& window);
