#pragma once
// Reading one repository's status block from git: the branch line and the
// entries from one `status --porcelain --branch`, the commit line from one
// `log -1`.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "git/reads.hpp"
#include "status/format.hpp"

namespace velkran::status {

// What the "## ..." line of `status --porcelain --branch` says.
struct BranchLine {
  std::string branch;      // empty when HEAD is detached
  bool unborn = false;     // the branch has no commit yet
  std::uint32_t ahead = 0; // commits ahead of the upstream
  std::uint32_t behind = 0; // commits of the upstream not in HEAD
};

// Parses the "## ..." header line (with or without the "## ").
BranchLine parse_branch_line(std::string_view line);

// One repository as the status block shows it, with HEAD's full commit id
// (empty without a commit).
struct RepoReading {
  RepoStatus status;
  std::string head;
  std::vector<std::string> entries;  // the porcelain entry lines `status.changes` was parsed from
};

// Reads the repository at `dir` with two git processes (one without any
// commit, or when its HEAD summary is `known`; one more where its git
// directory cannot be read from the files), not looking into the
// submodules in `unchecked` (see git::porcelain_with_branch); a git that
// fails is an error naming the directory.
Result<RepoReading> read_repo(const std::filesystem::path& dir, const git::UncheckedSubmodules& unchecked = {},
                              const git::HeadSummary* known = nullptr);

// read_repo with the output of `git::porcelain_with_branch` already at hand.
Result<RepoReading> read_repo_from(const std::filesystem::path& dir, std::string_view porcelain,
                                   const git::HeadSummary* known = nullptr);

// The entry lines of git's own `status --porcelain` in `dir`, every submodule looked into.
Result<std::vector<std::string>> read_entries(const std::filesystem::path& dir);

// The entry lines of porcelain text (a trailing "\r" removed, empty lines left out).
std::vector<std::string> entry_lines(std::string_view porcelain);

// Puts entry lines back together as the porcelain text they came from.
std::string join_entries(const std::vector<std::string>& entries);

}  // namespace velkran::status
