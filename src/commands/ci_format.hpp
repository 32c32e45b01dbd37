#pragma once
// The pure pieces of the CI commands: stage summaries, durations, column
// padding of styled text and the reading of `ci log` arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gitlab/records.hpp"

namespace velkran::commands::ci_format {

// The one status shown for a stage, from the statuses of its jobs.
std::string stage_status(const std::vector<std::string>& statuses);

// Which job's log `ci log` shows, by the statuses of a pipeline's jobs (not
// empty): the first failed, else the first running, else the first.
std::size_t pick_log_job(const std::vector<std::string>& statuses);

// Whether a job in `status` has ended, so its log grows no more: anything but
// created, pending, preparing, running, scheduled and waiting_for_resource.
bool is_final_status(std::string_view status);

// The version of the JSON documents of `ci list --json` and `ci jobs --json`.
inline constexpr int JSON_VERSION = 1;

// A pipeline as the JSON documents show it (without its jobs).
nlohmann::json pipeline_json(const gitlab::Pipeline& pipeline);

// A job as the JSON documents show it.
nlohmann::json job_json(const gitlab::Job& job);

// The stages of a pipeline's jobs in first-seen order, each with its status:
// [{"name": ..., "status": ...}].
nlohmann::json stages_json(const std::vector<gitlab::Job>& jobs);

// A duration as `ci list` shows it: rounded to whole seconds, "42s", or
// "2m5s" from a minute on (59.6 is "1m0s").
std::string format_duration(double seconds);

// A duration as `ci jobs` shows it: whole seconds only ("120s").
std::string format_seconds(double seconds);

// The date of a pipeline line: the first 16 characters with "T" as a space.
std::string short_date(const std::optional<std::string>& created_at);

// The first 8 characters of a commit id (all of a shorter one).
std::string short_sha(std::string_view sha);

// Terminal cells `text` takes: wide characters (East Asian, emoji) count 2,
// combining and other zero-width characters 0.
std::size_t cell_width(std::string_view text);

// Terminal cells a terminal shows for `text`, escape sequences left out.
std::size_t visible_width(std::string_view text);

// `text` followed by spaces up to `width` terminal cells (never cut).
std::string pad_visible(std::string_view text, std::size_t width);

// An unsigned decimal that fits in 64 bits, with an optional leading "+".
std::optional<std::uint64_t> parse_id(std::string_view text);

struct LogArgs {
  std::optional<std::string> submodule;
  std::optional<std::uint64_t> id;
};

// Reads the ARGS of `ci log`: one number is an id, one other text a
// submodule; of two or more, the first is the submodule and the second an id
// when it is a number.
LogArgs classify_log_args(const std::vector<std::string>& args);

}  // namespace velkran::commands::ci_format
