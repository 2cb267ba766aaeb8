#pragma once

#include <QString>
#include <functional>

#include "Progress.h"

class QEvent;
class QObject;
class QWidget;

// Runs `work` on a worker thread (free to use every core) while the window's thread waits in a
// local event loop: the windows still repaint, but no user input reaches them, so no handler
// can run in the middle of another. For the first 400 ms only a busy cursor shows, and input is
// held back, to be delivered in order after the work, as to a window that was busy; then a
// progress dialog over `window`, modal in effect, names the work (`what`), shows how far
// `progress` has come and offers Cancel, and input for the other windows is dropped. Escape
// cancels from the first moment. Closing `window` meanwhile cancels the work and closes the
// window once the caller's handler has ended. A failure of the work is raised here, on the
// window's thread, once the worker has ended.
// `watchDropped` sees each input event that is dropped, with its widget, for those who must
// know which keys are down.
using InputWatcher = std::function<void(QObject* widget, const QEvent& event)>;
void RunLongWork(QWidget& window, const QString& what, Progress& progress,
                 const std::function<void()>& work, const InputWatcher& watchDropped = {});
