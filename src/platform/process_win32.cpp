#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "console.hpp"
#include "platform/command_line.hpp"
#include "platform/path.hpp"
#include "platform/os_error.hpp"

namespace velkran::process {

namespace fs = std::filesystem;

namespace {

// Owns one handle; closes it once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::wstring widen(std::string_view text) { return platform::to_path(text).native(); }

std::wstring environment_variable(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

std::vector<std::wstring> split(const std::wstring& list) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_file(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The working directory to start a child in. Windows keeps a process's
// current directory in MAX_PATH characters, the final "\" and the null
// included, long-path support or not (a longer one does not start the child
// or corrupts its start-up block), so a longer directory is given in its 8.3
// short form; fails when the volume keeps no short names that make it fit.
Result<std::wstring> child_directory(const fs::path& dir) {
  constexpr std::size_t kLongest = MAX_PATH - 2;
  std::wstring native = fs::path(dir).make_preferred().native();
  if (native.size() <= kLongest) return native;
  fs::path extended = platform::extended_length(dir);
  DWORD size = ::GetShortPathNameW(extended.c_str(), nullptr, 0);
  std::wstring short_form(size, L'\0');
  if (size != 0) size = ::GetShortPathNameW(extended.c_str(), short_form.data(), size);
  if (size == 0) return platform::os_error(::GetLastError());
  short_form.resize(size);
  if (short_form.starts_with(L"\\\\?\\UNC\\")) {
    short_form.replace(0, 8, L"\\\\");
  } else if (short_form.starts_with(L"\\\\?\\")) {
    short_form.erase(0, 4);
  }
  if (short_form.size() > kLongest) {
    return fail("the working directory is longer than {} characters and has no short name that fits: {}",
                kLongest, platform::from_path(dir));
  }
  return short_form;
}

// An inheritable handle for one of the child's standard streams.
Result<Handle> child_stream(Stream stream, DWORD std_id, HANDLE pipe_end, bool input) {
  HANDLE source = nullptr;
  if (stream == Stream::Capture && !input) source = pipe_end;
  if (stream == Stream::Inherit) source = ::GetStdHandle(std_id);
  if (source != nullptr && source != INVALID_HANDLE_VALUE) {
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
      return Handle(copy);
    }
    if (stream == Stream::Capture) return platform::os_error(::GetLastError());
  }
  // Null, or an inherited stream we do not have: the null device.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null = ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) return platform::os_error(::GetLastError());
  return Handle(null);
}

// Reads `pipe` to its end.
void read_all(HANDLE pipe, std::string& text) {
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
}

// The attribute list that limits inheritance to the given handles, so that
// children started at the same time by other threads never hold each
// other's pipe ends (which would keep a pipe open after its child ended).
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!ok_) error_ = ::GetLastError();
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
  bool ok() const { return ok_; }
  DWORD error() const { return error_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
  DWORD error_ = 0;
};

// Our environment block with `env`'s variables in place of ours (names
// compare without case, as Windows does), sorted by name as CreateProcessW
// expects; empty when `env` is.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& env) {
  if (env.empty()) return {};
  std::vector<std::wstring> entries;
  std::vector<std::wstring> names;
  for (const auto& [name, value] : env) {
    names.push_back(widen(name));
    entries.push_back(widen(name) + L"=" + widen(value));
  }
  auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
  };
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      std::wstring_view text = entry;
      // Names of the drive entries ("=C:=C:\\dir") begin with "=".
      std::wstring_view name = text.substr(0, text.find(L'=', 1));
      if (std::ranges::none_of(names, [&](const std::wstring& set) { return same_name(name, set); })) {
        entries.emplace_back(text);
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  std::ranges::sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_LESS_THAN;
  });
  std::wstring joined;
  for (const std::wstring& entry : entries) {
    joined += entry;
    joined += L'\0';
  }
  joined += L'\0';
  return joined;
}

std::atomic<bool> g_forwarding{false};
std::atomic<int> g_running{0};
std::atomic<bool> g_interrupted{false};

[[noreturn]] void exit_interrupted() {
  console::flush();
  console::restore_console();
  ::ExitProcess(130);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The children share our console and get the same event; wait for them.
  g_interrupted = true;
  if (g_running.load() == 0) exit_interrupted();
  return TRUE;
}

// Counts one running child while interrupts are handled.
class Running {
 public:
  // Counted before looking for an interrupt: the console handler sets the
  // flag before it counts the children, so either it sees this one (and
  // waits for it) or this one sees the flag and never starts.
  Running() {
    if (!g_forwarding) return;
    ++g_running;
    counted_ = true;
    if (g_interrupted) release();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() { release(); }
  void release() {
    if (!counted_) return;
    counted_ = false;
    --g_running;
    if (g_interrupted) wait_for_others_then_exit();
  }

 private:
  [[noreturn]] static void wait_for_others_then_exit() {
    while (g_running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    exit_interrupted();
  }
  bool counted_ = false;
};

}  // namespace

// Windows finds a command as here, but also in the current directory and
// relative PATH entries, which are left out on purpose.
std::optional<fs::path> find_program(const std::string& name) {
  fs::path program = platform::to_path(name);
  std::vector<std::wstring> extensions{L""};
  if (!program.has_extension()) {
    std::wstring pathext = environment_variable(L"PATHEXT");
    extensions = split(pathext.empty() ? std::wstring(L".COM;.EXE;.BAT;.CMD") : pathext);
  }
  auto try_dir = [&](const fs::path& dir) -> std::optional<fs::path> {
    for (const auto& extension : extensions) {
      fs::path candidate = dir / program;
      candidate += extension;
      if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
  };
  if (program.has_parent_path() || program.has_root_name()) return try_dir({});
  for (const auto& dir : split(environment_variable(L"PATH"))) {
    std::wstring clean = dir;
    if (clean.size() >= 2 && clean.front() == L'"' && clean.back() == L'"') clean = clean.substr(1, clean.size() - 2);
    // ".", "bin", "\\tools" or "C:tools" would depend on the current directory or drive.
    if (!fs::path(clean).is_absolute()) continue;
    if (auto found = try_dir(fs::path(clean))) return found;
  }
  return std::nullopt;
}

namespace {

// CreateProcessW, tried again where the new process ended while it was being
// set up, before any of its own code ran (ERROR_INTERNAL_ERROR: wine reports
// it under heavy load when many processes start at once); any other failure
// is final. Gives 0 once started, else the last error.
DWORD start_process(const fs::path& program, std::wstring& line, DWORD flags, std::wstring& environment,
                    const std::wstring& cwd, STARTUPINFOEXW& startup, PROCESS_INFORMATION& info) {
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25 << (2 * attempt)));
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                          environment.empty() ? nullptr : environment.data(),
                                          cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &info);
    start_error = started ? 0 : ::GetLastError();
    if (started || start_error != ERROR_INTERNAL_ERROR) break;
  }
  return start_error;
}

// Reads what the child writes to the captured pipes until it ends; past
// `timeout` (when set) the child is ended.
void collect(HANDLE process, Handle& out_read, Handle& err_read, std::chrono::milliseconds timeout,
             Outcome& outcome) {
  // One reader per pipe, so a child filling either never waits on the other.
  // With a timeout both read beside this thread, which watches the clock.
  const bool timed = timeout.count() > 0;
  std::thread err_reader, out_reader;
  if (err_read.valid()) err_reader = std::thread([&] { read_all(err_read.get(), outcome.err); });
  if (out_read.valid()) {
    if (timed) {
      out_reader = std::thread([&] { read_all(out_read.get(), outcome.out); });
    } else {
      read_all(out_read.get(), outcome.out);
    }
  }
  if (timed) {
    DWORD limit = static_cast<DWORD>(std::min<long long>(timeout.count(), INFINITE - 1));
    if (::WaitForSingleObject(process, limit) == WAIT_TIMEOUT) {
      outcome.timed_out = true;
      ::TerminateProcess(process, 1);
    }
  }
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
}

}  // namespace

void forward_interrupts() {
  g_forwarding = true;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

Result<Outcome> run(const Command& command) {
  if (command.out == Stream::Inherit || command.err == Stream::Inherit) console::flush();

  auto program = find_program(command.program);
  if (!program) return fail("{}: program not found", command.program);

  // Our ends of the pipes are not inheritable; the child's ends are
  // duplicated as inheritable below.
  Handle out_read, out_write, err_read, err_write;
  auto make_pipe = [](Handle& read, Handle& write) -> bool {
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
    read.reset(r);
    write.reset(w);
    return true;
  };
  if (command.out == Stream::Capture && !make_pipe(out_read, out_write)) {
    return platform::os_error(::GetLastError());
  }
  if (command.err == Stream::Capture && !make_pipe(err_read, err_write)) {
    return platform::os_error(::GetLastError());
  }

  Stream in_stream = command.in == Stream::Inherit ? Stream::Inherit : Stream::Null;
  auto child_in = child_stream(in_stream, STD_INPUT_HANDLE, nullptr, true);
  if (!child_in) return std::unexpected(std::move(child_in.error()));
  auto child_out = child_stream(command.out, STD_OUTPUT_HANDLE, out_write.get(), false);
  if (!child_out) return std::unexpected(std::move(child_out.error()));
  auto child_err = child_stream(command.err, STD_ERROR_HANDLE, err_write.get(), false);
  if (!child_err) return std::unexpected(std::move(child_err.error()));
  out_write.reset();
  err_write.reset();

  InheritOnly inherit({child_in->get(), child_out->get(), child_err->get()});
  if (!inherit.ok()) return platform::os_error(inherit.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in->get();
  startup.StartupInfo.hStdOutput = child_out->get();
  startup.StartupInfo.hStdError = child_err->get();
  startup.lpAttributeList = inherit.get();

  std::wstring line = widen(platform::command_line(platform::from_path(*program), command.args));
  std::wstring cwd;
  if (!command.cwd.empty()) {
    auto directory = child_directory(command.cwd);
    if (!directory) return std::unexpected(std::move(directory.error()));
    cwd = std::move(*directory);
  }
  // A console program shares our console (and so gets Ctrl-C with us), also
  // one without a window (as when an editor starts us hidden). Only when we
  // have no console at all would Windows open a window for the child: it gets
  // a console without one instead. (No console code page means no console.)
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (::GetConsoleCP() == 0) flags |= CREATE_NO_WINDOW;

  Running running;
  PROCESS_INFORMATION info{};
  std::wstring environment = environment_block(command.env);
  const DWORD start_error = start_process(*program, line, flags, environment, cwd, startup, info);
  child_in->reset();
  child_out->reset();
  child_err->reset();
  if (start_error != 0) {
    running.release();
    return platform::os_error(start_error);
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  Outcome outcome;
  collect(process.get(), out_read, err_read, command.timeout, outcome);

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return platform::os_error(::GetLastError());
  outcome.exit_code = static_cast<int>(code);
  running.release();
  return outcome;
}

}  // namespace velkran::process
