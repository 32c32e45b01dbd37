#include "log.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include <fmt/color.h>

#include "console.hpp"
#include "text.hpp"

namespace velkran::log {

namespace {

std::atomic<Level> g_filter{Level::Info};
std::atomic<Level> g_max{Level::Info};
std::atomic<bool> g_color{false};

std::optional<Level> level_named(std::string_view name) {
  std::string lower(text::trim(name));
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

}  // namespace

Level parse_filter(std::string_view filter) {
  std::optional<Level> most;
  std::size_t start = 0;
  while (start <= filter.size()) {
    std::size_t end = filter.find(',', start);
    std::string_view directive = filter.substr(start, end == filter.npos ? filter.npos : end - start);
    std::size_t eq = directive.find('=');
    std::string_view level_text = eq == directive.npos ? directive : directive.substr(eq + 1);
    if (auto level = level_named(level_text)) {
      if (!most || *level > *most) most = *level;
    } else if (eq == directive.npos && !text::trim(directive).empty()) {
      // A bare module name lets everything of that module through.
      most = Level::Trace;
    }
    if (end == filter.npos) break;
    start = end + 1;
  }
  return most.value_or(Level::Info);
}

void install() {
  const char* filter = std::getenv("VELKRAN_LOG");
  g_filter = parse_filter(filter ? filter : "info");
  g_max = g_filter.load();
  const char* style = std::getenv("VELKRAN_LOG_STYLE");
  std::string_view s = style ? style : "";
  g_color = s == "always" ? true : s == "never" ? false : console::stderr_is_terminal();
}

void set_max_level(Level level) { g_max = level; }

bool enabled(Level level) { return level != Level::Off && level <= g_max && level <= g_filter; }

void write(Level level, std::string_view message) {
  static constexpr std::string_view names[] = {"", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  std::string_view name = names[static_cast<int>(level)];
  std::string tag(name);
  if (g_color) {
    auto color = level == Level::Error  ? fmt::terminal_color::red
                 : level == Level::Warn ? fmt::terminal_color::yellow
                 : level == Level::Info ? fmt::terminal_color::green
                                        : fmt::terminal_color::blue;
    tag = fmt::format(fmt::fg(color), "{}", name);
  }
  console::err(fmt::format("[{} velkran] {}\n", tag, message));
}

}  // namespace velkran::log
