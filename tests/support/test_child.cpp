// The child program of the process tests. Each argument is one step, run in
// order:
//   out=TEXT / err=TEXT   write TEXT to standard output / error
//   outn=N / errn=N       write N bytes to standard output / error
//   pwd                   write the working directory and a newline
//   sleep=MS              wait MS milliseconds
//   args                  write every later argument, each ended by a newline
//   touch=PATH            create the file PATH
//   env=NAME              write the value of the environment variable NAME
//                         and a newline, or "unset" and a newline
//   exit=N                exit with status N (else 0 at the end)
// and on Windows, where Ctrl-C comes through the console:
//   console               write "none" when there is no console, else
//                         "window" or "hidden" (whether it has a window) and
//                         the ids of the processes attached to it
//   on-ctrl-c=PATH        on Ctrl-C from now on: create PATH, take 500 ms to
//                         clean up, create PATH.ended and exit with status 3
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

std::filesystem::path to_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void touch(const std::filesystem::path& path) { std::ofstream{path}; }

#ifdef _WIN32
std::filesystem::path g_ctrl_c_marker;

BOOL WINAPI on_ctrl_c(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  touch(g_ctrl_c_marker);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::filesystem::path ended = g_ctrl_c_marker;
  touch(ended += ".ended");
  ::ExitProcess(3);
}

std::string console_report() {
  DWORD ids[64];
  DWORD count = ::GetConsoleProcessList(ids, 64);
  if (::GetConsoleCP() == 0 || count == 0) return "none\n";
  std::string report = ::GetConsoleWindow() != nullptr ? "window" : "hidden";
  for (DWORD i = 0; i < count && i < 64; ++i) {
    report += ' ';
    report += std::to_string(ids[i]);
  }
  return report + "\n";
}
#endif

// The UTF-8 value of the environment variable `name`, if set.
std::optional<std::string> variable(const std::string& name) {
#ifdef _WIN32
  const wchar_t* value = ::_wgetenv(std::filesystem::path(to_path(name)).c_str());
  if (value == nullptr) return std::nullopt;
  auto text = std::filesystem::path(value).u8string();
  return std::string(text.begin(), text.end());
#else
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int run(const std::vector<std::string>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    auto value = [&](std::string_view name) { return step.substr(name.size()); };
    if (step.starts_with("out=")) {
      write(stdout, value("out="));
    } else if (step.starts_with("err=")) {
      write(stderr, value("err="));
    } else if (step.starts_with("outn=")) {
      write(stdout, std::string(std::stoul(value("outn=")), 'o'));
    } else if (step.starts_with("errn=")) {
      write(stderr, std::string(std::stoul(value("errn=")), 'e'));
    } else if (step == "pwd") {
      auto text = std::filesystem::current_path().u8string();
      write(stdout, std::string(text.begin(), text.end()) + "\n");
    } else if (step.starts_with("sleep=")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(value("sleep="))));
    } else if (step == "args") {
      for (++i; i < steps.size(); ++i) write(stdout, steps[i] + "\n");
    } else if (step.starts_with("env=")) {
      write(stdout, variable(value("env=")).value_or("unset") + "\n");
    } else if (step.starts_with("touch=")) {
      touch(to_path(value("touch=")));
#ifdef _WIN32
    } else if (step == "console") {
      write(stdout, console_report());
    } else if (step.starts_with("on-ctrl-c=")) {
      g_ctrl_c_marker = to_path(value("on-ctrl-c="));
      ::SetConsoleCtrlHandler(on_ctrl_c, TRUE);
#endif
    } else if (step.starts_with("exit=")) {
      return std::stoi(value("exit="));
    } else {
      write(stderr, "unknown step: " + step + "\n");
      return 99;
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Binary streams: "\n" stays one byte.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    auto text = std::filesystem::path(argv[i]).u8string();
    steps.emplace_back(text.begin(), text.end());
  }
  return run(steps);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
