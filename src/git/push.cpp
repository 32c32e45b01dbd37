#include "git/push.hpp"

#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

std::string protected_branch_refusal(const std::string& branch) {
  std::string suggestion = branch == "main" || branch == "master" ? "" : "-b " + branch;
  return fmt::format(
      "Refusing to push to protected branch '{0}'.\n"
      "\n"
      "Branch '{0}' is a default/protected branch (master, main, or remote HEAD).\n"
      "Pushing directly to it can break the project for everyone.\n"
      "\n"
      "If you REALLY know what you are doing, use:\n"
      "\n"
      "    velkran push --yes {1}\n"
      "\n"
      "Consider creating a feature branch instead:\n"
      "\n"
      "    velkran push -b feature/your-branch -m \"your message\"\n",
      branch, suggestion);
}

Result<> check_protected_branch(const fs::path& dir, const std::string& branch,
                                const std::string& remote, bool yes, bool* warned) {
  bool is_protected = branch == "main" || branch == "master";
  if (!is_protected) {
    auto default_branch = remote_default_branch(dir, remote);
    is_protected = default_branch && *default_branch == branch;
  }
  if (!is_protected) return {};
  if (!yes) return std::unexpected(Error{protected_branch_refusal(branch), {}});
  if (warned != nullptr) {
    if (*warned) return {};
    *warned = true;
  }

  using namespace console;
  const Style alarm = red | bold;
  eprint("\n");
  eprint("  {} {} Pushing to protected branch '{}' (--yes override)\n", paint("⚠", alarm),
         paint("WARNING:", alarm), paint(branch, alarm));
  eprint("  {} You are pushing directly to a default/protected branch.\n", paint("⚠", alarm));
  eprint("  {} This affects ALL submodules and the root repository.\n", paint("⚠", alarm));
  eprint("\n");
  return {};
}

Result<bool> needs_push(const fs::path& dir, const std::string& remote, const std::string& branch) {
  const std::string local = "refs/heads/" + branch;
  TRY_ASSIGN(auto has_local, has_ref(dir, local));
  if (!has_local) return false;

  const std::string tracking = remote + "/" + branch;
  TRY_ASSIGN(auto has_tracking, has_ref(dir, tracking));
  if (has_tracking) {
    auto ahead = git_output(dir, {"log", tracking + ".." + local, "--oneline"});
    if (!ahead) return std::unexpected(std::move(ahead.error()));
    return !ahead->empty();
  }

  // The remote does not know the branch: push unless some remote-tracking
  // branch already holds the commit.
  TRY_ASSIGN(auto commit, resolve_ref(dir, local));
  auto containing = remote_branches_containing(dir, commit);
  if (!containing) return true;
  const std::string listing = text::from_utf8_lossy(containing->out);
  for (std::string_view line : text::lines(listing)) {
    if (!text::trim(line).empty()) return false;
  }
  return true;
}

std::optional<std::string> merge_request_link(std::string_view line) {
  std::string_view cleaned = text::trim(line);
  while (cleaned.starts_with("remote:")) cleaned.remove_prefix(std::string_view("remote:").size());
  cleaned = text::trim(cleaned);
  if (cleaned.starts_with("http") && cleaned.find("merge_request") != std::string_view::npos) {
    return std::string(cleaned);
  }
  return std::nullopt;
}

Result<> push_one(const fs::path& dir, const std::string& remote, const std::string& branch, bool force, std::vector<MergeRequestLink>& links, const std::string& label) {
  // A branch without an upstream gets this one, as "push -u" does, so that a
  // later pull knows where to pull from.
  TRY_ASSIGN(auto upstream, upstream_remote(dir, branch));
  // No "--" before them: the remote is the user's own word and git refuses
  // branch names that begin with "-"; the form stays the one users know.
  Args args = {"push"};
  if (upstream.empty()) args.push_back("-u");
  args.insert(args.end(), {remote, branch});
  if (force) args.push_back("--force");
  if (console::verbose()) echo_command(dir, args);

  auto outcome = git_capture(dir, args, process::Stream::Inherit,
                             console::verbose() ? process::Stream::Inherit : process::Stream::Capture);
  if (!outcome) return std::unexpected(std::move(outcome.error()));

  std::string errors = text::from_utf8_lossy(outcome->err);
  std::vector<std::string> found;
  std::vector<std::string_view> other_lines;
  for (std::string_view line : text::lines(errors)) {
    if (auto link = merge_request_link(line)) {
      found.push_back(std::move(*link));
      continue;
    }
    if (console::verbose()) console::eprint("{}\n", line);
    other_lines.push_back(line);
  }

  if (!outcome->success()) {
    if (!console::verbose()) {
      for (std::string_view line : other_lines) console::eprint("{}\n", line);
    }
    return std::unexpected(exit_error(dir, args, outcome->exit_code, outcome->signal));
  }
  for (auto& link : found) links.push_back({label, std::move(link)});
  return {};
}

void print_merge_requests(const std::vector<MergeRequestLink>& links) {
  if (links.empty()) return;
  using namespace console;
  print("\n  {}\n", paint("Merge requests:", bold));
  for (const auto& entry : links) {
    print("  {} {}: {}\n", paint("→", cyan), paint(entry.label, bold), paint(entry.link, cyan));
  }
}

}  // namespace velkran::git
