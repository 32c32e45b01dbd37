#include "ci/log.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "ci/format.hpp"
#include "ci/poll.hpp"
#include "ci/project.hpp"
#include "console.hpp"
#include "gitlab/api_error.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"
#include "text.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;

namespace {

// Picks the job whose log is shown: the first failed, else the first running,
// else the first job of the pipeline.
Result<std::uint64_t> select_job(const gitlab::GitLabClient& client, std::uint64_t pipeline_id) {
  TRY_ASSIGN(auto jobs, gitlab::pipeline_jobs(client, pipeline_id));
  if (jobs.empty()) return fail("No jobs found in pipeline {}", pipeline_id);
  std::vector<std::string> statuses;
  for (const auto& job : jobs) statuses.push_back(job.status);
  const gitlab::Job* chosen = &(jobs)[pick_log_job(statuses)];
  print("{} Selected job {} ({}) [{}]\n", paint("ℹ", console::cyan), paint(std::to_string(chosen->id), console::bold),
        paint(text::visible(chosen->name), console::bold), status_label(chosen->status));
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

void print_log_header(std::uint64_t job_id) {
  print("{} Job {} log:\n", paint("ℹ", console::cyan), paint(std::to_string(job_id), console::bold));
}

// Prints the header and the log of a job; yields the log's length.
std::expected<std::uint64_t, gitlab::TraceFailure> print_job_log(const gitlab::GitLabClient& client,
                                                                 std::uint64_t job_id) {
  print_log_header(job_id);
  return gitlab::job_trace(client, job_id, stdout_sink());
}

// Whether `error` is GitLab saying the thing asked for is not there (404).
bool not_found(const Error& error) {
  auto refusal = gitlab::refusal_of(error);
  return refusal && refusal->status == 404;
}

// Keeps printing what a job adds to its log from byte `offset` on, until the
// job has ended: asks for its status, then for the new part of the log. A log
// that is not there yet (GitLab answers 404 for a pending job) is waited for
// like one that did not grow. The trace endpoint answers no ranges, so every
// round reads the log from its start and skips the known part.
// `known` is the job as just asked for, used for the first round.
Result<> follow_log(const gitlab::GitLabClient& client, std::uint64_t job_id, std::uint64_t offset,
                    std::optional<gitlab::Job> known = std::nullopt) {
  Backoff backoff;
  while (true) {
    Result<gitlab::Job> job = known ? Result<gitlab::Job>(std::move(*known)) : gitlab::get_job(client, job_id);
    known.reset();
    if (!job) return std::unexpected(std::move(job.error()));
    bool ended = job_has_ended(job->status, job->started_at.has_value());
    auto log = gitlab::job_trace(client, job_id, stdout_sink(), offset);
    if (!log && log.error().status != 404) return std::unexpected(std::move(log.error().error));
    std::uint64_t length = log ? *log : 0;
    bool grew = length > offset;
    offset = std::max(offset, length);
    if (ended) return {};
    std::this_thread::sleep_for(backoff.next(grew));
  }
}

// The error for an id that names neither a job nor a pipeline, with both
// requests' failures beneath it.
Error neither_found(std::uint64_t id, Error as_job, Error as_pipeline) {
  Error error = make_error("neither job {} nor pipeline {} was found", id, id);
  for (Error* part : {&as_job, &as_pipeline}) {
    error.causes.push_back(std::move(part->message));
    for (std::string& cause : part->causes) error.causes.push_back(std::move(cause));
  }
  return error;
}

// `ci log ID` without --follow: the log of job ID, else of the job chosen in
// pipeline ID.
Result<> show_log_of_id(const gitlab::GitLabClient& client, std::uint64_t id) {
  auto log = gitlab::job_trace(client, id, stdout_sink());
  if (log) return {};
  if (log.error().status != 404) return std::unexpected(std::move(log.error().error));
  auto job_id = select_job(client, id);
  if (!job_id) {
    if (!not_found(job_id.error())) return std::unexpected(std::move(job_id.error()));
    // A job that has not started has no log yet: GitLab answers its trace
    // with 404 too. Its log is empty.
    auto job = gitlab::get_job(client, id);
    if (job) return {};
    return std::unexpected(neither_found(id, std::move(log.error().error), std::move(job_id.error())));
  }
  auto length = print_job_log(client, *job_id);
  if (!length) return std::unexpected(std::move(length.error().error));
  return {};
}

// `ci log --follow ID`: follows job ID, else the job chosen in pipeline ID.
Result<> follow_id(const gitlab::GitLabClient& client, std::uint64_t id) {
  auto job = gitlab::get_job(client, id);
  if (job) return follow_log(client, id, 0, std::move(*job));
  if (!not_found(job.error())) return std::unexpected(std::move(job.error()));
  auto job_id = select_job(client, id);
  if (!job_id) {
    if (!not_found(job_id.error())) return std::unexpected(std::move(job_id.error()));
    return std::unexpected(neither_found(id, std::move(job.error()), std::move(job_id.error())));
  }
  print_log_header(*job_id);
  return follow_log(client, *job_id, 0);
}

}  // namespace

Result<> log(const fs::path& root, const cli::CiLog& args) {
  LogArgs log_args = classify_log_args(args.args);
  TRY_ASSIGN(auto dir, resolve_project_dir(root, log_args.submodule));
  TRY_ASSIGN(auto client, gitlab::client_for_repository(dir, root));

  if (log_args.id) return args.follow ? follow_id(client, *log_args.id) : show_log_of_id(client, *log_args.id);

  TRY_ASSIGN(auto latest, latest_pipeline_for_head(client, dir));
  if (!latest) return fail("No pipelines found for current commit");
  print("{} Pipeline {} ({})\n", paint("ℹ", console::cyan), paint(std::to_string((latest)->id), console::bold),
        status_label((latest)->status));
  TRY_ASSIGN(auto job_id, select_job(client, (latest)->id));
  if (args.follow) {
    print_log_header(job_id);
    return follow_log(client, job_id, 0);
  }
  auto length = print_job_log(client, job_id);
  if (!length) return std::unexpected(std::move(length.error().error));
  return {};
}

}  // namespace velkran::ci
