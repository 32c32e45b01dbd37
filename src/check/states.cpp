#include "check/states.hpp"

#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "parallel/transcribed.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::check {

namespace fs = std::filesystem;
using console::paint;

std::string check_short(std::string_view commit) { return std::string(commit.substr(0, 12)); }

std::string not_on_remote_issue(const std::string& label, const std::string& commit) {
  return fmt::format("{}: commit {} is NOT on any remote branch", label, check_short(commit));
}

std::string exit_status_text(const process::Outcome& outcome) {
  if (outcome.signal != 0) return fmt::format("signal: {}", outcome.signal);
  auto code = static_cast<std::uint32_t>(outcome.exit_code);
  if ((code & 0x8000'0000u) != 0) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", outcome.exit_code);
}

Result<std::string> expected_commit(const tree::SubmoduleNode& node) {
  // Discovery read the gitlink from the parent's index, where this pointer lives.
  if (console::verbose()) {
    console::print("    {} ls-tree: {} → {}\n", paint("▸", console::dim), text::visible(node.path), node.recorded);
  }
  return node.recorded;
}

namespace {

using namespace commit_state;

// The state of one node: the parent's pointer looked up in the clone and
// among its remote branches.
CommitState::Outcome node_state(const tree::SubmoduleNode& node) {
  if (!node.initialized) return NotInitialised{};

  auto expected = expected_commit(node);
  if (!expected) return ExpectedError{expected.error().message};
  const std::string& commit = *expected;

  auto remotes = git::git_output(node.dir, {"remote"});
  if (!remotes) return CheckFailed{"Failed to list remotes"};
  if (remotes->empty()) return NoRemote{};

  // The answer is read whatever the exit status says; git refuses a commit it
  // does not hold, and only then is the object store asked.
  auto outcome = git::remote_branches_containing(node.dir, commit);
  if (!outcome) return CheckFailed{fmt::format("Failed to check remote branches for commit {}", commit)};
  if (!outcome->success() && !git::has_commit(node.dir, commit)) return UnknownLocally{commit};
  if (console::verbose()) {
    console::print("    {} branch -r --contains: exit={}\n", paint("▸", console::dim),
                   exit_status_text(*outcome));
  }
  std::string output = text::from_utf8_lossy(outcome->out);
  auto all = text::lines(output);
  std::string branch = all.empty() ? "" : std::string(text::trim(all.front()));
  if (branch.empty()) {
    // A local branch holding it makes it unpushed work rather than a lost commit.
    return NotOnRemote{commit, git::local_branch_containing(node.dir, commit).value_or("")};
  }
  return OnRemote{branch};
}

// The line (and issue) of a submodule that is not cloned: its pointer is
// compared with the HEAD of the canonical copy when that one is cloned.
void report_not_initialised(const tree::SubmoduleTree& tree, std::size_t index,
                            std::vector<std::string>& issues, Findings& findings) {
  using namespace console;
  const tree::SubmoduleNode& node = tree.nodes[index];
  const tree::CopyGroup* group = tree::group_of(tree, index);
  std::optional<std::size_t> canonical;
  if (group != nullptr) canonical = group->canonical;
  auto expected = expected_commit(node);
  if (expected && canonical && tree.nodes[*canonical].initialized) {
    const tree::SubmoduleNode& reference = tree.nodes[*canonical];
    std::string head = git::head_commit(reference.dir).value_or("");
    if (head.empty()) head = "?";
    std::string short_expected = check_short(*expected);
    if (head == *expected) {
      findings.push_back({FindingKind::PointerMatches, node.rel_path, *expected, reference.rel_path, std::nullopt, {}});
      print("  {} {} — {} {} (not cloned, pointer matches canonical {})\n", paint("✔", green), text::visible(node.rel_path),
            paint(short_expected, dim), paint("✔", green), paint(reference.rel_path, dim));
      return;
    }
    std::string short_head = check_short(head);
    print("  {} {} — pointer {} ≠ canonical {} ({})\n", paint("⚠", yellow), paint(node.rel_path, bold),
          paint(short_expected, yellow), paint(short_head, yellow), paint(reference.rel_path, dim));
    issues.push_back(fmt::format("{}: pointer {} diverges from canonical {} ({})", node.rel_path,
                                 short_expected, short_head, reference.rel_path));
    findings.push_back({FindingKind::PointerDiverges, node.rel_path, *expected, reference.rel_path, issues.back(), {}});
    return;
  }
  findings.push_back({FindingKind::NotInitialized, node.rel_path, expected.value_or(""), "", std::nullopt, {}});
  print("  {} {} — {}\n", paint("·", dim), paint(node.rel_path, dim),
        paint("not initialized (run `velkran co -f <branch>` or `git submodule update --init`)", dim));
}

}  // namespace

CommitStates collect_commit_states(const tree::SubmoduleTree& tree, const RunContext& ctx) {
  console::print("\n{}\n", paint("Checking submodule commit integrity...", console::bold));
  CommitStates collected;
  // Read-only queries, up to -j repositories at once; the verbose lines come
  // out in discovery order.
  parallel::ordered_transcribed(
      tree.nodes.size(), ctx.jobs, [&](std::size_t index) { return node_state(tree.nodes[index]); },
      [&](std::size_t index, CommitState::Outcome outcome) {
        if (std::holds_alternative<OnRemote>(outcome)) {
          collected.remote_seen.emplace(tree.nodes[index].key, tree.nodes[index].recorded);
        }
        collected.states.push_back({index, std::move(outcome)});
        return true;
      });
  return collected;
}

Advice report_commit_states(const tree::SubmoduleTree& tree, const CommitStates& collected,
                            std::vector<std::string>& issues, std::vector<RepairEntry>& repairs, Findings& findings) {
  using namespace console;
  Advice advice;
  for (const CommitState& state : collected.states) {
    const tree::SubmoduleNode& node = tree.nodes[state.node];
    const std::string& label = node.rel_path;
    auto seen_by_sibling = [&](const std::string& commit) {
      return collected.remote_seen.contains({node.key, commit});
    };
    auto print_sibling = [&](const std::string& commit) {
      findings.push_back({FindingKind::ViaSibling, label, commit, "", std::nullopt, {}});
      print("  {} {} — {} on remote {}\n", paint("✔", green), text::visible(label), paint(check_short(commit), dim),
            paint("(via sibling)", dim));
    };

    std::visit(
        [&](const auto& outcome) {
          using T = std::decay_t<decltype(outcome)>;
          if constexpr (std::is_same_v<T, OnRemote>) {
            std::string commit = expected_commit(node).value_or("");
            findings.push_back({FindingKind::OnRemote, label, commit, outcome.branch, std::nullopt, {}});
            print("  {} {} — {} on {}\n", paint("✔", green), text::visible(label), paint(check_short(commit), dim),
                  text::visible(outcome.branch));
          } else if constexpr (std::is_same_v<T, NotOnRemote>) {
            if (seen_by_sibling(outcome.commit)) {
              print_sibling(outcome.commit);
              return;
            }
            std::string unpushed;
            if (!outcome.local_branch.empty()) {
              unpushed = " " + paint(fmt::format("(unpushed, on local branch {})", outcome.local_branch), yellow);
              advice.unpushed.push_back(label);
            } else {
              advice.repair_missing = true;
            }
            print("  {} {} — {} is {} on any remote{}\n", paint("✘", red | bold), paint(label, bold),
                  check_short(outcome.commit), paint("NOT FOUND", red | bold), unpushed);
            issues.push_back(not_on_remote_issue(label, outcome.commit));
            findings.push_back(
                {FindingKind::NotOnRemote, label, outcome.commit, outcome.local_branch, issues.back(), {}});
            repairs.push_back({outcome.commit, state.node});
          } else if constexpr (std::is_same_v<T, NoRemote>) {
            print("  {} {} — {}\n", paint("⚠", yellow), paint(label, bold), paint("no remote configured", yellow));
            issues.push_back(fmt::format("{}: no remote configured", label));
            findings.push_back({FindingKind::NoRemote, label, node.recorded, "", issues.back(), {}});
          } else if constexpr (std::is_same_v<T, UnknownLocally>) {
            if (seen_by_sibling(outcome.commit)) {
              print_sibling(outcome.commit);
              return;
            }
            print("  {} {} — {} {} (try --fetch)\n", paint("⚠", yellow), paint(label, bold),
                  check_short(outcome.commit), paint("unknown locally", yellow));
            issues.push_back(fmt::format("{}: commit {} is unknown locally (try `velkran check --fetch`)", label,
                                         check_short(outcome.commit)));
            findings.push_back({FindingKind::UnknownLocally, label, outcome.commit, "", issues.back(), {}});
          } else if constexpr (std::is_same_v<T, NotInitialised>) {
            report_not_initialised(tree, state.node, issues, findings);
          } else if constexpr (std::is_same_v<T, ExpectedError>) {
            print("  {} {} — {}\n", paint("✘", red | bold), paint(label, bold), text::visible(outcome.message));
            issues.push_back(fmt::format("{}: could not determine expected commit: {}", label, outcome.message));
            findings.push_back({FindingKind::ExpectedError, label, "", outcome.message, issues.back(), {}});
          } else {
            print("  {} {} — {}\n", paint("✘", red | bold), paint(label, bold), text::visible(outcome.message));
            issues.push_back(fmt::format("{}: check failed: {}", label, outcome.message));
            findings.push_back({FindingKind::CheckFailed, label, node.recorded, outcome.message, issues.back(), {}});
          }
        },
        state.outcome);
  }
  return advice;
}

}  // namespace velkran::check
