#include "commands/ci_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <utf8proc.h>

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

std::size_t pick_log_job(const std::vector<std::string>& statuses) {
  for (std::string_view wanted : {"failed", "running"}) {
    auto found = std::ranges::find(statuses, wanted);
    if (found != statuses.end()) return static_cast<std::size_t>(found - statuses.begin());
  }
  return 0;
}

bool is_final_status(std::string_view status) {
  for (std::string_view active : {"created", "pending", "preparing", "running", "scheduled", "waiting_for_resource"}) {
    if (status == active) return false;
  }
  return true;
}

namespace {

template <typename T>
nlohmann::json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json pipeline_json(const gitlab::Pipeline& pipeline) {
  return {{"id", pipeline.id},
          {"iid", optional_json(pipeline.iid)},
          {"status", pipeline.status},
          {"ref", pipeline.ref},
          {"sha", pipeline.sha},
          {"web_url", optional_json(pipeline.web_url)},
          {"created_at", optional_json(pipeline.created_at)},
          {"updated_at", optional_json(pipeline.updated_at)},
          {"source", optional_json(pipeline.source)}};
}

nlohmann::json job_json(const gitlab::Job& job) {
  nlohmann::json runner = nullptr;
  if (job.runner) runner = {{"id", job.runner->id}, {"description", optional_json(job.runner->description)}};
  return {{"id", job.id},
          {"name", job.name},
          {"stage", job.stage},
          {"status", job.status},
          {"duration", optional_json(job.duration)},
          {"web_url", optional_json(job.web_url)},
          {"created_at", optional_json(job.created_at)},
          {"started_at", optional_json(job.started_at)},
          {"finished_at", optional_json(job.finished_at)},
          {"runner", runner}};
}

nlohmann::json stages_json(const std::vector<gitlab::Job>& jobs) {
  std::vector<std::string> stages;
  for (const auto& job : jobs) {
    if (std::ranges::find(stages, job.stage) == stages.end()) stages.push_back(job.stage);
  }
  nlohmann::json result = nlohmann::json::array();
  for (const auto& stage : stages) {
    std::vector<std::string> statuses;
    for (const auto& job : jobs) {
      if (job.stage == stage) statuses.push_back(job.status);
    }
    result.push_back({{"name", stage}, {"status", stage_status(statuses)}});
  }
  return result;
}

std::string format_duration(double seconds) {
  // Whole seconds first (to nearest, ties to even), then minutes: 59.6 is 1m0s.
  double whole = std::nearbyint(std::clamp(seconds, -1e15, 1e15));
  auto total = static_cast<std::int64_t>(whole);
  if (total < 60) return fmt::format("{}s", total);
  return fmt::format("{}m{}s", total / 60, total % 60);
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
  return cell_width(plain);
}

std::size_t cell_width(std::string_view text) {
  std::size_t width = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t code = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + i, size - i, &code);
    if (length <= 0) {  // a byte that is not UTF-8 shows as one replacement cell
      ++width;
      ++i;
      continue;
    }
    width += static_cast<std::size_t>(utf8proc_charwidth(code));
    i += length;
  }
  return width;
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
