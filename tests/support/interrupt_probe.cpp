// A Windows program the process tests start in a console of its own, to see
// what the process layer does with that console: whether its children share
// it, and what Ctrl-C on it does to them and to the program.
// Usage: velkran_interrupt_probe SCENARIO DIR
//   console   runs the test child's `console` step; DIR/report gets "shared"
//             (the child is attached to our console), "own hidden",
//             "own window" or "none"
//   running   Ctrl-C while a child runs
//   waiting   as running, but the Ctrl-C comes from outside (a key pressed
//             in the terminal) once DIR/ready exists
//   idle      Ctrl-C with no child running
//   pending   Ctrl-C while one child runs, then a second child is asked to
//             start (it must not)
// After interrupts are forwarded, Ctrl-C must end the probe with status 130
// once its children have ended; what happened instead goes to DIR/report and
// the probe exits 1 (2 when the console event could not be raised).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velkran;
using namespace std::chrono_literals;

fs::path g_dir;

int report(const std::string& text, int status = 1) {
  std::ofstream(g_dir / "report") << text;
  return status;
}

fs::path program_directory() {
  std::wstring name(32768, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return fs::path(name).parent_path();
}

process::Command child(std::vector<std::string> steps) {
  return {platform::from_path(program_directory() / "velkran_test_child.exe"), std::move(steps), {},
          process::Stream::Null, process::Stream::Capture, process::Stream::Capture};
}

std::string in_dir(const char* name) { return platform::from_path(g_dir / name); }

bool wait_for(const fs::path& file) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Ctrl-C for every process attached to our console, as pressing it would.
[[noreturn]] void press_ctrl_c() {
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    ::ExitProcess(static_cast<UINT>(report("GenerateConsoleCtrlEvent failed: " + std::to_string(::GetLastError()), 2)));
  }
  std::this_thread::sleep_for(20s);
  ::ExitProcess(static_cast<UINT>(report("still running 20 s after Ctrl-C")));
}

int console_scenario() {
  auto found = process::run(child({"console"}));
  if (!found) return report("the child did not start: " + found.error().message);
  std::istringstream words(found->out);
  std::string kind;
  words >> kind;
  if (kind == "none") return report("none", 0);
  std::string verdict = "own " + kind;
  for (DWORD id = 0; words >> id;) {
    if (id == ::GetCurrentProcessId()) verdict = "shared";
  }
  return report(verdict, 0);
}

int running_scenario(bool press) {
  if (press) {
    std::thread presser([] {
      if (!wait_for(g_dir / "ready")) ::ExitProcess(static_cast<UINT>(report("the child never got ready")));
      press_ctrl_c();
    });
    presser.detach();
  }
  auto ran = process::run(child({"on-ctrl-c=" + in_dir("child"), "touch=" + in_dir("ready"), "sleep=20000"}));
  return report(ran ? "run returned, child status " + std::to_string(ran->exit_code) : "run failed");
}

int pending_scenario() {
  std::thread first([] {
    auto ran = process::run(child({"on-ctrl-c=" + in_dir("first"), "touch=" + in_dir("ready"), "sleep=20000"}));
    ::ExitProcess(static_cast<UINT>(report(ran ? "the first run returned" : "the first child did not start")));
  });
  first.detach();
  if (!wait_for(g_dir / "ready")) return report("the first child never got ready");
  std::thread presser(press_ctrl_c);
  presser.detach();
  // The first child has the event; our own handler runs on a thread of its
  // own at about the same time, so give it a moment before asking again.
  if (!wait_for(g_dir / "first")) return report("the first child never got Ctrl-C");
  std::this_thread::sleep_for(200ms);
  auto second = process::run(child({"touch=" + in_dir("second")}));
  return report(second ? "the second run returned" : "the second child did not start");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 64;
  std::wstring scenario = argv[1];
  g_dir = argv[2];
  if (scenario == L"console") return console_scenario();
  process::forward_interrupts();
  if (scenario == L"running") return running_scenario(true);
  if (scenario == L"waiting") return running_scenario(false);
  if (scenario == L"idle") press_ctrl_c();
  if (scenario == L"pending") return pending_scenario();
  return 64;
}
