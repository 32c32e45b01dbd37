#pragma once
// Whether the commit each parent records for a submodule exists on one of the
// submodule's remote branches: one state per node, then the report.

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "check/findings.hpp"
#include "error.hpp"
#include "platform/process.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

namespace commit_state {
struct OnRemote { std::string branch; };         // first remote branch containing the commit
struct NotOnRemote {                             // present locally, on no remote branch
  std::string commit;
  std::string local_branch;                      // a local branch holding it (unpushed work); may be empty
};
struct NoRemote {};                              // the clone has no remote
struct UnknownLocally { std::string commit; };   // not in the clone's object store
struct NotInitialised {};                        // not cloned
struct ExpectedError { std::string message; };   // the recorded commit could not be read
struct CheckFailed { std::string message; };     // a git query of the check failed
}  // namespace commit_state

// A submodule whose recorded commit no remote branch holds.
struct RepairEntry {
  std::string commit;
  std::size_t node = 0;
};

struct CommitState {
  using Outcome = std::variant<commit_state::OnRemote, commit_state::NotOnRemote, commit_state::NoRemote,
                               commit_state::UnknownLocally, commit_state::NotInitialised,
                               commit_state::ExpectedError, commit_state::CheckFailed>;
  std::size_t node = 0;
  Outcome outcome;
};

// (normalised repository URL, commit) pairs some copy found on a remote.
using RemoteSeen = std::set<std::pair<std::string, std::string>>;

struct CommitStates {
  std::vector<CommitState> states;  // in node discovery order
  RemoteSeen remote_seen;
};

// The commit the parent records for a submodule, echoed when verbose.
Result<std::string> expected_commit(const tree::SubmoduleNode& node);

// The state of every node of `tree`, in discovery order.
CommitStates collect_commit_states(const tree::SubmoduleTree& tree, const RunContext& ctx);

// What the report found to advise on: commits only a local branch holds
// (to push) and commits that are nowhere else (to repair).
struct Advice {
  std::vector<std::string> unpushed;  // labels of submodules whose commit is on a local branch only
  bool repair_missing = false;        // some commit is on no branch at all
};

// Prints one line per state and records it as a finding; appends the issues
// and the commits to repair, and returns what to advise.
Advice report_commit_states(const tree::SubmoduleTree& tree, const CommitStates& collected,
                            std::vector<std::string>& issues, std::vector<RepairEntry>& repairs, Findings& findings);

// The issue text of a recorded commit found on no remote branch.
std::string not_on_remote_issue(const std::string& label, const std::string& commit);

// The first 12 characters of a commit id, as the integrity report shows it.
std::string check_short(std::string_view commit);

// A child's exit status as the verbose lines show it: "exit code: N", in
// hexadecimal when the code's highest bit is set, or the terminating signal.
std::string exit_status_text(const process::Outcome& outcome);

}  // namespace velkran::check
