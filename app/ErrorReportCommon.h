#pragma once

#include <exception>
#include <string>
#include <utility>

// The one place where failures reach the user, as every platform has it: every failure that
// leaves an event handler is shown in a modal error box, and the program goes on waiting for the
// next user action. A notice (ENotice), which tells of no failure, comes the same way, with the
// warning icon. Each platform's ErrorReport.h adds the box itself.

// The text a message is shown with: a full stop follows when the last byte, taken unsigned,
// is above '.' (letters, digits, ':', '?', every byte from 0x80 up), and not after '.' itself
// or anything below it ('!', ')', ',', a blank, control bytes). An empty message stays empty.
std::string WithFullStop(std::string message);

// The message of any failure: an Exception's own, std::bad_alloc as "Out of memory", another
// std::exception's what(), anything else a plain text of its own.
std::string MessageOf(const std::exception_ptr& failure);

// Whether the failure is of class E, or of a class derived from it.
template <class E>
bool IsOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Shows any failure in an error box captioned with the application's title, with its message
// (MessageOf) and a full stop (WithFullStop); an ENotice with the warning icon instead of the
// error icon. Used directly by the entry point.
void ShowException(std::exception_ptr failure) noexcept;

// The report of a failure that left an event handler: a half-finished drag or click is ended,
// then an EAbort ends the event silently and everything else is shown.
void HandleException(std::exception_ptr failure) noexcept;

// Runs an event handler so that no failure leaves it: the toolkit's own code must never see an
// exception, and no failure may end the program.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
