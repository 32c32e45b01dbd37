#include "console.hpp"

#include <io.h>
#include <atomic>
#include <cstdlib>
#include <windows.h>

namespace velkran::console {

bool stdout_is_terminal() { return ::_isatty(_fileno(stdout)) != 0; }

bool stderr_is_terminal() { return ::_isatty(_fileno(stderr)) != 0; }

namespace {

// The console's output code page before enable_escape_processing set UTF-8;
// 0 while nothing is to be put back.
std::atomic<UINT> g_original_output_cp{0};

}  // namespace

void enable_escape_processing() {
  for (DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(id);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
      ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  // The console outlives this program: its code page goes back at exit.
  UINT original = ::GetConsoleOutputCP();
  if (original == 0 || original == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  if (g_original_output_cp.exchange(original) == 0) std::atexit(restore_console);
}

void restore_console() {
  UINT original = g_original_output_cp.exchange(0);
  if (original != 0) ::SetConsoleOutputCP(original);
}

}  // namespace velkran::console
