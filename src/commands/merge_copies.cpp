#include "commands/local_fetch.hpp"
#include "commands/merge_copies.hpp"

#include <filesystem>

#include "commands/subject.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

using console::paint;

void sync_copies_after_merge(const tree::SubmoduleTree& tree, std::size_t index, const std::string& head,
                             bool verbose) {
  const std::string short_head = short_commit(head);

  for (std::size_t member : tree::other_copies(tree, index)) {
    const tree::SubmoduleNode& copy = tree.nodes[member];
    if (!copy.initialized) continue;
    if (git::head_commit(copy.dir) == head) continue;

    if (verbose) {
      console::print("  {} syncing {} → {}\n", paint("⟳", console::dim), paint(copy.rel_path, console::dim),
                     short_head);
    }
    if (!git::git_succeeds(copy.dir, {"cat-file", "-e", head})) {
      (void)git::git_succeeds(copy.dir, fetch_from_copy_args(tree.nodes[index].dir, head));
    }
    if (!git::git_succeeds(copy.dir, {"checkout", head})) {
      console::print("  {} failed to sync {} to {}\n", paint("⚠", console::yellow), copy.rel_path, short_head);
    }
  }
}

}  // namespace velkran::commands
