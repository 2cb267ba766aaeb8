/*
 * Templates are filled by plain text search, and numbers become decimal text first.
 */
#include "Exceptions.h"

#include <algorithm>
#include <cstdint>

std::string FormatMessage(std::string_view messageTemplate, std::string_view argument) {
    std::string message(messageTemplate);
    // npos is the largest size_t, so min gives the earlier placeholder, or npos when there is
    // none.
    const size_t at = std::min(message.find("%s"), message.find("%d"));
    return at == std::string::npos ? message : message.replace(at, 2, argument);
}

std::string FormatMessage(std::string_view messageTemplate, int64_t argument) {
    return FormatMessage(messageTemplate, std::to_string(argument));
}
