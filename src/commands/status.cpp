#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/reads.hpp"
#include "git/url.hpp"
#include "json_output.hpp"
#include "parallel/pool.hpp"
#include "status/format.hpp"
#include "status/json.hpp"
#include "status/read.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
namespace sf = velkran::status;

namespace {

// One repository block of the output, in output order; `node` is null for the root.
struct Item {
  const tree::SubmoduleNode* node = nullptr;
  // Listings of recorded commits this item's work reads: parent directory and
  // the paths of its submodules shown in this run.
  std::vector<std::pair<fs::path, std::vector<std::string>>> listings;
};

// What the work for one item found.
struct Reading {
  sf::RepoReading repo;
  std::vector<std::map<std::string, std::string>> recorded;  // one per listing
};

Result<Reading> read_item(const fs::path& root, const Item& item) {
  Reading reading;
  if (item.node != nullptr && !item.node->initialized) return reading;
  auto repo = sf::read_repo(item.node == nullptr ? root : item.node->dir);
  if (!repo) return std::unexpected(std::move(repo.error()));
  reading.repo = std::move(*repo);
  for (const auto& [parent, paths] : item.listings) {
    auto entries = git::head_entries(parent, paths);
    if (!entries) return std::unexpected(std::move(entries.error()));
    reading.recorded.push_back(std::move(*entries));
  }
  return reading;
}

// Assigns each shown, initialised submodule's recorded-commit lookup to one
// item: its parent's when the parent is shown, else the first shown sibling's.
void plan_listings(std::vector<Item>& items, const fs::path& root) {
  std::map<std::string, std::size_t> owner;  // parent directory -> item index
  auto key = [](const fs::path& dir) { return dir.generic_string(); };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const fs::path dir = items[i].node == nullptr ? root : items[i].node->dir;
    if (items[i].node == nullptr || items[i].node->initialized) owner.emplace(key(dir), i);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const tree::SubmoduleNode* node = items[i].node;
    if (node == nullptr || !node->initialized) continue;
    auto [at, added] = owner.emplace(key(node->parent_dir), i);
    auto& listings = items[at->second].listings;
    auto listing = std::find_if(listings.begin(), listings.end(),
                                [&](const auto& entry) { return entry.first == node->parent_dir; });
    if (listing == listings.end()) {
      listings.push_back({node->parent_dir, {}});
      listing = std::prev(listings.end());
    }
    listing->second.push_back(node->path);
  }
}

// The duplicate groups with at least one member among the shown items:
// [{"url", "canonical", "copies"}], URLs without credentials.
nlohmann::json duplicates_json(const tree::SubmoduleTree& tree, const std::vector<Item>& items) {
  std::set<const tree::SubmoduleNode*> shown_nodes;
  for (const Item& item : items) shown_nodes.insert(item.node);
  nlohmann::json groups = nlohmann::json::array();
  for (const auto* group : tree::duplicate_groups(tree)) {
    const bool shown = std::ranges::any_of(
        group->members, [&](std::size_t member) { return shown_nodes.contains(&tree.nodes[member]); });
    if (!shown) continue;
    nlohmann::json copies = nlohmann::json::array();
    for (std::size_t member : group->members) copies.push_back(tree.nodes[member].rel_path);
    groups.push_back({{"url", git::display_url(group->key)},
                      {"canonical", tree.nodes[group->canonical].rel_path},
                      {"copies", std::move(copies)}});
  }
  return groups;
}

}  // namespace

Result<> status(const RunContext& ctx, const cli::Status& args) {
  using namespace console;
  if (args.json) json_output::begin(ctx.verbose);
  print("{}\n", paint("Building submodule tree...", bold));
  auto discovered = tree::discover(ctx.root, ctx.verbose);
  if (!discovered) return std::unexpected(std::move(discovered.error()));
  const tree::SubmoduleTree& tree = *discovered;

  std::optional<std::string> filter;
  std::vector<Item> items;
  if (args.submodule) {
    filter = sf::normalize_filter(*args.submodule);
  } else {
    items.push_back(Item{});
  }
  for (std::size_t index : sf::display_order(tree.nodes)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (filter && !sf::filter_matches(node.rel_path, *filter)) continue;
    items.push_back(Item{&node, {}});
  }
  const std::size_t shown = items.size() - (filter ? 0 : 1);
  plan_listings(items, ctx.root);

  // Recorded commits by parent directory, filled as items are printed; a
  // listing's owner is always printed before the submodules that need it.
  std::map<fs::path, std::map<std::string, std::string>> recorded;
  nlohmann::json repositories = nlohmann::json::array();
  // Each block goes out as text, or into the document in JSON mode.
  auto emit = [&](auto text, auto record) {
    if (args.json) {
      repositories.push_back(record());
    } else {
      out(text());
    }
  };
  Result<> outcome;
  parallel::ordered(
      items.size(), ctx.jobs, [&](std::size_t i) { return read_item(ctx.root, items[i]); },
      [&](std::size_t i, Result<Reading> reading) {
        if (!reading) {
          outcome = std::unexpected(std::move(reading.error()));
          return false;
        }
        for (std::size_t l = 0; l < items[i].listings.size(); ++l) {
          recorded[items[i].listings[l].first] = std::move(reading->recorded[l]);
        }
        const tree::SubmoduleNode* node = items[i].node;
        if (node == nullptr) {
          emit([&] { return sf::render_repo(reading->repo.status, "root", 0); },
               [&] { return sf::repo_json(reading->repo.status, reading->repo.head, ".", 0); });
          return true;
        }
        if (!node->initialized) {
          emit([&] { return sf::render_uninitialized(node->rel_path, node->depth); },
               [&] { return sf::uninitialized_json(node->rel_path, node->depth); });
          return true;
        }
        const auto& entries = recorded[node->parent_dir];
        if (auto at = entries.find(node->path); at != entries.end() && at->second != reading->repo.head) {
          reading->repo.status.parent_expected = at->second;
        }
        emit([&] { return sf::render_repo(reading->repo.status, node->rel_path, node->depth); },
             [&] { return sf::repo_json(reading->repo.status, reading->repo.head, node->rel_path, node->depth); });
        return true;
      });
  if (!outcome) return outcome;

  if (filter && shown == 0) return fail("Submodule '{}' not found", *filter);
  if (args.json) {
    json_output::write({{"version", json_output::VERSION},
                        {"repositories", std::move(repositories)},
                        {"duplicates", duplicates_json(tree, items)}});
    return {};
  }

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
