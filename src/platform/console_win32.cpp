#include "console.hpp"

#include <io.h>
#include <windows.h>

namespace velkran::console {

bool stdout_is_terminal() { return ::_isatty(_fileno(stdout)) != 0; }

bool stderr_is_terminal() { return ::_isatty(_fileno(stderr)) != 0; }

void enable_escape_processing() {
  for (DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(id);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
      ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace velkran::console
