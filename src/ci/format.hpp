#pragma once
// The pure pieces of the CI views: stage summaries, durations, short forms
// and the reading of `ci log` arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/records.hpp"

namespace velkran::ci {

// The one status shown for a stage, from the statuses of its jobs.
std::string stage_status(const std::vector<std::string>& statuses);

// One stage of a pipeline: its name, summarised status and its jobs in the
// server's order.
struct Stage {
  std::string name;
  std::string status;
  std::vector<const gitlab::Job*> jobs;
};

// The stages of a pipeline's jobs (pointers into `jobs`) in the order the
// pipeline runs them: by the smallest job id in each stage (GitLab lists the
// jobs newest first).
std::vector<Stage> group_stages(const std::vector<gitlab::Job>& jobs);

// Which job's log `ci log` shows, by the statuses of a pipeline's jobs (not
// empty): the first failed, else the first running, else the first.
std::size_t pick_log_job(const std::vector<std::string>& statuses);

// Whether a job in `status` has ended, so its log grows no more: success,
// failed, canceled, skipped and manual; scheduled only while the job has not
// started. Everything else (canceling runs after_script, a job waiting for a
// callback, a status not known here) may still add to its log.
bool job_has_ended(std::string_view status, bool started);

// Whether a pipeline in `status` has reached a final status: success, failed,
// canceled, skipped or manual (waiting for someone to start a job).
bool pipeline_has_ended(std::string_view status);

// A duration as `ci list` shows it: rounded to whole seconds, "42s", or
// "2m5s" from a minute on (59.6 is "1m0s").
std::string format_duration(double seconds);

// A duration as `ci jobs` shows it: whole seconds only ("120s").
std::string format_seconds(double seconds);

// The date of a pipeline line: the first 16 characters with "T" as a space.
std::string short_date(const std::optional<std::string>& created_at);

// The first 8 characters of a commit id (all of a shorter one).
std::string short_sha(std::string_view sha);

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

}  // namespace velkran::ci
