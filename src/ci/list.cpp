#include "ci/list.hpp"

#include <chrono>
#include <set>
#include <vector>

#include "ci/pipeline_view.hpp"
#include "ci/project.hpp"
#include "ci/wait.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"
#include "json_output.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;
using console::print;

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

// A project of the listing, with its client or why it has none.
struct Project {
  std::string label;
  fs::path dir;
  Result<gitlab::GitLabClient> client;
};

// What `ci list` has written or gathered: text lines go out as they come; in
// JSON mode the projects are gathered for one document at the end.
struct Listing {
  bool json = false;
  nlohmann::json projects = nlohmann::json::array();
  std::vector<std::string> job_failures;      // "label #id: message" and the reasons
  std::vector<std::string> project_failures;  // "label: message"
};

// The projects listed: the one named (root by default), or with --recursive
// the root and each repository of the tree once, under its first place in
// discovery order. Only the root's (or the named project's) failure ends the
// command; a submodule's travels with it.
Result<std::vector<Project>> projects_of(const fs::path& root, const cli::CiList& args) {
  std::vector<Project> projects;
  if (!args.recursive) {
    TRY_ASSIGN(auto dir, resolve_project_dir(root, args.submodule));
    TRY_ASSIGN(auto client, gitlab::client_for_repository(dir, root));
    projects.push_back(Project{args.submodule.value_or("root"), dir, std::move(client)});
    return projects;
  }
  tree::SubmoduleTree tree = tree::build(root);
  TRY_ASSIGN(auto root_client, gitlab::client_for_repository(root, root));
  const std::string root_server = root_client.base_url;
  projects.push_back(Project{"root", root, std::move(root_client)});
  std::set<std::string> seen;
  for (const auto& node : tree.nodes) {
    bool first = seen.insert(tree::normalize_url(node.url)).second;
    if (!first || !node.initialized) continue;
    // The root's client is the root's server whenever no server is configured.
    projects.push_back(Project{node.rel_path, node.dir, gitlab::client_for_submodule(node.dir, root, root_server)});
  }
  return projects;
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
      TRY_ASSIGN(auto head, git::resolve_ref(dir, "HEAD"));
      sha = std::move(head);
      break;
    }
    case BranchChoice::Kind::CurrentBranch: {
      TRY_ASSIGN(auto branch, git::current_branch(dir));
      if (!branch) return fail("HEAD is detached in {} — specify branch name explicitly", label);
      ref = std::move(*branch);
      break;
    }
    case BranchChoice::Kind::Named:
      ref = choice.name;
      break;
  }

  TRY_ASSIGN(auto pipelines, gitlab::list_pipelines(client, ref, sha, limit));
  nlohmann::json project = {{"name", label}, {"pipelines", nlohmann::json::array()}};
  if (pipelines.empty() && !listing.json) print("{}\n", paint("  No pipelines found.", console::dim));
  for (const auto& pipeline : pipelines) {
    PipelineView view = fetch_pipeline_view(client, pipeline);
    collect_job_failures(view, label, listing.job_failures);
    if (listing.json) {
      project["pipelines"].push_back(pipeline_view_json(view));
      continue;
    }
    print_pipeline_line(view.pipeline, view.jobs_error.has_value(), 2);
    if (!view.jobs_error) print_stages(view, 4);
  }
  if (listing.json) listing.projects.push_back(std::move(project));
  return {};
}

// A submodule's project that could not be listed: said on standard error with
// its reasons, kept for the end.
void project_failed(const std::string& label, const Error& error, Listing& listing) {
  console::eprint("  {} {}\n", paint("✘", console::red), error.message);
  for (const std::string& cause : error.causes) console::eprint("    {}\n", cause);
  listing.project_failures.push_back(fmt::format("{}: {}", label, error.message));
  if (listing.json) listing.projects.push_back({{"name", label}, {"error", error_json(error)}});
}

// The error that ends `ci list` when some project or some pipeline's jobs
// were missing.
std::optional<Error> listing_error(const Listing& listing) {
  const auto& projects = listing.project_failures;
  const auto& jobs = listing.job_failures;
  if (!projects.empty()) {
    Error error = make_error("{} project{} of the tree could not be listed", projects.size(),
                             projects.size() == 1 ? "" : "s");
    error.causes = projects;
    error.causes.insert(error.causes.end(), jobs.begin(), jobs.end());
    return error;
  }
  if (jobs.empty()) return std::nullopt;
  Error error = make_error("The jobs of {} pipeline{} could not be fetched", jobs.size(), jobs.size() == 1 ? "" : "s");
  error.causes = jobs;
  return error;
}

}  // namespace

Result<> list(const fs::path& root, const cli::CiList& args) {
  BranchChoice choice = branch_choice(args);
  Listing listing;
  listing.json = args.json;
  if (args.json) json_output::begin();

  TRY_ASSIGN(auto projects, projects_of(root, args));

  std::optional<std::chrono::seconds> timeout;
  if (args.timeout_seconds) timeout = std::chrono::seconds(*args.timeout_seconds);
  std::optional<WaitOutcome> waited;
  if (args.wait) {
    std::vector<WaitProject> watched;
    for (const Project& project : projects) {
      if (project.client) watched.push_back(WaitProject{project.label, project.dir, &*project.client});
    }
    TRY_ASSIGN(auto outcome, wait_for_head_pipelines(watched, timeout));
    waited = std::move(outcome);
  }

  for (std::size_t i = 0; i < projects.size(); ++i) {
    const Project& project = (projects)[i];
    if (args.recursive && !listing.json) {
      print("{}{}\n", i == 0 ? "" : "\n", paint(project.label, console::bold | console::underline));
    }
    Result<> listed = project.client
                          ? list_project_pipelines(*project.client, project.dir, project.label, choice, args.limit,
                                                   listing)
                          : Result<>(std::unexpected(project.client.error()));
    if (listed) continue;
    // The root's (or the one named project's) failure ends the command.
    if (i == 0) return listed;
    project_failed(project.label, listed.error(), listing);
  }

  if (listing.json) json_output::write({{"version", json_output::VERSION}, {"projects", listing.projects}});
  if (waited) {
    if (auto error = wait_error(*waited, timeout)) return std::unexpected(std::move(*error));
  }
  if (auto error = listing_error(listing)) return std::unexpected(std::move(*error));
  return {};
}

}  // namespace velkran::ci
