#pragma once
// The program's one way of starting a child process: an argument vector
// (never a shell), a working directory, and for each standard stream whether
// it is inherited, captured or sent to the null device.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace velkran::process {

enum class Stream { Inherit, Capture, Null };

struct Command {
  std::string program;                 // looked up on the search path
  std::vector<std::string> args;       // arguments after the program name
  std::filesystem::path cwd;           // working directory; empty = ours
  Stream in = Stream::Null;            // Capture is treated as Null
  Stream out = Stream::Capture;
  Stream err = Stream::Capture;
  // Variables set in the child's environment (our own otherwise), by name.
  std::vector<std::pair<std::string, std::string>> env = {};
  // How long the child may run (zero: no limit). When it is up the child is
  // ended (on POSIX asked to with SIGTERM, and killed a second later); what
  // it wrote until then is kept.
  std::chrono::milliseconds timeout{0};
};

struct Outcome {
  int exit_code = -1;      // the child's exit status; -1 when it ended without one
  int signal = 0;          // the terminating signal, 0 when it exited normally
  std::string out;         // captured standard output (raw bytes)
  std::string err;         // captured standard error (raw bytes)
  bool timed_out = false;  // ended because the command's timeout was up

  // Whether the child exited normally with status zero.
  bool success() const { return signal == 0 && exit_code == 0; }
};

// The file the program `name` starts: a name with a directory part as it
// stands, else the first match in the search path's absolute directories (on
// Windows with each extension of PATHEXT when `name` has none). Relative
// entries and the current directory are never searched, so a git inside a
// repository never runs in place of the real one.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts the command, waits for it and returns its outcome; fails only when
// the child cannot be started (the operating system's message). Safe to call
// from several threads at once.
Result<Outcome> run(const Command& command);

// Makes an interrupt reach the running children: SIGINT and SIGTERM sent to
// this program are passed on to them (on Windows, Ctrl-C reaches the children
// through the shared console), and once they have ended the program exits
// with 130 (SIGINT, Ctrl-C) or 143 (SIGTERM); with no child running it exits
// at once. Call once at start-up.
void forward_interrupts();

}  // namespace velkran::process
