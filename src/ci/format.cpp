#include "ci/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ranges>

#include <fmt/format.h>

namespace velkran::ci {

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

std::vector<Stage> group_stages(const std::vector<gitlab::Job>& jobs) {
  std::vector<Stage> stages;
  for (const auto& job : jobs) {
    auto found = std::ranges::find(stages, job.stage, &Stage::name);
    if (found == stages.end()) {
      stages.push_back(Stage{job.stage, {}, {}});
      found = stages.end() - 1;
    }
    found->jobs.push_back(&job);
  }
  auto first_id = [](const Stage& stage) {
    return std::ranges::min(stage.jobs | std::views::transform([](const gitlab::Job* job) { return job->id; }));
  };
  std::ranges::stable_sort(stages, {}, first_id);
  for (Stage& stage : stages) {
    std::vector<std::string> statuses;
    for (const gitlab::Job* job : stage.jobs) statuses.push_back(job->status);
    stage.status = stage_status(statuses);
  }
  return stages;
}

std::size_t pick_log_job(const std::vector<std::string>& statuses) {
  for (std::string_view wanted : {"failed", "running"}) {
    auto found = std::ranges::find(statuses, wanted);
    if (found != statuses.end()) return static_cast<std::size_t>(found - statuses.begin());
  }
  return 0;
}

bool pipeline_has_ended(std::string_view status) {
  for (std::string_view ended : {"success", "failed", "canceled", "skipped", "manual"}) {
    if (status == ended) return true;
  }
  return false;
}

bool job_has_ended(std::string_view status, bool started) {
  return pipeline_has_ended(status) || (status == "scheduled" && !started);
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

}  // namespace velkran::ci
