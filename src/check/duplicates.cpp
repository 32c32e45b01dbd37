#include "check/duplicates.hpp"

#include <optional>
#include <utility>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/url.hpp"
#include "text.hpp"
#include "tree/divergence.hpp"
#include "tree/groups.hpp"

namespace velkran::check {

void check_duplicate_divergence(const tree::SubmoduleTree& tree, const RunContext& ctx,
                                std::vector<std::string>& issues, Findings& findings) {
  using namespace console;
  bool header_printed = false;
  std::optional<tree::CopyInfo> last_canonical;

  const auto groups = tree::duplicate_groups(tree);
  const auto all = tree::duplicate_copies(tree, tree::CopiesShown::All, ctx.jobs);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::vector<tree::CopyInfo>& copies = all[i];
    if (!tree::copies_diverge(copies)) continue;

    if (!header_printed) tree::print_divergence_heading();
    header_printed = true;
    std::string shown_key = git::display_url(groups[i]->key);
    print("\n  {} {}\n", paint("repo:", bold), paint(text::visible(shown_key), dim));
    tree::print_copies(copies);
    for (const tree::CopyInfo& copy : copies) {
      if (copy.canonical) last_canonical = copy;
    }
    issues.push_back(fmt::format("duplicate group {} — copies on different commits", shown_key));
    Finding finding{FindingKind::CopiesDiverge, "", "", shown_key, issues.back(), {}};
    for (const tree::CopyInfo& copy : copies) {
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
