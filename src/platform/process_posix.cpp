#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>

#include <algorithm>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "console.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace velkran::process {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() { close_both(); }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void close_both() {
    close_read();
    close_write();
  }
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

using Clock = std::chrono::steady_clock;

// Reads both pipes to their end without letting either fill up; with a
// deadline, gives up at it and returns false.
bool drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text,
           std::optional<Clock::time_point> deadline = std::nullopt) {
  std::array<char, 65536> buffer;
  while (out.read >= 0 || err.read >= 0) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out.read >= 0) fds[count++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[count++] = {err.read, POLLIN, 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    int ready = ::poll(fds.data(), count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_out = fds[i].fd == out.read;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (is_out ? out : err).close_read();
        continue;
      }
      (is_out ? out_text : err_text).append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  return true;
}

// Waits for `pid` to end until `deadline`; true once it has been reaped.
bool reap_by(pid_t pid, Clock::time_point deadline, int& status) {
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return done == pid;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Children being started or running, for the interrupt handler: 0 = free
// slot, -1 = a child about to start, else its process id. Plain atomics, so
// the handler may read them.
constexpr std::size_t kSlots = 64;
std::array<std::atomic<pid_t>, kSlots> g_children{};
std::atomic<bool> g_forwarding{false};
std::atomic<int> g_signal{0};

[[noreturn]] void exit_for(int signal) {
  console::flush();
  std::_Exit(128 + signal);
}

void on_signal(int signal) {
  g_signal.store(signal);
  bool any = false;
  for (auto& slot : g_children) {
    pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, signal);
    if (pid != 0) any = true;
  }
  if (!any) _exit(128 + signal);
}

// Holds a slot in g_children for one child while interrupts are forwarded.
class ChildSlot {
 public:
  ChildSlot() {
    if (!g_forwarding) return;
    // An interrupt already arrived: start nothing more, and leave once the
    // other children have ended.
    if (g_signal != 0) wait_for_others_then_exit();
    for (auto& slot : g_children) {
      pid_t free = 0;
      if (slot.compare_exchange_strong(free, -1)) {
        slot_ = &slot;
        return;
      }
    }
  }
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;
  ~ChildSlot() { release(); }

  // The child has started as `pid`; an interrupt that came while it was
  // starting is passed on now.
  void started(pid_t pid) {
    if (slot_ == nullptr) return;
    slot_->store(pid);
    if (int signal = g_signal.load(); signal != 0) ::kill(pid, signal);
  }

  // The child has ended (or never started): leaves when an interrupt came.
  void release() {
    if (slot_ == nullptr) return;
    slot_->store(0);
    slot_ = nullptr;
    if (g_signal != 0) wait_for_others_then_exit();
  }

 private:
  [[noreturn]] static void wait_for_others_then_exit() {
    while (true) {
      bool any = false;
      for (auto& slot : g_children) any = any || slot.load() != 0;
      if (!any) exit_for(g_signal.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::atomic<pid_t>* slot_ = nullptr;
};

}  // namespace

void forward_interrupts() {
  g_forwarding = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  auto runnable = [](const std::string& file) {
    std::error_code ec;
    return ::access(file.c_str(), X_OK) == 0 && !std::filesystem::is_directory(file, ec);
  };
  if (name.find('/') != std::string::npos) {
    if (!runnable(name)) return std::nullopt;
    return name;
  }
  const char* path = std::getenv("PATH");
  std::string_view list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!list.empty()) {
    std::string_view dir = list.substr(0, list.find(':'));
    list.remove_prefix(std::min(list.size(), dir.size() + 1));
    // An empty or relative entry would search the current directory.
    if (!dir.starts_with('/')) continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (runnable(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

// The environment a child gets: ours, with the command's variables in place
// of ours; `storage` holds the entries it adds. Ours alone when it sets none.
std::vector<char*> child_environment(const Command& command, std::vector<std::string>& storage) {
  std::vector<char*> envp;
  if (command.env.empty()) {
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    return envp;
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::ranges::any_of(command.env, [&](const auto& set) { return set.first == name; });
    if (!replaced) envp.push_back(*entry);
  }
  for (const auto& [name, value] : command.env) storage.push_back(name + "=" + value);
  for (std::string& entry : storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return envp;
}

// Reads what the child at `pid` writes until it ends and reaps it; past
// `timeout` (when set) it is asked to stop, then killed. Gives its wait status.
Result<int> collect(pid_t pid, Pipe& out_pipe, Pipe& err_pipe, std::chrono::milliseconds timeout, Outcome& outcome) {
  int status = 0;
  bool reaped = false;
  std::optional<Clock::time_point> deadline;
  if (timeout.count() > 0) deadline = Clock::now() + timeout;
  bool in_time = drain(out_pipe, err_pipe, outcome.out, outcome.err, deadline);
  if (in_time && deadline) in_time = reaped = reap_by(pid, *deadline, status);
  if (!in_time) {
    outcome.timed_out = true;
    ::kill(pid, SIGTERM);
    auto grace = Clock::now() + std::chrono::seconds(1);
    drain(out_pipe, err_pipe, outcome.out, outcome.err, grace);
    reaped = reap_by(pid, grace, status);
    if (!reaped) ::kill(pid, SIGKILL);
    // Whatever it left running may hold the pipes open: stop reading.
    out_pipe.close_read();
    err_pipe.close_read();
  }
  while (!reaped && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return platform::os_error(errno);
  }
  return status;
}

}  // namespace

Result<Outcome> run(const Command& command) {
  if (command.out == Stream::Inherit || command.err == Stream::Inherit) console::flush();
  auto program = find_program(command.program);
  if (!program) return platform::os_error(ENOENT);

  Pipe out_pipe, err_pipe;
  if (command.out == Stream::Capture && ::pipe2(&out_pipe.read, O_CLOEXEC) != 0) {
    return platform::os_error(errno);
  }
  if (command.err == Stream::Capture && ::pipe2(&err_pipe.read, O_CLOEXEC) != 0) {
    return platform::os_error(errno);
  }

  FileActions actions;
  if (!actions.ok()) return platform::os_error(ENOMEM);
  auto* fa = actions.get();
  if (command.in != Stream::Inherit) {
    ::posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  auto route = [&](Stream stream, Pipe& pipe, int target) {
    if (stream == Stream::Capture) {
      ::posix_spawn_file_actions_adddup2(fa, pipe.write, target);
    } else if (stream == Stream::Null) {
      ::posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0);
    }
  };
  route(command.out, out_pipe, STDOUT_FILENO);
  route(command.err, err_pipe, STDERR_FILENO);
  if (!command.cwd.empty()) {
    ::posix_spawn_file_actions_addchdir_np(fa, command.cwd.c_str());
  }

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> own_env;
  std::vector<char*> envp = child_environment(command, own_env);

  ChildSlot slot;
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program->c_str(), fa, nullptr, argv.data(), envp.data());
  out_pipe.close_write();
  err_pipe.close_write();
  if (rc != 0) {
    slot.release();
    return platform::os_error(rc);
  }
  slot.started(pid);

  Outcome outcome;
  auto waited = collect(pid, out_pipe, err_pipe, command.timeout, outcome);
  if (!waited) return std::unexpected(std::move(waited.error()));
  const int status = *waited;
  slot.release();
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace velkran::process
