#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// The one place where failures reach the user: every failure that leaves an event handler is
// shown in a modal error box, and the program goes on waiting for the next user action. A notice
// (ENotice), which tells of no failure, comes the same way, with the warning icon.

// What one box of the report shows.
struct ErrorBox {
    QString caption;
    std::string text;  // bytes in the user's character set
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Puts up an error box and returns once the user has dismissed it. The program's own presenter
// shows a real modal box; tests put theirs in its place to see what would be shown.
extern std::function<void(const ErrorBox&)> ErrorBoxPresenter;

// The real box the program's own presenter shows for `box`, built but not shown: modal over the
// whole program, over the window that is active, the message as plain text, wide enough for its
// whole title. Screen readers take it as an alert that holds the message.
std::unique_ptr<QMessageBox> MakeModalErrorBox(const ErrorBox& box);

// The text a message is shown with: a full stop follows when the last byte, taken unsigned,
// is above '.' (letters, digits, ':', '?', every byte from 0x80 up), and not after '.' itself
// or anything below it ('!', ')', ',', a blank, control bytes). An empty message stays empty.
std::string WithFullStop(std::string message);

// Shows any failure in an error box captioned with the application's title: an Exception
// with its message, std::bad_alloc as "Out of memory", another std::exception with its
// what(), anything else with a plain text of its own; an ENotice with the warning icon instead
// of the error icon. Used directly by the entry point.
void ShowException(std::exception_ptr failure) noexcept;

// The report of a failure that left an event handler: an EAbort ends the event silently,
// everything else is shown.
void HandleException(std::exception_ptr failure) noexcept;

// Runs an event handler so that no failure leaves it: Qt's own code must never see an
// exception, and no failure may end the program.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
