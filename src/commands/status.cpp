#include <optional>
#include <string>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "status/format.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
namespace sf = velkran::status;

namespace {

// Asks git for one repository's state and prints its block. Only a failure to
// start `status --porcelain` is an error; every other query falls back.
Result<> print_repo_status(const fs::path& dir, std::string_view label, unsigned depth,
                           const std::optional<std::string>& parent_expected) {
  sf::RepoStatus status;
  status.parent_expected = parent_expected;

  status.branch = git::current_branch(dir).value_or(std::nullopt).value_or("");
  status.short_hash = git::git_output(dir, {"rev-parse", "--short=10", "HEAD"}).value_or("?");
  status.date_author = git::git_output(dir, {"log", "-1", "--format=%ad %an", "--date=short"}).value_or("");
  status.subject = git::head_subject(dir).value_or("?");

  // Porcelain lines begin with a status column that may be a space, so the
  // text must keep the leading white space of its first line.
  auto porcelain = git::git_output_untrimmed(dir, {"status", "--porcelain"});
  if (!porcelain) return std::unexpected(std::move(porcelain.error()));
  status.changes = sf::parse_porcelain(*porcelain);

  if (auto ahead = git::git_output(dir, {"rev-list", "--count", "@{u}..HEAD"})) {
    status.ahead = sf::parse_ahead(*ahead);
  }

  console::out(sf::render_repo(status, label, depth));
  return {};
}

// The commit the parent records for `node` when it differs from the one
// checked out in the submodule.
std::optional<std::string> expected_by_parent(const tree::SubmoduleNode& node) {
  std::optional<std::string> recorded;
  if (auto listing = git::git_output(node.parent_dir, {"ls-tree", "HEAD", node.path})) {
    recorded = sf::recorded_from_ls_tree(*listing);
  }
  auto head = git::head_commit(node.dir);
  if (!recorded || !head || *recorded == *head) return std::nullopt;
  return recorded;
}

}  // namespace

Result<> status(const RunContext& ctx, const cli::Status& args) {
  using namespace console;
  print("{}\n", paint("Building submodule tree...", bold));
  tree::SubmoduleTree tree = tree::build(ctx.root, ctx.verbose);

  std::optional<std::string> filter;
  if (args.submodule) {
    filter = sf::normalize_filter(*args.submodule);
  } else if (auto printed = print_repo_status(ctx.root, "root", 0, std::nullopt); !printed) {
    return printed;
  }

  std::size_t shown = 0;
  for (std::size_t index : sf::display_order(tree.nodes)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (filter && !sf::filter_matches(node.rel_path, *filter)) continue;
    ++shown;
    if (!node.initialized) {
      out(sf::render_uninitialized(node.rel_path, node.depth));
      continue;
    }
    if (auto printed = print_repo_status(node.dir, node.rel_path, node.depth, expected_by_parent(node)); !printed) {
      return printed;
    }
  }

  if (filter && shown == 0) return fail("Submodule '{}' not found", *filter);

  std::size_t not_initialized = 0;
  std::size_t duplicate_members = 0;
  std::size_t duplicate_groups = 0;
  if (!filter) {
    for (const tree::SubmoduleNode& node : tree.nodes) {
      if (!node.initialized) ++not_initialized;
    }
    for (const auto* group : tree::duplicate_groups(tree)) {
      duplicate_members += group->members.size();
      ++duplicate_groups;
    }
  }
  out("\n");
  out(sf::render_summary(filter ? shown : tree.nodes.size(), not_initialized, duplicate_members, duplicate_groups));
  return {};
}

}  // namespace velkran::commands
