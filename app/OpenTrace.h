#pragma once

class QWidget;

// An opt-in trace of the moments an open passes through, from the key that confirms the file
// dialog until the view has painted the lines, for the bench that times the window as a user
// meets it. It is on only when the environment names a file in REGEX_FILTER_TRACE; each moment is
// then appended there as one line, "<seconds on the monotonic clock> <what>", the clock that
// another process reads as CLOCK_MONOTONIC. Off, each call is one test of a flag.
namespace opentrace {

// Whether the trace is on; decided once, at the first call.
bool On();

// Notes a moment. Any thread may call it.
void Mark(const char* what);

// Once the trace is on: notes every press of Return or Enter that the program receives, as
// "key Return", whatever window it goes to.
void WatchKeys();

// Notes the next paint of `widget` that follows this call: "<what> paint" as it begins,
// "<what> painted" once the widget has painted, and "<what> flushed" once the event loop has
// moved on after it (the window's bytes are sent to the display by then).
void MarkNextPaint(QWidget& widget, const char* what);

}  // namespace opentrace
