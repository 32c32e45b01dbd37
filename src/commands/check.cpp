// check: verifies that every recorded submodule commit is on a remote, that
// URLs are portable and that duplicate copies agree; --fix repairs.

#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "check/duplicates.hpp"
#include "check/fetch.hpp"
#include "check/findings.hpp"
#include "check/repair.hpp"
#include "check/states.hpp"
#include "check/urls.hpp"
#include "commands/commands.hpp"
#include "config/config.hpp"
#include "config/store.hpp"
#include "console.hpp"
#include "json_output.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"
#include "text.hpp"

namespace velkran::commands {

// Each stage adds to two collections: `issues`, the lines printed at the end, which also decide
// between success and failure, and `findings`, which go into the JSON document. The stages depend
// on their order: fetching comes before commit states are read, and repair before duplicates are
// compared.
Result<> check(const RunContext& ctx, const cli::Check& args) {
  using namespace console;
  if (args.json) json_output::begin();
  TRY_ASSIGN(auto discovered, args.fix ? tree::announce_discovery_to_change(ctx) : tree::announce_discovery(ctx));
  tree::SubmoduleTree tree = std::move(discovered);
  // A tree with no nodes but with refused entries does not count as empty and goes through the
  // full check.
  if (tree.nodes.empty() && tree.refused.empty()) {
    print("{} No submodules found\n", paint("·", dim));
    if (args.json) json_output::write(check::check_document(0, {}, {}));
    return {};
  }
  tree::print_summary(tree);

  // A repair implies a fetch, even without --fetch, so the commit states below are judged after
  // the remotes were contacted.
  if (args.fetch || args.fix) {
    for (auto& refused : check::fetch_all_remotes(tree, ctx)) tree.refused.push_back(std::move(refused));
  }

  std::vector<std::string> issues;
  check::Findings findings;
  // Trees that use SSH on purpose say so in their configuration.
  TRY_ASSIGN(auto config, config::load_merged_config(ctx.root));
  // Just the exact text "true" allows SSH URLs.
  bool allow_ssh = config::config_get(config, "check.allow_ssh_urls") == "true";
  check::check_url_protocols(tree, allow_ssh, issues, findings);

  std::vector<check::RepairEntry> repairs;
  check::CommitStates states = check::collect_commit_states(tree, ctx);
  check::Advice advice = check::report_commit_states(tree, states, issues, repairs, findings);

  if (!repairs.empty()) {
    if (args.fix) {
      if (auto repaired = check::repair_missing_commits(tree, repairs, issues); !repaired) return repaired;
      // The repair can move submodules to other commits, so the tree is read again before the
      // duplicate comparison uses it.
      TRY_ASSIGN(auto rediscovered, tree::discover(ctx.root, ctx.jobs));
      tree = std::move(rediscovered);
    } else {
      // Commits on a local branch are pushed; only those held nowhere else
      // call for a repair.
      if (!advice.unpushed.empty()) {
        print("\n  {} {}\n", paint("→", yellow),
              paint(fmt::format("Run `velkran push` to publish the unpushed commits of {}",
                                fmt::join(advice.unpushed, ", ")),
                    yellow));
      }
      // Independent of the hint above: both are printed when some commits are merely unpushed and
      // others need a repair.
      if (advice.repair_missing) {
        print("\n  {} {}\n", paint("→", yellow),
              paint("Run `velkran check --fix` to auto-repair missing remote commits", yellow));
      }
    }
  }

  check::check_duplicate_divergence(tree, ctx, issues, findings);

  // Written before the failure return below, so a check that finds issues still produces its
  // document.
  if (args.json) json_output::write(check::check_document(tree.nodes.size(), findings, issues));
  print("\n");
  if (!issues.empty()) {
    print("{} Found {} issue(s):\n", paint("✘", red | bold), issues.size());
    for (const std::string& issue : issues) print("  {} {}\n", paint("•", red), text::visible(issue));
    return fail("Submodule integrity check failed");
  }
  print("{} All {} submodule commits are present on their remotes\n", paint("✔", green | bold),
        tree.nodes.size());
  return {};
}

}  // namespace velkran::commands
