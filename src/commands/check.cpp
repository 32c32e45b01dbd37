#include <string>
#include <vector>

#include "commands/check_duplicates.hpp"
#include "commands/check_fetch.hpp"
#include "commands/check_repair.hpp"
#include "commands/check_states.hpp"
#include "commands/check_urls.hpp"
#include "commands/commands.hpp"
#include "console.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

Result<> check(const Root& root, const cli::Check& args, bool verbose) {
  using namespace console;
  print("{}\n", paint("Building submodule tree...", bold));
  tree::SubmoduleTree tree = tree::build(root, verbose);
  if (tree.nodes.empty()) {
    print("{} No submodules found\n", paint("·", dim));
    return {};
  }
  tree::print_summary(tree);

  if (args.fetch || args.fix) fetch_all_remotes(tree, verbose);

  std::vector<std::string> issues;
  check_url_protocols(tree, verbose, issues);

  std::vector<RepairEntry> repairs;
  CommitStates states = collect_commit_states(tree, verbose);
  report_commit_states(tree, states, verbose, issues, repairs);

  if (!repairs.empty()) {
    if (args.fix) {
      if (auto repaired = repair_missing_commits(tree, repairs, issues, verbose); !repaired) return repaired;
      tree = tree::build(root, verbose);
    } else {
      print("\n  {} {}\n", paint("→", yellow),
            paint("Run `velkran check --fix` to auto-repair missing remote commits", yellow));
    }
  }

  check_duplicate_divergence(tree, issues);

  print("\n");
  if (!issues.empty()) {
    print("{} Found {} issue(s):\n", paint("✘", red | bold), issues.size());
    for (const std::string& issue : issues) print("  {} {}\n", paint("•", red), issue);
    return fail("Submodule integrity check failed");
  }
  print("{} All {} submodule commits are present on their remotes\n", paint("✔", green | bold),
        tree.nodes.size());
  return {};
}

}  // namespace velkran::commands
