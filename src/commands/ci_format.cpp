#include "commands/ci_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "text.hpp"

namespace velkran::commands::ci_format {

std::string stage_status(const std::vector<std::string>& statuses) {
  auto any = [&statuses](std::string_view status) { return std::ranges::find(statuses, status) != statuses.end(); };
  auto all = [&statuses](auto predicate) { return std::ranges::all_of(statuses, predicate); };
  if (any("failed")) return "failed";
  if (any("running")) return "running";
  if (any("pending")) return "pending";
  if (all([](const std::string& s) { return s == "success"; })) return "success";
  if (all([](const std::string& s) { return s == "manual"; })) return "manual";
  if (all([](const std::string& s) { return s == "skipped" || s == "manual"; })) return "skipped";
  return "created";
}

std::string format_duration(double seconds) {
  if (seconds >= 60) {
    auto minutes = static_cast<std::uint64_t>(std::trunc(seconds)) / 60;
    return fmt::format("{}m{:.0f}s", minutes, std::fmod(seconds, 60.0));
  }
  return fmt::format("{:.0f}s", seconds);
}

std::string format_seconds(double seconds) { return fmt::format("{:.0f}s", seconds); }

std::string short_date(const std::optional<std::string>& created_at) {
  if (!created_at) return "";
  if (created_at->size() < 16) return *created_at;
  std::string date = created_at->substr(0, 16);
  std::ranges::replace(date, 'T', ' ');
  return date;
}

std::string short_sha(std::string_view sha) { return std::string(sha.substr(0, 8)); }

std::size_t visible_width(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      i = end;
      continue;
    }
    plain += text[i];
  }
  return text::char_count(plain);
}

std::string pad_visible(std::string_view text, std::size_t width) {
  std::string padded(text);
  std::size_t shown = visible_width(text);
  if (shown < width) padded.append(width - shown, ' ');
  return padded;
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

LogArgs classify_log_args(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  if (args.size() == 1) {
    if (auto id = parse_id(args[0])) return {std::nullopt, id};
    return {args[0], std::nullopt};
  }
  return {args[0], parse_id(args[1])};
}

}  // namespace velkran::commands::ci_format
