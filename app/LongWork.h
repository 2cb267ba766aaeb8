#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "Progress.h"

class QWidget;

// Runs `work` on a worker thread (free to use every core) while the window's thread waits in a
// local event loop: the windows still repaint, but no handler can run in the middle of another.
// For the first 400 ms only a busy cursor shows; then a progress dialog over `window`, modal in
// effect, names the work (`what`), shows how far `progress` has come and offers Cancel.
//
// The work itself takes only Escape (from the first moment) and the dialog's Cancel button (a
// click, or Space), with the repeats of those keys while they are held. What the user types
// meanwhile, in the window or while the dialog is in front, is held back and delivered in the
// order typed to the window once the handler that ran the work has ended (and what it left to
// run, see KeepHeldBackInputWaiting), before any input that comes after it; so are clicks in the
// window before the dialog shows, and after a cancel has taken it down. While the dialog shows, a
// click in the window does nothing, as under any modal dialog; a drag is refused throughout.
// Closing `window` meanwhile cancels the work and closes the window once the caller's handler has
// ended, without the input held back for it. A failure of the work is raised here, on the
// window's thread, once the worker has ended.
void RunLongWork(QWidget& window, const QString& what, Progress& progress,
                 const std::function<void()>& work);

// Whether input held back during long work still waits to be delivered.
bool InputHeldBack();

// While the token lives, input held back during long work goes on waiting. A handler takes one
// for what it leaves to run once it has ended and the user must meet before what was typed ahead
// goes on: a notice, the letting go of a file that stopped the work.
std::shared_ptr<void> KeepHeldBackInputWaiting();
