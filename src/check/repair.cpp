#include "check/repair.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/groups.hpp"
#include "text.hpp"

namespace velkran::check {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The repository's branch; none when detached (or when git fails).
std::optional<std::string> branch_or_none(const fs::path& dir) {
  return git::current_branch(dir).value_or(std::nullopt);
}

// The remote branch a submodule is reset to: its own branch on origin, else
// origin's master, else origin's main. Returns (local branch, remote ref).
std::optional<std::pair<std::string, std::string>> reset_target(const fs::path& dir, const std::string& branch) {
  for (const std::string& candidate : {branch, std::string("master"), std::string("main")}) {
    std::string target = "origin/" + candidate;
    if (git::ref_exists(dir, target)) return std::pair{candidate, target};
  }
  return std::nullopt;
}

}  // namespace

Result<> repair_missing_commits(const tree::SubmoduleTree& tree, const std::vector<RepairEntry>& repairs,
                                std::vector<std::string>& issues) {
  using namespace console;
  print("\n{} {}\n", paint("🔧", bold), paint("Fixing submodules with missing remote commits...", bold));

  std::optional<std::string> root_branch = branch_or_none(tree.root);
  std::set<std::size_t> fixed;
  std::uint32_t fixed_count = 0;
  std::vector<std::string> fixed_issues;

  for (const RepairEntry& entry : repairs) {
    const tree::SubmoduleNode& node = tree.nodes[entry.node];
    const std::string label = paint(node.rel_path, bold);

    std::optional<std::string> branch = branch_or_none(node.dir);
    if (!branch) branch = root_branch;
    if (!branch) {
      print("  {} {} — cannot fix: no branch to reset to\n", paint("⚠", yellow), text::visible(label));
      continue;
    }
    auto target = reset_target(node.dir, *branch);
    if (!target) {
      print("  {} {} — cannot fix: no valid remote branch found\n", paint("⚠", yellow), text::visible(label));
      continue;
    }
    const auto& [local_branch, remote_ref] = *target;

    TRY_ASSIGN(auto tip, git::resolve_ref(node.dir, remote_ref));

    // The commits the reset moves away from stay on a branch of their own.
    tree::AlignPolicy policy = tree::policies::repair_reset;
    policy.branch = local_branch;
    TRY_ASSIGN(auto reset, tree::align(node, {}, remote_ref, policy));
    if (!reset) continue;
    print("  {} {} — {} → {} (reset to {})\n", paint("✔", green), text::visible(label),
          paint(git::short_commit(entry.commit), red), paint(git::short_commit(tip), green), paint(remote_ref, cyan));

    ++fixed_count;
    fixed.insert(entry.node);
    fixed_issues.push_back(not_on_remote_issue(node.rel_path, entry.commit));
  }

  if (fixed_count == 0) return {};

  print("\n{} {}\n", paint("⚙", dim), paint("Aligning duplicate submodules...", dim));
  if (auto aligned = align_fixed_duplicates(tree, fixed); !aligned) return aligned;

  print("\n{} Fixed {} submodule(s). Pointers staged in parent repos.\n", paint("✔", green | bold), fixed_count);
  print("  Review with {} then: {} + {}\n", paint("velkran status", bold),
        paint("velkran commit -m \"fix submodule pointers\"", bold), paint("velkran push", bold));

  // Only the findings that were repaired go: a submodule that could not be
  // reset still has its commit on no remote, and other findings about a
  // repaired submodule (or one whose path merely starts the same) still hold.
  std::erase_if(issues, [&](const std::string& issue) {
    return std::ranges::find(fixed_issues, issue) != fixed_issues.end();
  });
  return {};
}

Result<> align_fixed_duplicates(const tree::SubmoduleTree& tree, const std::set<std::size_t>& fixed) {
  using namespace console;
  for (const auto* group : tree::duplicate_groups(tree)) {
    std::vector<std::size_t> cloned;
    std::ranges::copy_if(group->members, std::back_inserter(cloned),
                         [&](std::size_t member) { return tree.nodes[member].initialized; });
    if (cloned.size() < 2) continue;
    const std::size_t canonical = group->canonical;

    // Only repositories that were repaired are aligned, to the repaired copy;
    // other groups are left as they are for `sync` to handle.
    std::optional<std::size_t> reference;
    if (fixed.contains(canonical)) {
      reference = canonical;
    } else if (auto first_fixed = std::ranges::find_if(cloned, [&](std::size_t m) { return fixed.contains(m); });
               first_fixed != cloned.end()) {
      reference = *first_fixed;
    }
    if (!reference) continue;
    const tree::SubmoduleNode& source = tree.nodes[*reference];
    const char* kind = *reference == canonical ? "canonical" : "fixed instance";

    TRY_ASSIGN(auto head_read, git::head_commit(source.dir));
    const std::string& head = head_read;
    std::string short_head = git::short_commit(head);
    // A commit that never reached the remote comes from the reference copy.
    tree::AlignPolicy policy = tree::policies::repair_follow;
    policy.branch = branch_or_none(source.dir);

    for (std::size_t member : cloned) {
      if (member == *reference) continue;
      const tree::SubmoduleNode& node = tree.nodes[member];
      if (git::head_commit(node.dir).value_or("") == head) continue;
      TRY_ASSIGN(auto moved, tree::align(node, source.dir, head, policy));
      if (!moved) continue;

      print("  {} {} → {} (aligned to {})\n", paint("✔", green), text::visible(node.rel_path), short_head, kind);
    }
  }
  return {};
}

}  // namespace velkran::check
