#include "console.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velkran::console {

namespace {

std::atomic<bool> g_color{false};

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

bool decide_color(std::optional<std::string_view> clicolor_force,
                  std::optional<std::string_view> no_color,
                  std::optional<std::string_view> clicolor, bool stdout_is_terminal) {
  if (clicolor_force && *clicolor_force != "0") return true;
  if (no_color) return false;
  if (clicolor && *clicolor == "0") return false;
  return stdout_is_terminal;
}

void init() {
  bool on = decide_color(env("CLICOLOR_FORCE"), env("NO_COLOR"), env("CLICOLOR"),
                         stdout_is_terminal());
  // Also when colour is off: on Windows this sets the console's UTF-8 code
  // page too, which the symbols need whatever the colour.
  enable_escape_processing();
  g_color = on;
}

bool color_enabled() { return g_color; }

void set_color_enabled(bool enabled) { g_color = enabled; }

std::string paint(std::string_view text, Style style) {
  if (!g_color) return std::string(text);
  return fmt::format(style, "{}", text);
}

void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void flush() {
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace velkran::console
