#include "commands/ci_view.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <set>
#include <vector>

#include "commands/ci_format.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "gitlab/records.hpp"
#include "platform/path.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"
#include "text.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;
namespace cf = ci_format;

namespace {

// Which pipelines `ci list` shows.
struct BranchChoice {
  enum class Kind { HeadCommit, CurrentBranch, Named } kind = Kind::HeadCommit;
  std::string name;  // for Named
};

BranchChoice branch_choice(const cli::CiList& args) {
  if (args.branch) {
    if (*args.branch) return {BranchChoice::Kind::Named, **args.branch};
    return {BranchChoice::Kind::CurrentBranch, {}};
  }
  if (args.all) return {BranchChoice::Kind::CurrentBranch, {}};
  return {};
}

void print_jobs_by_stage(const std::vector<gitlab::Job>& jobs) {
  std::vector<std::string> stages;
  for (const auto& job : jobs) {
    if (std::ranges::find(stages, job.stage) == stages.end()) stages.push_back(job.stage);
  }
  for (const auto& stage : stages) {
    std::vector<const gitlab::Job*> members;
    std::vector<std::string> statuses;
    for (const auto& job : jobs) {
      if (job.stage != stage) continue;
      members.push_back(&job);
      statuses.push_back(job.status);
    }
    print("    {} {}\n", status_label(cf::stage_status(statuses)), paint(stage, console::bold));
    for (const gitlab::Job* job : members) {
      std::string duration = job->duration ? cf::format_duration(*job->duration) : "";
      print("      {} {} {} {}\n", status_label(job->status),
            cf::pad_visible(paint(std::to_string(job->id), console::dim), 8), cf::pad_visible(text::visible(job->name), 30),
            paint(duration, console::dim));
    }
  }
}

// Pipelines whose jobs could not be fetched, as "label #id: message".
using JobFailures = std::vector<std::string>;

// What `ci list` has written or gathered: text lines go out as they come; in
// JSON mode the projects are gathered for one document at the end.
struct Listing {
  bool json = false;
  nlohmann::json projects = nlohmann::json::array();
  JobFailures failures;
};

// Writes a JSON document and a line end to standard output.
void write_json(const nlohmann::json& document) {
  console::out(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// Prints (or gathers) one project's pipelines under the filter the branch
// choice gives. A pipeline whose jobs cannot be fetched says so on its line
// and is added to the failures; the listing goes on.
Result<> list_project_pipelines(const gitlab::GitLabClient& client, const fs::path& dir, const std::string& label,
                                const BranchChoice& choice, std::uint64_t limit, Listing& listing) {
  std::optional<std::string> ref;
  std::optional<std::string> sha;
  switch (choice.kind) {
    case BranchChoice::Kind::HeadCommit: {
      auto head = git::resolve_ref(dir, "HEAD");
      if (!head) return std::unexpected(std::move(head.error()));
      sha = std::move(*head);
      break;
    }
    case BranchChoice::Kind::CurrentBranch: {
      auto branch = git::current_branch(dir);
      if (!branch) return std::unexpected(std::move(branch.error()));
      if (!*branch) return fail("HEAD is detached in {} — specify branch name explicitly", label);
      ref = std::move(**branch);
      break;
    }
    case BranchChoice::Kind::Named:
      ref = choice.name;
      break;
  }

  auto pipelines = gitlab::list_pipelines(client, ref, sha, limit);
  if (!pipelines) return std::unexpected(std::move(pipelines.error()));
  nlohmann::json project = {{"name", label}, {"pipelines", nlohmann::json::array()}};
  if (pipelines->empty() && !listing.json) print("{}\n", paint("  No pipelines found.", console::dim));
  for (const auto& pipeline : *pipelines) {
    auto jobs = gitlab::pipeline_jobs(client, pipeline.id);
    if (!jobs) listing.failures.push_back(fmt::format("{} #{}: {}", label, pipeline.id, jobs.error().message));
    if (listing.json) {
      nlohmann::json entry = cf::pipeline_json(pipeline);
      entry["stages"] = jobs ? cf::stages_json(*jobs) : nlohmann::json(nullptr);
      entry["jobs"] = nullptr;
      if (jobs) {
        entry["jobs"] = nlohmann::json::array();
        for (const auto& job : *jobs) entry["jobs"].push_back(cf::job_json(job));
      }
      entry["jobs_error"] = jobs ? nlohmann::json(nullptr) : nlohmann::json(jobs.error().message);
      project["pipelines"].push_back(std::move(entry));
      continue;
    }
    std::string missing = jobs ? "" : fmt::format(" {}", paint("✘ jobs could not be fetched", console::red));
    print("  {} #{} {} {} {}{}\n", status_label(pipeline.status), paint(std::to_string(pipeline.id), console::bold),
          text::visible(pipeline.ref), paint(cf::short_sha(pipeline.sha), console::dim),
          paint(cf::short_date(pipeline.created_at), console::dim), missing);
    if (jobs) print_jobs_by_stage(*jobs);
  }
  if (listing.json) listing.projects.push_back(std::move(project));
  return {};
}

// Ends `ci list`: writes the JSON document in JSON mode, and fails when some
// pipeline's jobs were missing.
Result<> finish_listing(const Listing& listing) {
  if (listing.json) write_json({{"version", cf::JSON_VERSION}, {"projects", listing.projects}});
  const JobFailures& failures = listing.failures;
  if (failures.empty()) return {};
  Error error = make_error("The jobs of {} pipeline{} could not be fetched", failures.size(),
                           failures.size() == 1 ? "" : "s");
  error.causes = failures;
  return std::unexpected(std::move(error));
}

Result<> list_recursive(const fs::path& root, const BranchChoice& choice, std::uint64_t limit, Listing& listing,
                        bool verbose) {
  tree::SubmoduleTree tree = tree::build(root, verbose);
  auto root_client = gitlab::client_for_repository(root, root);
  if (!root_client) return std::unexpected(std::move(root_client.error()));
  if (!listing.json) print("{}\n", paint("root", console::bold | console::underline));
  if (auto listed = list_project_pipelines(*root_client, root, "root", choice, limit, listing); !listed) {
    return listed;
  }

  std::set<std::string> seen;
  for (const auto& node : tree.nodes) {
    bool first = seen.insert(tree::normalize_url(node.url)).second;
    if (!first || !node.initialized) continue;
    if (!listing.json) print("\n{}\n", paint(node.rel_path, console::bold | console::underline));
    // The root's client is the root's server whenever no server is configured.
    auto client = gitlab::client_for_submodule(node.dir, root, root_client->base_url);
    Result<> listed = client ? list_project_pipelines(*client, node.dir, node.rel_path, choice, limit, listing)
                             : Result<>(std::unexpected(std::move(client.error())));
    if (!listed) {
      console::eprint("  {} {}\n", paint("✘", console::red), listed.error().message);
      if (listing.json) listing.projects.push_back({{"name", node.rel_path}, {"error", listed.error().message}});
    }
  }
  return {};
}

// Picks the job whose log is shown: the first failed, else the first running,
// else the first job of the pipeline.
Result<std::uint64_t> select_job(const gitlab::GitLabClient& client, std::uint64_t pipeline_id) {
  auto jobs = gitlab::pipeline_jobs(client, pipeline_id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (jobs->empty()) return fail("No jobs found in pipeline {}", pipeline_id);
  std::vector<std::string> statuses;
  for (const auto& job : *jobs) statuses.push_back(job.status);
  const gitlab::Job* chosen = &(*jobs)[cf::pick_log_job(statuses)];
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
    bool ended = cf::is_final_status(job->status);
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

Result<fs::path> resolve_project_dir(const fs::path& root, const std::optional<std::string>& submodule,
                                     bool verbose) {
  if (!submodule) return root;
  std::string_view name = *submodule;
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);

  tree::SubmoduleTree tree = tree::build(root, verbose);
  for (const tree::SubmoduleNode& node : tree.nodes) {
    if (node.rel_path == name || node.path == name) return node.dir;
  }
  fs::path candidate = root / platform::to_path(name);
  std::error_code ec;
  if (fs::exists(candidate / ".git", ec)) return candidate;
  return fail("Submodule '{}' not found", name);
}

Result<std::optional<gitlab::Pipeline>> latest_pipeline_for_head(const gitlab::GitLabClient& client,
                                                                 const fs::path& dir) {
  auto head = git::resolve_ref(dir, "HEAD");
  if (!head) return std::unexpected(std::move(head.error()));
  auto pipelines = gitlab::list_pipelines(client, std::nullopt, *head, 1);
  if (!pipelines) return std::unexpected(std::move(pipelines.error()));
  if (pipelines->empty()) return std::nullopt;
  return std::move(pipelines->front());
}

Result<> ci_list(const fs::path& root, const cli::CiList& args, bool verbose) {
  BranchChoice choice = branch_choice(args);
  Listing listing;
  listing.json = args.json;
  if (args.recursive) {
    if (auto listed = list_recursive(root, choice, args.limit, listing, verbose); !listed) return listed;
    return finish_listing(listing);
  }
  auto dir = resolve_project_dir(root, args.submodule, verbose);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto client = gitlab::client_for_repository(*dir, root);
  if (!client) return std::unexpected(std::move(client.error()));
  auto listed = list_project_pipelines(*client, *dir, args.submodule.value_or("root"), choice, args.limit, listing);
  if (!listed) return listed;
  return finish_listing(listing);
}

Result<> ci_jobs(const fs::path& root, const cli::CiJobs& args, bool verbose) {
  auto dir = resolve_project_dir(root, args.sub, verbose);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto client = gitlab::client_for_repository(*dir, root);
  if (!client) return std::unexpected(std::move(client.error()));

  std::uint64_t pipeline_id = 0;
  nlohmann::json pipeline_status = nullptr;
  if (args.pipeline_id) {
    pipeline_id = *args.pipeline_id;
  } else {
    auto latest = latest_pipeline_for_head(*client, *dir);
    if (!latest) return std::unexpected(std::move(latest.error()));
    if (!*latest) return fail("No pipelines found for current commit");
    pipeline_id = (*latest)->id;
    pipeline_status = (*latest)->status;
    // With --json, standard output holds the document alone.
    std::string line = fmt::format("{} Using pipeline {} ({})\n", paint("ℹ", console::cyan),
                                   paint(std::to_string(pipeline_id), console::bold), status_label((*latest)->status));
    args.json ? console::err(line) : console::out(line);
  }

  auto jobs = gitlab::pipeline_jobs(*client, pipeline_id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (args.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& job : *jobs) list.push_back(cf::job_json(job));
    write_json({{"version", cf::JSON_VERSION},
                {"pipeline", {{"id", pipeline_id}, {"status", pipeline_status}}},
                {"stages", cf::stages_json(*jobs)},
                {"jobs", std::move(list)}});
    return {};
  }
  if (jobs->empty()) {
    print("{}\n", paint("No jobs in this pipeline.", console::dim));
    return {};
  }
  auto row = [](std::string_view id, std::string_view name, std::string_view stage, std::string_view status,
                std::string_view duration, std::string_view runner) {
    print("{} {} {} {} {} {}\n", cf::pad_visible(id, 10), cf::pad_visible(name, 30), cf::pad_visible(stage, 16),
          cf::pad_visible(status, 12), cf::pad_visible(duration, 10), runner);
  };
  using console::bold;
  row(paint("ID", bold), paint("NAME", bold), paint("STAGE", bold), paint("STATUS", bold), paint("DURATION", bold),
      paint("RUNNER", bold));
  for (const auto& job : *jobs) {
    std::string duration = job.duration ? cf::format_seconds(*job.duration) : "";
    std::string runner = job.runner && job.runner->description && !job.runner->description->empty()
                             ? *job.runner->description
                             : "-";
    row(std::to_string(job.id), text::visible(job.name), paint(job.stage, console::dim), status_label(job.status),
        paint(duration, console::dim), paint(runner, console::dim));
  }
  return {};
}

Result<> ci_log(const fs::path& root, const cli::CiLog& args, bool verbose) {
  cf::LogArgs log_args = cf::classify_log_args(args.args);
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

}  // namespace velkran::commands
