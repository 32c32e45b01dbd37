#include "check/duplicates.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/url.hpp"
#include "parallel/pool.hpp"
#include "tree/groups.hpp"
#include "text.hpp"

namespace velkran::check {

using console::paint;

std::vector<CopyInfo> copy_infos(const tree::SubmoduleTree& tree, const std::vector<std::size_t>& members) {
  std::vector<CopyInfo> copies;
  if (members.empty()) return copies;
  const tree::CopyGroup* group = tree::group_of(tree, members.front());
  std::optional<std::size_t> canonical;
  if (group != nullptr) canonical = group->canonical;
  for (std::size_t member : members) {
    const tree::SubmoduleNode& node = tree.nodes[member];
    CopyInfo copy{node.rel_path, "", "", canonical == member};
    if (node.initialized) {
      // One `log -1` for both; a repository without a commit shows "?" and no subject.
      auto head = git::head_summary(node.dir);
      copy.commit = head ? head->commit : "";
      if (copy.commit.empty()) copy.commit = "?";
      copy.subject = git::short_subject(head ? head->subject : "");
    } else {
      copy.commit = node.recorded;
      copy.subject = "(not cloned)";
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

bool copies_diverge(const std::vector<CopyInfo>& copies) {
  if (copies.size() < 2) return false;
  return std::ranges::any_of(copies, [&](const CopyInfo& copy) { return copy.commit != copies.front().commit; });
}

void check_duplicate_divergence(const tree::SubmoduleTree& tree, const RunContext& ctx,
                                std::vector<std::string>& issues, Findings& findings) {
  using namespace console;
  bool header_printed = false;
  std::optional<CopyInfo> last_canonical;

  // The copies' commits are read up to -j groups at once, reported in group order.
  const auto groups = tree::duplicate_groups(tree);
  std::vector<std::vector<CopyInfo>> all(groups.size());
  parallel::ordered(
      groups.size(), ctx.jobs, [&](std::size_t i) { return copy_infos(tree, groups[i]->members); },
      [&](std::size_t i, std::vector<CopyInfo> copies) {
        all[i] = std::move(copies);
        return true;
      });

  for (std::size_t i = 0; i < groups.size(); ++i) {
    const tree::CopyGroup* group = groups[i];
    const std::vector<CopyInfo>& copies = all[i];
    if (!copies_diverge(copies)) continue;

    if (!header_printed) {
      print("\n{} {}\n", paint("⚠", red | bold), paint("Duplicate submodules on DIFFERENT commits:", red | bold));
      header_printed = true;
    }
    std::string shown_key = git::display_url(group->key);
    print("\n  {} {}\n", paint("repo:", bold), paint(shown_key, dim));
    for (const CopyInfo& copy : copies) {
      std::string marker = copy.canonical ? paint("★", cyan) : paint("·", red);
      print("    {} {} {} {}\n", marker, paint(copy.label, bold), paint(git::short_commit(copy.commit), yellow),
            paint(copy.subject, dim));
      if (copy.canonical) last_canonical = copy;
    }
    issues.push_back(fmt::format("duplicate group {} — copies on different commits", shown_key));
    Finding finding{FindingKind::CopiesDiverge, "", "", shown_key, issues.back(), {}};
    for (const CopyInfo& copy : copies) {
      // "?" stands for a HEAD that could not be read.
      finding.copies.push_back({copy.label, copy.commit == "?" ? "" : copy.commit, copy.canonical});
    }
    findings.push_back(std::move(finding));
  }
  if (!header_printed) return;

  std::string hint = "run `velkran sync` to align all copies to the canonical commit";
  if (last_canonical) {
    hint += fmt::format(" (★ {} {})", git::short_commit(last_canonical->commit), text::visible(last_canonical->label));
  }
  print("\n  {} {}\n", paint("→", dim), paint(hint, dim));
}

}  // namespace velkran::check
