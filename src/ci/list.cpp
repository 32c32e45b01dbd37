#include "ci/list.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "ci/format.hpp"
#include "ci/json.hpp"
#include "ci/project.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"
#include "json_output.hpp"
#include "tree/groups.hpp"
#include "text.hpp"
#include "tree/tree.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;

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
  for (const Stage& stage : group_stages(jobs)) {
    print("    {} {}\n", status_label(stage.status), paint(stage.name, console::bold));
    for (const gitlab::Job* job : stage.jobs) {
      std::string duration = job->duration ? format_duration(*job->duration) : "";
      print("      {} {} {} {}\n", status_label(job->status),
            text::pad_visible(paint(std::to_string(job->id), console::dim), 8), text::pad_visible(job->name, 30),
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
      nlohmann::json entry = pipeline_json(pipeline);
      entry["stages"] = jobs ? stages_json(*jobs) : nlohmann::json(nullptr);
      entry["jobs"] = jobs ? jobs_json(*jobs) : nlohmann::json(nullptr);
      entry["jobs_error"] = jobs ? nlohmann::json(nullptr) : nlohmann::json(jobs.error().message);
      project["pipelines"].push_back(std::move(entry));
      continue;
    }
    std::string missing = jobs ? "" : fmt::format(" {}", paint("✘ jobs could not be fetched", console::red));
    print("  {} #{} {} {} {}{}\n", status_label(pipeline.status), paint(std::to_string(pipeline.id), console::bold),
          pipeline.ref, paint(short_sha(pipeline.sha), console::dim),
          paint(short_date(pipeline.created_at), console::dim), missing);
    if (jobs) print_jobs_by_stage(*jobs);
  }
  if (listing.json) listing.projects.push_back(std::move(project));
  return {};
}

// Ends `ci list`: writes the JSON document in JSON mode, and fails when some
// pipeline's jobs were missing.
Result<> finish_listing(const Listing& listing) {
  if (listing.json) json_output::write({{"version", json_output::VERSION}, {"projects", listing.projects}});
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

}  // namespace

Result<> list(const fs::path& root, const cli::CiList& args, bool verbose) {
  BranchChoice choice = branch_choice(args);
  Listing listing;
  listing.json = args.json;
  if (args.json) json_output::begin(verbose);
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

}  // namespace velkran::ci
