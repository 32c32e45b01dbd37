#include "console.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "console_block.hpp"
#include "text.hpp"

namespace velkran::console {

namespace {

std::atomic<bool> g_color{false};
std::atomic<bool> g_verbose{false};
thread_local Transcript* t_capture = nullptr;
std::atomic<bool> g_progress_terminal{false};
std::atomic<TextSink> g_text_sink{TextSink::Stdout};

// The progress line on standard error: its width in terminal cells while shown.
std::mutex g_progress_mutex;
std::atomic<std::size_t> g_progress_width{0};

// Blanks the shown progress line and puts the cursor back at its start;
// the caller holds the mutex.
void blank_progress_locked() {
  const std::size_t width = g_progress_width.exchange(0);
  if (width == 0) return;
  std::string blank = "\r" + std::string(width, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

bool decide_color(ColorChoice choice, const ColorEnvironment& e) {
  if (choice == ColorChoice::Always) return true;
  if (choice == ColorChoice::Never) return false;
  if (e.clicolor_force && *e.clicolor_force != "0") return true;
  // An empty NO_COLOR does not count as set.
  if (e.no_color && !e.no_color->empty()) return false;
  if (e.term && *e.term == "dumb") return false;
  if (e.clicolor && *e.clicolor == "0") return false;
  return e.stdout_is_terminal;
}

namespace {

ColorEnvironment read_color_environment() {
  return {.clicolor_force = env("CLICOLOR_FORCE"),
          .no_color = env("NO_COLOR"),
          .clicolor = env("CLICOLOR"),
          .term = env("TERM"),
          .stdout_is_terminal = stdout_is_terminal()};
}

}  // namespace

void set_verbose(bool verbose) { g_verbose = verbose; }

bool verbose() { return g_verbose; }

void apply_color_choice(ColorChoice choice) {
  if (choice == ColorChoice::Auto) return;
  g_color = decide_color(choice, read_color_environment());
}

void init() {
  bool on = decide_color(ColorChoice::Auto, read_color_environment());
  // Also when colour is off: on Windows this sets the console's UTF-8 code
  // page too, which the symbols need whatever the colour.
  enable_escape_processing();
  g_color = on;
  g_progress_terminal = stderr_is_terminal();
}

void progress(std::size_t done, std::size_t total, std::string_view label) {
  if (!g_progress_terminal || t_capture != nullptr) return;
  std::lock_guard lock(g_progress_mutex);
  std::fflush(stdout);
  const std::string line = fmt::format("[{}/{}] {}", done, total, text::visible(label));
  const std::size_t width = text::cell_width(line);
  const std::size_t previous = g_progress_width.exchange(width);
  // The cursor goes back to the line's start: what a child process writes to
  // the terminal meanwhile overwrites the line instead of running on from it.
  std::string text = "\r" + line;
  if (previous > width) text += std::string(previous - width, ' ');
  text += "\r";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool progress_enabled() { return g_progress_terminal; }

namespace {
// Lines of the status block shown last.
std::size_t g_block_lines = 0;
}  // namespace

void status_block(const std::vector<std::string>& lines) {
  if (!g_progress_terminal || t_capture != nullptr) return;
  std::lock_guard lock(g_progress_mutex);
  std::fflush(stdout);
  std::string text;
  // Back to the block's first line, then each line over its old one.
  if (g_block_lines > 0) text += fmt::format("\x1b[{}A", g_block_lines);
  for (const std::string& line : lines) text += "\r\x1b[2K" + line + "\n";
  // A shorter block leaves no old lines below it.
  for (std::size_t i = lines.size(); i < g_block_lines; ++i) text += "\r\x1b[2K\n";
  if (g_block_lines > lines.size()) text += fmt::format("\x1b[{}A", g_block_lines - lines.size());
  g_block_lines = lines.size();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void clear_progress() {
  if (g_progress_width == 0) return;
  std::lock_guard lock(g_progress_mutex);
  blank_progress_locked();
}

bool color_enabled() { return g_color; }

void set_color_enabled(bool enabled) { g_color = enabled; }

std::string paint(std::string_view text, Style style) {
  if (!g_color) return text::visible(text);
  return fmt::format(style, "{}", text::visible(text));
}

void Transcript::add(Stream stream, std::string_view text) {
  if (text.empty()) return;
  if (!chunks.empty() && chunks.back().first == stream) {
    chunks.back().second.append(text);
    return;
  }
  chunks.emplace_back(stream, std::string(text));
}

void Transcript::replay() const {
  for (const auto& [stream, text] : chunks) {
    if (stream == Stream::Out) {
      out(text);
    } else {
      err(text);
    }
  }
}

CaptureScope::CaptureScope(Transcript& transcript) : previous_(t_capture) { t_capture = &transcript; }

CaptureScope::~CaptureScope() { t_capture = previous_; }

Transcript* capturing() { return t_capture; }

void set_text_sink(TextSink sink) { g_text_sink = sink; }

void out(std::string_view text) {
  if (t_capture != nullptr) {
    t_capture->add(Transcript::Stream::Out, text);
    return;
  }
  switch (g_text_sink.load()) {
    case TextSink::Stdout:
      clear_progress();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return;
    case TextSink::Stderr:
      err(text);
      return;
    case TextSink::Discard:
      return;
  }
}

void document(std::string_view text) {
  clear_progress();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void err(std::string_view text) {
  if (t_capture != nullptr) {
    t_capture->add(Transcript::Stream::Err, text);
    return;
  }
  clear_progress();
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void flush() {
  if (t_capture != nullptr) return;
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace velkran::console
