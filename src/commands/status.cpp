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
#include "git/layout.hpp"
#include "git/reads.hpp"
#include "git/summaries.hpp"
#include "git/url.hpp"
#include "json_output.hpp"
#include "platform/path.hpp"
#include "parallel/ahead.hpp"
#include "parallel/pool.hpp"
#include "status/format.hpp"
#include "status/json.hpp"
#include "status/porcelain_paths.hpp"
#include "status/read.hpp"
#include "status/submodule_marks.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
namespace sf = velkran::status;

namespace {

// One repository block of the output, in output order; `node` is null for the root.
struct Item {
  const tree::SubmoduleNode* node = nullptr;
  // Its submodules (all shown when it is), initialised or not.
  std::vector<const tree::SubmoduleNode*> children;
  // Listings of recorded commits this item's work reads for submodules whose
  // parent is not shown: parent directory and the paths of its submodules.
  std::vector<std::pair<fs::path, std::vector<std::string>>> listings;
};

// What the work for one item found.
struct Reading {
  sf::RepoReading repo;
  std::optional<sf::SubmoduleSettings> settings;      // read for a parent of initialised submodules
  std::set<std::string> unchecked;                     // names of submodules not looked into
  bool foreign_directories = false;                    // see MarkedReading
  std::map<std::string, std::string> children_recorded;  // submodule path -> commit HEAD records
  std::vector<std::map<std::string, std::string>> recorded;  // one per listing
};

fs::path item_dir(const fs::path& root, const Item& item) { return item.node == nullptr ? root : item.node->dir; }

// Which of a parent's submodules its status need not look into, and how git
// is told. By name where that fits; else every submodule without a setting
// of its own, where the parent's index (as discovery listed it) holds no
// submodule the tree does not know (git would look into that one itself);
// else none.
git::UncheckedSubmodules plan_unchecked(const std::optional<sf::SubmoduleSettings>& settings,
                                        const std::vector<const tree::SubmoduleNode*>& children,
                                        const std::optional<std::vector<std::string>>& gitlink_paths) {
  git::UncheckedSubmodules unchecked;
  for (const tree::SubmoduleNode* child : children) {
    if (child->initialized && sf::can_leave_unchecked(settings, child->name, child->declared_ignore)) {
      unchecked.names.push_back(child->name);
    }
  }
  if (git::unchecked_names_fit(unchecked.names)) return unchecked;

  unchecked.names.clear();
  // diff.ignoreSubmodules=all: git looks into none of them anyway.
  if (settings->diff_ignore && sf::parse_ignore(*settings->diff_ignore) == sf::Ignore::All) return unchecked;
  if (!gitlink_paths) return unchecked;
  std::set<std::string_view> known;
  for (const tree::SubmoduleNode* child : children) known.insert(child->path);
  if (!std::ranges::all_of(*gitlink_paths, [&](const std::string& path) { return known.contains(path); })) {
    return unchecked;
  }
  for (const tree::SubmoduleNode* child : children) {
    if (child->initialized && sf::can_leave_unchecked(settings, child->name, child->declared_ignore, false)) {
      unchecked.names.push_back(child->name);
    }
  }
  unchecked.all_without_setting = !unchecked.names.empty();
  return unchecked;
}

// `ahead`: the output of the item's `git::porcelain_with_branch`, where it
// was read ahead (only for a repository without submodules).
Result<Reading> read_item(const fs::path& root, const Item& item, const git::HeadSummary* summary,
                          const std::optional<std::vector<git::ConfigEntry>>& known_settings,
                          const std::optional<std::vector<std::string>>& gitlink_paths,
                          std::optional<Result<std::string>> ahead) {
  Reading reading;
  if (item.node != nullptr && !item.node->initialized) return reading;
  const fs::path dir = item_dir(root, item);

  git::UncheckedSubmodules unchecked;
  const bool parent = std::ranges::any_of(item.children, [](const auto* child) { return child->initialized; });
  if (parent) {
    // Unreadable settings leave every submodule to git itself.
    if (known_settings) {
      reading.settings = sf::settings_from(*known_settings);
    } else if (auto entries = git::submodule_status_settings(dir)) {
      reading.settings = sf::settings_from(*entries);
    }
    unchecked = plan_unchecked(reading.settings, item.children, gitlink_paths);
    reading.unchecked.insert(unchecked.names.begin(), unchecked.names.end());
  }
  TRY_ASSIGN(auto porcelain, ahead && !parent ? std::move(*ahead) : git::porcelain_with_branch(dir, unchecked));
  TRY_ASSIGN(auto repo, sf::read_repo_from(dir, porcelain, summary));
  reading.repo = std::move(repo);

  // The tracked entries by the path each is filed under, with its index column.
  std::map<std::string, char> tracked;
  for (const std::string& line : reading.repo.entries) {
    if (line.starts_with("??") || line.starts_with("!!")) continue;
    if (auto key = sf::entry_key(line)) tracked.emplace(std::move(*key), line[0]);
  }

  // What HEAD records for each submodule: the index's commit where the entry
  // shows no staged change (git compares a submodule's index and HEAD
  // commits whatever its ignore settings say), else HEAD's own listing.
  std::vector<std::string> listed;
  for (const tree::SubmoduleNode* child : item.children) {
    if (!child->initialized) continue;
    auto entry = tracked.find(child->path);
    const bool staged = entry != tracked.end() && entry->second != ' ';
    if (staged || child->recorded.empty()) {
      listed.push_back(child->path);
    } else {
      reading.children_recorded[child->path] = child->recorded;
    }
  }
  if (!listed.empty()) {
    TRY_ASSIGN(auto entries, git::head_entries(dir, listed));
    for (const std::string& path : listed) {
      if (auto at = entries.find(path); at != entries.end()) reading.children_recorded[path] = at->second;
    }
  }

  // A changed entry that is a directory but none of the tree's submodules
  // (a repository added without .gitmodules): its parent's marks for this
  // repository cannot be worked out here. (The root has no parent.)
  if (item.node != nullptr) {
    for (const auto& [path, column] : tracked) {
      const bool known = std::ranges::any_of(item.children, [&](const auto* child) { return child->path == path; });
      std::error_code ec;
      if (!known && fs::is_directory(fs::symlink_status(dir / platform::to_path(path), ec))) {
        reading.foreign_directories = true;
        break;
      }
    }
  }

  for (const auto& [parent_dir, paths] : item.listings) {
    TRY_ASSIGN(auto entries, git::head_entries(parent_dir, paths));
    reading.recorded.push_back(std::move(entries));
  }
  return reading;
}

// The HEAD summaries of the items that one git run in the root can give
// (git/summaries.hpp), by item; nullopt where the item's own repository is
// asked. Only repositories whose settings discovery found to change nothing
// in how log shows a commit, the root's included, and none that replaces objects.
std::vector<std::optional<git::HeadSummary>> summaries_at_once(const tree::SubmoduleTree& tree,
                                                               const std::vector<Item>& items, unsigned jobs) {
  std::vector<std::optional<git::HeadSummary>> known(items.size());
  if (!tree.root_plain_log_settings) return known;
  const auto root_gitdir = git::git_directory(tree.root);
  if (!root_gitdir || git::has_replacements(*root_gitdir)) return known;
  std::vector<git::SummaryRequest> requests;
  std::vector<std::size_t> asked;
  // Each item's files are read on the workers: hundreds of small reads.
  parallel::ordered(
      items.size(), jobs,
      [&](std::size_t i) -> std::optional<git::SummaryRequest> {
        const tree::SubmoduleNode* node = items[i].node;
        if (node != nullptr && (!node->initialized || !node->plain_log_settings || node->git_dir.empty())) {
          return std::nullopt;
        }
        const fs::path& gitdir = node != nullptr ? node->git_dir : *root_gitdir;
        if (node != nullptr && git::has_replacements(gitdir)) return std::nullopt;
        auto commit = git::head_commit_from_files(gitdir);
        if (!commit) return std::nullopt;
        return git::SummaryRequest{gitdir, std::move(*commit)};
      },
      [&](std::size_t i, std::optional<git::SummaryRequest> request) {
        if (request) {
          requests.push_back(std::move(*request));
          asked.push_back(i);
        }
        return true;
      });
  // One repository is asked as cheaply in itself.
  if (requests.size() < 2) return known;
  const auto summaries = git::head_summaries(tree.root, requests, jobs);
  for (std::size_t k = 0; k < requests.size(); ++k) {
    if (auto found = summaries.find(requests[k].commit); found != summaries.end()) known[asked[k]] = found->second;
  }
  return known;
}

// The items of repositories that are read, by directory.
using ItemIndex = std::map<std::string, std::size_t>;

ItemIndex index_items(const std::vector<Item>& items, const fs::path& root) {
  ItemIndex index;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].node == nullptr || items[i].node->initialized) {
      index.emplace(item_dir(root, items[i]).generic_string(), i);
    }
  }
  return index;
}

// Gives each item its submodules, and assigns each shown, initialised
// submodule whose parent is not shown to the first shown sibling, which
// lists what the parent records for all of them.
void plan_children(std::vector<Item>& items, const ItemIndex& shown) {
  auto key = [](const fs::path& dir) { return dir.generic_string(); };
  std::map<std::string, std::size_t> lister;  // parent directory not shown -> item index
  for (std::size_t i = 0; i < items.size(); ++i) {
    const tree::SubmoduleNode* node = items[i].node;
    if (node == nullptr) continue;
    if (auto parent = shown.find(key(node->parent_dir)); parent != shown.end()) {
      items[parent->second].children.push_back(node);
      continue;
    }
    if (!node->initialized) continue;
    auto [at, added] = lister.emplace(key(node->parent_dir), i);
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

// The readings as the marks see them.
std::vector<sf::MarkedReading> marked_readings(const std::vector<Item>& items,
                                               const std::vector<std::optional<Reading>>& readings,
                                               const ItemIndex& index) {
  std::vector<sf::MarkedReading> marked(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!readings[i]) continue;
    const Reading& reading = *readings[i];
    sf::MarkedReading& m = marked[i];
    m.read = true;
    m.entries = reading.repo.entries;
    m.settings = reading.settings;
    m.foreign_directories = reading.foreign_directories;
    for (const tree::SubmoduleNode* child : items[i].children) {
      // A submodule that is not initialised has no reading: its entry, if
      // any, counts as a change of the parent like any other file.
      if (!child->initialized) continue;
      sf::ChildLink link;
      link.name = child->name;
      link.path = child->path;
      link.repo = index.at(child->dir.generic_string());
      link.declared_ignore = child->declared_ignore;
      link.unchecked = reading.unchecked.contains(child->name);
      const std::string& head = readings[link.repo] ? readings[link.repo]->repo.head : std::string();
      link.moved = !head.empty() && head != child->recorded;
      m.children.push_back(std::move(link));
    }
  }
  return marked;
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

// The items of the output in order: the root (unless a filter names
// submodules), then the submodules `filter` matches, in display order.
std::vector<Item> shown_items(const tree::SubmoduleTree& tree, const std::optional<std::string>& filter) {
  std::vector<Item> items;
  if (!filter) items.push_back(Item{});
  for (std::size_t index : sf::display_order(tree.nodes)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (filter && !sf::filter_matches(node.rel_path, *filter)) continue;
    items.push_back(Item{&node, {}, {}});
  }
  return items;
}

// What the readings of every item came to: all of them, or those before
// the first that failed in output order, and its error.
struct Readings {
  std::vector<std::optional<Reading>> readings;
  std::optional<std::pair<std::size_t, Error>> failure;
};

// Reads every item on the workers, taking what was read ahead; reading
// stops at the first failure in output order.
Readings read_items(const RunContext& ctx, const tree::SubmoduleTree& tree, const std::vector<Item>& items,
                    parallel::Ahead<Result<std::string>>& ahead) {
  const std::vector<std::optional<git::HeadSummary>> summaries = summaries_at_once(tree, items, ctx.jobs);
  ahead.finish();
  Readings out{std::vector<std::optional<Reading>>(items.size()), std::nullopt};
  parallel::ordered(
      items.size(), ctx.jobs,
      [&](std::size_t i) {
        const tree::SubmoduleNode* node = items[i].node;
        return read_item(ctx.root, items[i], summaries[i] ? &*summaries[i] : nullptr,
                         node != nullptr ? node->status_settings : tree.root_status_settings,
                         node != nullptr ? node->gitlink_paths : tree.root_gitlink_paths,
                         node != nullptr ? ahead.take(node->dir.generic_string()) : std::nullopt);
      },
      [&](std::size_t i, Result<Reading> reading) {
        if (!reading) {
          out.failure.emplace(i, std::move(reading.error()));
          return false;
        }
        out.readings[i] = std::move(*reading);
        return true;
      });
  return out;
}

// Completes the first `count` readings in order (the parent's marks for
// each submodule, the commit its parent records) and hands each to
// `block(i, reading)`; the reading is null for a submodule not initialised.
template <class Block>
Result<> complete_blocks(const fs::path& root, const std::vector<Item>& items, Readings& read, std::size_t count,
                         const ItemIndex& item_of, Block block) {
  std::vector<std::optional<Reading>>& readings = read.readings;
  const std::vector<sf::MarkedReading> marked = marked_readings(items, readings, item_of);
  sf::SubmoduleMarks marks(marked);
  // Recorded commits by parent directory for submodules whose parent is not shown.
  std::map<fs::path, std::map<std::string, std::string>> recorded;
  for (std::size_t i = 0; i < count; ++i) {
    Reading& reading = *readings[i];
    for (std::size_t l = 0; l < items[i].listings.size(); ++l) {
      recorded[items[i].listings[l].first] = std::move(reading.recorded[l]);
    }
    const tree::SubmoduleNode* node = items[i].node;
    if (node != nullptr && !node->initialized) {
      block(i, nullptr);
      continue;
    }
    auto entries = marks.git_entries(i);
    if (!entries) {
      // Marks these readings cannot settle: git's own reading of the whole repository.
      TRY_ASSIGN(auto own, sf::read_entries(item_dir(root, items[i])));
      entries = std::move(own);
    }
    reading.repo.status.changes = sf::parse_porcelain(sf::join_entries(*entries));
    if (node != nullptr) {
      const std::map<std::string, std::string>* entries_of_parent = nullptr;
      if (auto parent = item_of.find(node->parent_dir.generic_string());
          parent != item_of.end() && readings[parent->second]) {
        entries_of_parent = &readings[parent->second]->children_recorded;
      } else {
        entries_of_parent = &recorded[node->parent_dir];
      }
      if (auto at = entries_of_parent->find(node->path);
          at != entries_of_parent->end() && at->second != reading.repo.head) {
        reading.repo.status.parent_expected = at->second;
      }
    }
    block(i, &reading);
  }
  return {};
}

// The closing line: how many submodules, not initialised, and copies.
std::string summary_line(const tree::SubmoduleTree& tree, bool filtered, std::size_t shown) {
  std::size_t not_initialized = 0;
  std::size_t duplicate_members = 0;
  std::size_t duplicate_groups = 0;
  if (!filtered) {
    for (const tree::SubmoduleNode& node : tree.nodes) {
      if (!node.initialized) ++not_initialized;
    }
    for (const auto* group : tree::duplicate_groups(tree)) {
      duplicate_members += group->members.size();
      ++duplicate_groups;
    }
  }
  return sf::render_summary(filtered ? shown : tree.nodes.size(), not_initialized, duplicate_members,
                            duplicate_groups);
}

}  // namespace

Result<> status(const RunContext& ctx, const cli::Status& args) {
  using namespace console;
  if (args.json) json_output::begin();
  std::optional<std::string> filter;
  if (args.submodule) filter = sf::normalize_filter(*args.submodule);

  // While discovery walks the tree level by level, idle workers already
  // read the repositories it will not go into.
  parallel::Ahead<Result<std::string>> ahead(parallel::worker_count(ctx.jobs) - 1);
  auto read_ahead = [&](const tree::SubmoduleNode& node) {
    if (filter && !sf::filter_matches(node.rel_path, *filter)) return;
    ahead.add(node.dir.generic_string(), [dir = node.dir] { return git::porcelain_with_branch(dir); });
  };
  TRY_ASSIGN(auto discovered, tree::announce_discovery(ctx, read_ahead));
  const tree::SubmoduleTree& tree = discovered;

  std::vector<Item> items = shown_items(tree, filter);
  const std::size_t shown = items.size() - (filter ? 0 : 1);
  const ItemIndex item_of = index_items(items, ctx.root);
  plan_children(items, item_of);

  // Every repository is read first (a parent's marks for its submodules come
  // from their readings), then the blocks go out in order; a failure ends
  // the command after the blocks before it.
  Readings read = read_items(ctx, tree, items, ahead);
  nlohmann::json repositories = nlohmann::json::array();
  auto block = [&](std::size_t i, const Reading* reading) {
    const tree::SubmoduleNode* node = items[i].node;
    const std::string path = node != nullptr ? node->rel_path : std::string(args.json ? "." : "root");
    const unsigned depth = node != nullptr ? node->depth : 0;
    if (reading == nullptr) {
      if (args.json) {
        repositories.push_back(sf::uninitialized_json(path, depth));
      } else {
        out(sf::render_uninitialized(path, depth));
      }
    } else if (args.json) {
      repositories.push_back(sf::repo_json(reading->repo.status, reading->repo.head, path, depth));
    } else {
      out(sf::render_repo(reading->repo.status, path, depth));
    }
  };
  const std::size_t printable = read.failure ? read.failure->first : items.size();
  TRY(complete_blocks(ctx.root, items, read, printable, item_of, block));
  if (read.failure) return std::unexpected(std::move(read.failure->second));

  if (filter && shown == 0) return fail("Submodule '{}' not found", *filter);
  if (args.json) {
    json_output::write({{"version", json_output::VERSION},
                        {"repositories", std::move(repositories)},
                        {"duplicates", duplicates_json(tree, items)}});
    return {};
  }
  out("\n");
  out(summary_line(tree, filter.has_value(), shown));
  return {};
}

}  // namespace velkran::commands
