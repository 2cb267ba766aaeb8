#pragma once

#include <QObject>

class QEvent;
class QKeyEvent;

// Whether a key event is of Enter, on the main keyboard or the keypad.
bool IsEnterKey(const QKeyEvent& key);

// Follows the Enter key through the windows of the program, so that the press that starts a
// hold can be told from the presses that repeat it. The platform does not always mark those as
// repeats: X sends a held key as pairs of a release and a press of one time, and Qt marks a pair
// only when both have arrived together.
class EnterKeyTracker : public QObject {
  public:
    // Watches the key events of the whole application for as long as it lives.
    EnterKeyTracker();

    // Whether the press of Enter now being delivered to the focused widget came while Enter was
    // up: not marked as a repeat, not of the time of the release just before it, and, in the
    // window that has the focus, no press seen since the last release. Key events that the
    // program makes itself carry no time (0), and are never taken for such a pair.
    bool PressStartsHold() const { return pressStartsHold_; }

  protected:
    // Takes note of each key event on its way to its widget. Input held back during long work
    // comes here once it is delivered, in the order typed.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Watch(QObject* watched, const QEvent& event);

    bool down_ = false;             // a press seen, and no release since
    quint64 releasedAt_ = 0;        // the time of the last release
    bool pressStartsHold_ = false;  // for the press being delivered
};
