#include "git/runner.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "console.hpp"
#include "git/url.hpp"
#include "log.hpp"
#include "parallel/transcribed.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

std::string join_args(const Args& args) { return text::join(args, " "); }

Error start_error(const fs::path& dir, const Args& args, Error cause) {
  return std::move(cause).wrap(
      fmt::format("Failed to run: git {} in {}", join_args(args), platform::from_path(dir)));
}

Error exit_error(const fs::path& dir, const Args& args, int exit_code, int signal) {
  std::string code = signal != 0 ? fmt::format("signal {}", signal) : std::to_string(exit_code);
  return make_error("git {} failed in {} (exit code: {})", join_args(args), platform::from_path(dir), code);
}

std::string dir_label(const fs::path& dir) {
  std::string last;
  for (const auto& component : dir.relative_path()) {
    std::string piece = platform::from_path(component);
    if (piece.empty() || piece == ".") continue;
    last = std::move(piece);
  }
  if (last.empty() || last == "..") return platform::from_path(dir);
  return last;
}

void echo_command(const fs::path& dir, const Args& args) {
  // A URL argument may carry a password: the echo shows it without.
  Args shown;
  for (const std::string& arg : args) shown.push_back(display_url(arg));
  console::print("  {} [{}] git {}\n", console::paint("▸", console::dim), text::visible(dir_label(dir)),
                 text::visible(join_args(shown)));
}

namespace {

// Every git process starts here; with VELKRAN_LOG=debug each one leaves a
// trace line: directory, arguments, exit status and duration. While this
// thread's console output is captured, what git would write to the terminal
// is captured into the same transcript.
Result<process::Outcome> start(const fs::path& dir, const Args& args, process::Stream in,
                               process::Stream out, process::Stream err,
                               const std::vector<std::pair<std::string, std::string>>& env = {},
                               const Args* named = nullptr) {
  process::Command command{"git", args, dir, in, out, err, env};
  const auto began = std::chrono::steady_clock::now();
  auto outcome = parallel::run_transcribed(std::move(command));
  if (log::enabled(log::Level::Debug)) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::string status = !outcome                ? "not started: " + outcome.error().message
                         : outcome->signal != 0 ? fmt::format("signal {}", outcome->signal)
                                                : fmt::format("exit {}", outcome->exit_code);
    // A URL argument may carry a password: the trace shows it without.
    Args shown;
    for (const std::string& arg : args) shown.push_back(display_url(arg));
    log::debug("git {} [in {}] {} in {} ms", join_args(shown), dir.string(), status, elapsed.count());
  }
  if (!outcome) return std::unexpected(start_error(dir, named ? *named : args, std::move(outcome.error())));
  return outcome;
}

// git's own words as they may reach the terminal: control characters other
// than line ends and tabs escaped.
std::string shown_output(std::string_view bytes) {
  const std::string decoded = text::from_utf8_lossy(bytes);
  const std::string_view whole = decoded;
  std::string shown;
  for (std::size_t start = 0;;) {
    const std::size_t tab = whole.find('\t', start);
    shown += text::visible_lines(whole.substr(start, tab == whole.npos ? whole.npos : tab - start));
    if (tab == whole.npos) return shown;
    shown += '\t';
    start = tab + 1;
  }
}

// Runs git for git_run, git_run_ok and git_run_transfer: when verbose echoed
// and on the terminal; otherwise with what it writes held back and shown
// only when it fails. A transfer is asked to be quiet, and to show its
// progress meter on standard error when that is the terminal (and not held
// for ordered output).
Result<process::Outcome> run_shown(const fs::path& dir, const Args& args, bool transfer) {
  using process::Stream;
  if (console::verbose()) {
    echo_command(dir, args);
    return start(dir, args, Stream::Inherit, Stream::Inherit, Stream::Inherit);
  }
  Args run = args;
  Stream err = Stream::Capture;
  if (transfer) {
    Args options;
    if (std::ranges::find(args, "--quiet") == args.end()) options.push_back("--quiet");
    if (console::stderr_is_terminal() && console::capturing() == nullptr) {
      options.push_back("--progress");
      err = Stream::Inherit;
    }
    run.insert(std::ranges::find(run, "--"), options.begin(), options.end());
  }
  auto outcome = start(dir, run, Stream::Inherit, Stream::Capture, err, {}, &args);
  if (outcome && !outcome->success()) {
    if (!outcome->out.empty()) console::out(shown_output(outcome->out));
    if (!outcome->err.empty()) console::err(shown_output(outcome->err));
  }
  return outcome;
}

}  // namespace

Result<std::string> git_output_untrimmed(const fs::path& dir, const Args& args) {
  TRY_ASSIGN(auto outcome, start(dir, args, process::Stream::Null, process::Stream::Capture,
                       process::Stream::Capture));
  std::string decoded = text::from_utf8_lossy(outcome.out);
  if (decoded.ends_with('\n')) decoded.pop_back();
  if (decoded.ends_with('\r')) decoded.pop_back();
  return decoded;
}

Result<std::string> git_output(const fs::path& dir, const Args& args) {
  TRY_ASSIGN(auto outcome, start(dir, args, process::Stream::Null, process::Stream::Capture,
                       process::Stream::Capture));
  return std::string(text::trim(text::from_utf8_lossy(outcome.out)));
}

Result<bool> git_run_ok(const fs::path& dir, const Args& args) {
  TRY_ASSIGN(auto outcome, run_shown(dir, args, false));
  return outcome.success();
}

namespace {

// run_shown, with a non-zero exit as the error "git {} failed in {}".
Result<> run_shown_checked(const fs::path& dir, const Args& args, bool transfer) {
  TRY_ASSIGN(auto outcome, run_shown(dir, args, transfer));
  if (!outcome.success()) return std::unexpected(exit_error(dir, args, outcome.exit_code, outcome.signal));
  return {};
}

}  // namespace

Result<> git_run(const fs::path& dir, const Args& args) {
  return run_shown_checked(dir, args, false);
}

Result<> git_run_transfer(const fs::path& dir, const Args& args) {
  return run_shown_checked(dir, args, true);
}

bool git_succeeds(const fs::path& dir, const Args& args) {
  auto outcome = start(dir, args, process::Stream::Inherit, process::Stream::Null, process::Stream::Null);
  return outcome && outcome->success();
}

Result<process::Outcome> git_capture_env(const fs::path& dir, const Args& args,
                                         const std::vector<std::pair<std::string, std::string>>& env) {
  return start(dir, args, process::Stream::Null, process::Stream::Capture, process::Stream::Capture, env);
}

Result<process::Outcome> git_capture(const fs::path& dir, const Args& args, process::Stream in,
                                     process::Stream out) {
  return start(dir, args, in, out, process::Stream::Capture);
}

}  // namespace velkran::git
