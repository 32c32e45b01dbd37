#include "console.hpp"

#include <unistd.h>

namespace velkran::console {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void enable_escape_processing() {
  // POSIX terminals interpret escape sequences as they are.
}

void restore_console() {}

}  // namespace velkran::console
