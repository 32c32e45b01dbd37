#pragma once
// Pushing one repository: the protected-branch rule, whether a branch has
// anything to push, the push itself with the merge-request links the server
// prints, and the closing list of those links.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace velkran::git {

// A link printed by the server during a push, with the pushed repository's
// label ("root" or its path from the root).
struct MergeRequestLink {
  std::string label;
  std::string link;
};

// Succeeds when `branch` is not protected (main, master, or the remote's
// default branch) or `yes` overrides it (warning on standard error); else
// fails with the refusal text. With `warned` the warning is printed only
// while it is false, and sets it: one warning block per run.
Result<> check_protected_branch(const std::filesystem::path& dir, const std::string& branch,
                                const std::string& remote, bool yes, bool* warned = nullptr);

// The refusal text for a protected branch, with its suggested commands.
std::string protected_branch_refusal(const std::string& branch);

// Whether local `branch` has commits that `remote` does not have yet.
Result<bool> needs_push(const std::filesystem::path& dir, const std::string& remote,
                        const std::string& branch);

// The merge-request link in one line of git's error stream, if it holds one.
std::optional<std::string> merge_request_link(std::string_view line);

// Pushes `branch` to `remote` and appends the server's merge-request links
// under `label`; a rejected push shows git's messages and fails. A branch
// without an upstream is given `remote`/`branch` as its upstream.
Result<> push_one(const std::filesystem::path& dir, const std::string& remote, const std::string& branch,
                   bool force, std::vector<MergeRequestLink>& links,
                   const std::string& label);

// Prints the collected links; nothing when there are none.
void print_merge_requests(const std::vector<MergeRequestLink>& links);

}  // namespace velkran::git
