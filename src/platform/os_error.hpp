#pragma once
// The operating system's own words for a failed call, as UTF-8 text and as
// this program's error value.

#include <string>

#include "error.hpp"

namespace velkran::platform {

// The system's message for `code`: an errno value on POSIX, a GetLastError()
// value on Windows (decoded to UTF-8 whatever the console's code page).
std::string os_error_text(unsigned long code);

// The error whose message is os_error_text(code).
std::unexpected<Error> os_error(unsigned long code);

}  // namespace velkran::platform
