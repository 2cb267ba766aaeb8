/*
 * Turns a caught failure into user-readable text by rethrowing it and matching its type.
 */
#include "ErrorReportCommon.h"

#include <new>
#include <stdexcept>

#include "Exceptions.h"

std::string WithFullStop(std::string message) {
    // Where char is signed, bytes from 0x80 up would compare as negative without the cast.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

std::string MessageOf(const std::exception_ptr& failure) {
    try {
        // Needs a non-null pointer.
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        // Must precede std::exception, its base, which would catch it first.
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}
