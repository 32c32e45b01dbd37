#pragma once
// Diagnostic log to standard error, filtered by VELKRAN_LOG. At "debug" every
// git process leaves a trace line: directory, arguments, exit status and
// duration. Commands do not log; their output is the console's.

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace velkran::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// Parses a filter such as "info", "debug" or "velkran=trace,warn"; the result
// is the most detailed level any directive lets through (Info when empty or
// unreadable).
Level parse_filter(std::string_view filter);

// Installs the logger: filter from VELKRAN_LOG (default "info"), colour from
// VELKRAN_LOG_STYLE ("never", "always", else automatic).
void install();

// Raises the global maximum level (still limited by the filter).
void set_max_level(Level level);

// Whether a record of `level` would be written.
bool enabled(Level level);

// Writes one record when `level` is enabled.
void write(Level level, std::string_view message);

template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velkran::log
