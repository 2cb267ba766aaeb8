#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Every failure of the program is an Exception carrying one message. The message is bytes in
// the user's character set (file names are embedded as the user chose them).
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// The silent failure: it ends the handling of an event and shows nothing.
class EAbort : public Exception {
  public:
    using Exception::Exception;
};

// Not a failure: something the user must hear of about work that was done (a file cut while it
// was read, work stopped by a change made elsewhere). Reported as failures are, as a warning.
class ENotice : public Exception {
  public:
    using Exception::Exception;
};

class EStreamError : public Exception {
  public:
    using Exception::Exception;
};

// A file could not be opened for reading.
class EFOpenError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};

// A file could not be created for writing.
class EFCreateError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};

class EOutOfResources : public Exception {
  public:
    using Exception::Exception;
};

class EStringListError : public Exception {
  public:
    using Exception::Exception;
};

// Fills the first %s or %d of a message template; the argument is inserted verbatim.
std::string FormatMessage(std::string_view messageTemplate, std::string_view argument);
std::string FormatMessage(std::string_view messageTemplate, int64_t argument);
