#pragma once
// The ways of running git in a directory. None keeps state; all are safe
// to call from several threads at once.

#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"
#include "platform/process.hpp"

namespace velkran::git {

using Args = std::vector<std::string>;

// Captures git's standard output, decoded as UTF-8 with invalid bytes replaced
// and trimmed of surrounding white space; fails only when git cannot start.
Result<std::string> git_output(const std::filesystem::path& dir, const Args& args);

// Like git_output but removes only the final line end, so leading white space
// of the first line survives (porcelain formats depend on it).
Result<std::string> git_output_untrimmed(const std::filesystem::path& dir, const Args& args);

// Runs git; a non-zero exit is the error "git {} failed in {} (exit code: {})".
// When verbose the command is echoed and git writes to the terminal as it
// runs; otherwise what git writes is held back, dropped when it succeeds and
// shown when it fails.
Result<> git_run(const std::filesystem::path& dir, const Args& args);

// Runs git as git_run does; yields whether it exited with status zero (what
// git wrote shown when it did not, or when verbose).
Result<bool> git_run_ok(const std::filesystem::path& dir, const Args& args);

// Runs a transfer (clone, fetch, pull, submodule update: commands that take
// --quiet and --progress) as git_run does, but when not verbose git is asked
// to be quiet, and keeps the terminal for its progress meter where standard
// error is one. The options go before the first "--" of `args`; messages name
// the command as `args` gives it.
Result<> git_run_transfer(const std::filesystem::path& dir, const Args& args);

// Runs git with its output discarded; true only when it started and exited 0.
bool git_succeeds(const std::filesystem::path& dir, const Args& args);

// Runs git with standard error captured and the given standard input and
// output; yields the exit status and the captured bytes whatever the status;
// fails only when git cannot start.
Result<process::Outcome> git_capture(const std::filesystem::path& dir, const Args& args,
                                     process::Stream in = process::Stream::Null,
                                     process::Stream out = process::Stream::Capture);

// Like git_capture with the null device as standard input, and `env` set in
// git's environment.
Result<process::Outcome> git_capture_env(const std::filesystem::path& dir, const Args& args,
                                         const std::vector<std::pair<std::string, std::string>>& env);

// The short name of a directory for echo lines: its last normal component, or
// the whole path when it has none.
std::string dir_label(const std::filesystem::path& dir);

// Prints the verbose echo line "  ▸ [label] git args" (URLs without user name
// and password).
void echo_command(const std::filesystem::path& dir, const Args& args);

// The error "Failed to run: git {} in {}" over the operating-system error.
Error start_error(const std::filesystem::path& dir, const Args& args, Error cause);

// The error "git {} failed in {} (exit code: {})".
Error exit_error(const std::filesystem::path& dir, const Args& args, int exit_code, int signal);

// Arguments joined by single spaces, unquoted, as messages show them.
std::string join_args(const Args& args);

}  // namespace velkran::git
