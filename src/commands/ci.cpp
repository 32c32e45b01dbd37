// The ci command: the reading sub-subcommands (`ci list`, `ci jobs`, `ci log`)
// are views of src/ci; the ones that change state on the server, `ci run`,
// `ci bump` and `ci stop`, are here.

#include <algorithm>
#include <string>

#include "ci/jobs.hpp"
#include "ci/list.hpp"
#include "ci/log.hpp"
#include "ci/project.hpp"
#include "commands/commands.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"
#include "platform/file_io.hpp"
#include "platform/path.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;

namespace {

std::string bold_id(std::uint64_t id) { return paint(std::to_string(id), console::bold); }

void print_web_url(const std::optional<std::string>& web_url) {
  if (web_url) print("  {}\n", paint(*web_url, console::underline));
}

void print_pipeline_result(std::string_view label, const gitlab::Pipeline& pipeline) {
  print("{} {} pipeline {} [{}] on {}\n", paint("✔", console::green | console::bold), label, bold_id(pipeline.id),
        status_label(pipeline.status), paint(pipeline.ref, console::bold));
  print_web_url(pipeline.web_url);
}

void print_job_result(std::string_view label, const gitlab::Job& job) {
  print("{} {} job {} ({}) [{}]\n", paint("✔", console::green | console::bold), label, bold_id(job.id),
        paint(job.name, console::bold), status_label(job.status));
  print_web_url(job.web_url);
}

Result<gitlab::GitLabClient> project_client(const fs::path& root, const std::optional<std::string>& sub, fs::path& dir) {
  TRY_ASSIGN(auto resolved, ci::resolve_project_dir(root, sub));
  dir = std::move(resolved);
  return gitlab::client_for_repository(dir, root);
}

Result<> run_job(const fs::path& root, std::uint64_t job_id) {
  TRY_ASSIGN(auto client, gitlab::client_for_repository(root, root));
  print("{} Running/retrying job {}...\n", paint("⚙", console::cyan), bold_id(job_id));
  auto job = gitlab::post_for_job(client, fmt::format("jobs/{}/play", job_id));
  if (!job) {
    job = gitlab::post_for_job(client, fmt::format("jobs/{}/retry", job_id));
    if (!job) {
      // GitLab's reason for refusing the retry stays as the cause.
      Error error = make_error("Failed to run job {}: {}", job_id, job.error().message);
      error.causes = std::move(job.error().causes);
      return std::unexpected(std::move(error));
    }
  }
  print_job_result("Started", *job);
  return {};
}

Result<> stop_job(const fs::path& root, std::uint64_t job_id) {
  TRY_ASSIGN(auto client, gitlab::client_for_repository(root, root));
  print("{} Cancelling job {}...\n", paint("⚙", console::cyan), bold_id(job_id));
  TRY_ASSIGN(auto job, gitlab::post_for_job(client, fmt::format("jobs/{}/cancel", job_id)));
  print_job_result("Cancelled", job);
  return {};
}

// The variables of `ci run`: each --variable as given, then each
// --variable-file with the file's content as its value.
Result<std::vector<gitlab::Variable>> pipeline_variables(const cli::CiRun& args) {
  std::vector<gitlab::Variable> variables;
  for (const auto& [key, value] : args.variables) variables.push_back({key, value});
  for (const auto& [key, path] : args.variable_files) {
    auto content = platform::read_whole_file(platform::to_path(path));
    if (!content) return std::unexpected(std::move(content.error()).wrap(fmt::format("Failed to read {}", path)));
    variables.push_back({key, std::move(*content)});
  }
  return variables;
}

Result<> ci_run(const fs::path& root, const cli::CiRun& args) {
  if (args.job) return run_job(root, *args.job);
  fs::path dir;
  TRY_ASSIGN(auto client, project_client(root, args.sub, dir));

  std::string branch;
  if (args.branch) {
    branch = *args.branch;
  } else {
    TRY_ASSIGN(auto current, git::current_branch(dir));
    if (!current) return fail("HEAD is detached — specify --branch");
    branch = *current;
  }
  TRY_ASSIGN(auto variables, pipeline_variables(args));
  print("{} Triggering pipeline on {}...\n", paint("⚙", console::cyan), paint(branch, console::bold));
  TRY_ASSIGN(auto pipeline, gitlab::create_pipeline(client, branch, variables));
  print_pipeline_result("Created", pipeline);
  return {};
}

Result<> ci_bump(const fs::path& root, const cli::CiBump& args) {
  fs::path dir;
  TRY_ASSIGN(auto client, project_client(root, args.sub, dir));
  std::string label = args.sub.value_or("root");

  std::uint64_t pipeline_id = 0;
  if (args.pipeline_id) {
    pipeline_id = *args.pipeline_id;
  } else {
    TRY_ASSIGN(auto latest, ci::latest_pipeline_for_head(client, dir));
    if (!latest) return fail("No pipelines found for current commit in {}", label);
    const gitlab::Pipeline& pipeline = *latest;
    print("{} Latest pipeline for HEAD: {} [{}] on {}\n", paint("ℹ", console::cyan), bold_id(pipeline.id),
          status_label(pipeline.status), paint(pipeline.ref, console::bold));
    pipeline_id = pipeline.id;
  }

  print("{} Retrying all jobs in pipeline {}...\n", paint("⚙", console::cyan), bold_id(pipeline_id));
  TRY_ASSIGN(auto retried, gitlab::post_for_pipeline(client, fmt::format("pipelines/{}/retry", pipeline_id)));
  print("{} Pipeline {} retried [{}] on {}\n", paint("✔", console::green | console::bold), bold_id(retried.id),
        status_label(retried.status), paint(retried.ref, console::bold));
  print_web_url(retried.web_url);
  return {};
}

Result<> ci_stop(const fs::path& root, const cli::CiStop& args) {
  if (args.job) return stop_job(root, *args.job);
  fs::path dir;
  TRY_ASSIGN(auto client, project_client(root, args.sub, dir));

  std::uint64_t pipeline_id = 0;
  if (args.pipeline_id) {
    pipeline_id = *args.pipeline_id;
  } else {
    // On a detached HEAD the search covers the newest pipelines of every branch.
    TRY_ASSIGN(auto current, git::current_branch(dir));
    std::optional<std::string> ref = current;
    TRY_ASSIGN(auto pipelines, gitlab::list_pipelines(client, ref, std::nullopt, 10));
    auto active = std::ranges::find_if(pipelines, [](const gitlab::Pipeline& pipeline) {
      return pipeline.status == "running" || pipeline.status == "pending";
    });
    if (active == pipelines.end()) return fail("No running/pending pipeline found for current branch");
    print("{} Cancelling latest running pipeline {}\n", paint("ℹ", console::cyan), bold_id(active->id));
    pipeline_id = active->id;
  }

  TRY_ASSIGN(auto cancelled, gitlab::post_for_pipeline(client, fmt::format("pipelines/{}/cancel", pipeline_id)));
  print_pipeline_result("Cancelled", cancelled);
  return {};
}

}  // namespace

Result<> ci(const RunContext& ctx, const cli::Ci& args) {
  const auto& root = ctx.root;
  return std::visit(
      [&](const auto& sub) -> Result<> {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, cli::CiList>) return ci::list(root, sub);
        if constexpr (std::is_same_v<T, cli::CiWait>) {
          // Waiting is the listing of HEAD's pipelines after the wait.
          cli::CiList list;
          list.recursive = sub.recursive;
          list.submodule = sub.sub;
          list.wait = true;
          list.timeout_seconds = sub.timeout_seconds;
          return ci::list(root, list);
        }
        if constexpr (std::is_same_v<T, cli::CiJobs>) return ci::jobs(root, sub);
        if constexpr (std::is_same_v<T, cli::CiLog>) return ci::log(root, sub);
        if constexpr (std::is_same_v<T, cli::CiRun>) return ci_run(root, sub);
        if constexpr (std::is_same_v<T, cli::CiBump>) return ci_bump(root, sub);
        if constexpr (std::is_same_v<T, cli::CiStop>) return ci_stop(root, sub);
      },
      args);
}

}  // namespace velkran::commands
