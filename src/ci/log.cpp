#include "ci/log.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "ci/format.hpp"
#include "ci/project.hpp"
#include "console.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;

namespace {

// Picks the job whose log is shown: the first failed, else the first running,
// else the first job of the pipeline.
Result<std::uint64_t> select_job(const gitlab::GitLabClient& client, std::uint64_t pipeline_id) {
  auto jobs = gitlab::pipeline_jobs(client, pipeline_id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (jobs->empty()) return fail("No jobs found in pipeline {}", pipeline_id);
  std::vector<std::string> statuses;
  for (const auto& job : *jobs) statuses.push_back(job.status);
  const gitlab::Job* chosen = &(*jobs)[pick_log_job(statuses)];
  print("{} Selected job {} ({}) [{}]\n", paint("ℹ", console::cyan), paint(std::to_string(chosen->id), console::bold),
        paint(chosen->name, console::bold), status_label(chosen->status));
  return chosen->id;
}

// Writes each piece of a log to standard output as it arrives.
const gitlab::BodySink& stdout_sink() {
  static const gitlab::BodySink sink = [](std::string_view piece) {
    console::out(piece);
    console::flush();
    return true;
  };
  return sink;
}

// Prints the header and the log of a job; yields the log's length.
Result<std::uint64_t> print_job_log(const gitlab::GitLabClient& client, std::uint64_t job_id) {
  print("{} Job {} log:\n", paint("ℹ", console::cyan), paint(std::to_string(job_id), console::bold));
  auto log = gitlab::job_trace(client, job_id, stdout_sink());
  if (!log) return std::unexpected(std::move(log.error().error));
  return *log;
}

constexpr std::chrono::seconds FOLLOW_FIRST_WAIT{1};
constexpr std::chrono::seconds FOLLOW_LONGEST_WAIT{10};

// Keeps printing what a job adds to its log from byte `offset` on, until the
// job has ended: asks for its status, then for the new part of the log; waits
// a second between rounds, twice as long after each round without news (at
// most ten seconds). The trace endpoint answers no ranges, so every round
// reads the log from its start and skips the known part.
Result<> follow_log(const gitlab::GitLabClient& client, std::uint64_t job_id, std::uint64_t offset) {
  std::chrono::seconds wait = FOLLOW_FIRST_WAIT;
  while (true) {
    auto job = gitlab::get_job(client, job_id);
    if (!job) return std::unexpected(std::move(job.error()));
    bool ended = is_final_status(job->status);
    auto log = gitlab::job_trace(client, job_id, stdout_sink(), offset);
    if (!log) return std::unexpected(std::move(log.error().error));
    bool grew = *log > offset;
    offset = std::max(offset, *log);
    if (ended) return {};
    wait = grew ? FOLLOW_FIRST_WAIT : std::min(wait * 2, FOLLOW_LONGEST_WAIT);
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace

Result<> log(const fs::path& root, const cli::CiLog& args, bool verbose) {
  LogArgs log_args = classify_log_args(args.args);
  auto dir = resolve_project_dir(root, log_args.submodule, verbose);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto client = gitlab::client_for_repository(*dir, root);
  if (!client) return std::unexpected(std::move(client.error()));

  Result<std::uint64_t> job_id;
  if (!log_args.id) {
    auto latest = latest_pipeline_for_head(*client, *dir);
    if (!latest) return std::unexpected(std::move(latest.error()));
    if (!*latest) return fail("No pipelines found for current commit");
    print("{} Pipeline {} ({})\n", paint("ℹ", console::cyan), paint(std::to_string((*latest)->id), console::bold),
          status_label((*latest)->status));
    job_id = select_job(*client, (*latest)->id);
  } else {
    // The id is a job's unless GitLab says there is no such job: then it is
    // read as a pipeline's. Any other failure of the log is the error.
    auto log = gitlab::job_trace(*client, *log_args.id, stdout_sink());
    if (log) return args.follow ? follow_log(*client, *log_args.id, *log) : Result<>();
    if (log.error().status != 404) return std::unexpected(std::move(log.error().error));
    job_id = select_job(*client, *log_args.id);
  }
  if (!job_id) return std::unexpected(std::move(job_id.error()));
  auto length = print_job_log(*client, *job_id);
  if (!length) return std::unexpected(std::move(length.error()));
  return args.follow ? follow_log(*client, *job_id, *length) : Result<>();
}

}  // namespace velkran::ci
