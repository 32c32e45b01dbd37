#include "tree/tree.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "console.hpp"
#include "git/origins.hpp"
#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "parallel/pool.hpp"
#include "platform/file_io.hpp"
#include "platform/links.hpp"
#include "platform/path.hpp"
#include "text.hpp"
#include "tree/groups.hpp"
#include "tree/locks.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;

namespace {

// Whether any component of `path` below `dir` is a symbolic link (or a
// Windows junction), so the directory it names may lie outside `dir`.
bool passes_link(const fs::path& dir, const std::string& path) {
  fs::path current = dir;
  for (const fs::path& component : platform::to_path(path)) {
    if (component.empty() || component == ".") continue;
    current /= component;
    if (platform::is_symlink(current)) return true;
  }
  return false;
}

// The key of a directory in the visited set: its canonical path.
std::string visit_key(const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(dir, ec);
  return platform::from_path(ec ? dir.lexically_normal() : canonical);
}

// The answer of a query, or when `lenient` the fallback in place of its error.
template <class T>
Result<T> answer_or(Result<T> answer, T fallback, bool lenient) {
  if (answer || !lenient) return answer;
  return fallback;
}

template <class T>
Result<> propagate(Result<T>&& failed, std::string context) {
  return std::unexpected(std::move(failed.error()).wrap(std::move(context)));
}

// The first of `urls` git must not be handed; none when all are safe.
const std::string* first_unsafe(std::initializer_list<const std::string*> urls) {
  for (const std::string* url : urls) {
    if (!git::is_safe_url(*url)) return url;
  }
  return nullptr;
}

struct Discovery {
  SubmoduleTree& tree;
  bool strict;    // a failing git query stops discovery
  unsigned jobs;  // workers for the remotes of one repository's submodules
  std::optional<std::string> root_url;
  std::unordered_set<std::string> visited;
  git::OriginReading origin_reading;
  const FoundLeaf& on_leaf;

  void warn_unsafe(const std::string& name, const std::string& path) {
    using namespace console;
    eprint("{} skipping submodule '{}': unsafe path '{}'\n", paint("⚠", yellow), text::visible(name),
           text::visible(path));
  }

  // The url.*.insteadOf rules a clone would follow, read once when first needed.
  std::optional<std::vector<git::UrlRewrite>> rewrites;

  // The URL git would clone a submodule from: `declared` after the rules.
  Result<std::string> fetched_url(const std::string& declared) {
    if (!rewrites) {
      auto rules = answer_or(git::url_rewrites(tree.root), std::vector<git::UrlRewrite>{}, !strict);
      if (!rules) return std::unexpected(std::move(rules.error()));
      rewrites = std::move(*rules);
    }
    return git::rewrite_url(declared, *rewrites);
  }

  Result<std::string> url_of_root() {
    if (!root_url) {
      auto url = answer_or(git::origin_url(tree.root), std::string(), !strict);
      if (!url) return std::unexpected(std::move(url.error()));
      root_url = std::move(*url);
    }
    return *root_url;
  }

  // What git says of the level of one repository, read before any of it is
  // used: what its .gitmodules declares and its index records, and the
  // remotes and settings of its initialised submodules.
  struct LevelReading {
    Result<Level> read;
    std::vector<bool> usable;  // a gitlink is recorded there and no link is passed
    std::vector<std::size_t> initialized;
    git::ChildOrigins known;
    std::vector<std::optional<Result<std::string>>> origins;  // per module: the remote of an initialised one
    // Per module: what the .gitmodules of an initialised one declares, where the combined runs read it.
    std::vector<std::optional<std::vector<git::ConfigEntry>>> declared;
    // Per initialised module: its key in the visited set, and whether it has a .gitmodules
    // (looked up here, where levels are read on the workers).
    std::vector<std::string> keys;
    std::vector<bool> below;
  };

  // What the level at `dir` declares and which of its submodules are
  // initialised, without their remotes.
  // `declared`: the entries of its .gitmodules where they were read already.
  LevelReading read_declared(const fs::path& dir, std::string_view where,
                             const std::optional<std::vector<git::ConfigEntry>>& declared = std::nullopt) const {
    LevelReading out{read_level(dir, where, !strict, declared ? &*declared : nullptr), {}, {}, {}, {}, {}, {}, {}};
    if (!out.read) return out;
    const std::vector<DeclaredModule>& level = out.read->modules;
    out.origins.resize(level.size());
    out.declared.resize(level.size());
    out.usable.resize(level.size());
    out.keys.resize(level.size());
    out.below.resize(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
      const DeclaredModule& module = level[i];
      out.usable[i] = module.recorded && !passes_link(dir, module.path);
      const fs::path child = dir / platform::to_path(module.path);
      if (out.usable[i] && platform::entry_exists(child / ".git")) {
        out.initialized.push_back(i);
        out.keys[i] = visit_key(child);
        out.below[i] = platform::entry_exists(child / ".gitmodules");
      }
    }
    return out;
  }

  // The directories of the initialised submodules of a level read by read_declared.
  static std::vector<fs::path> initialized_dirs(const fs::path& dir, const LevelReading& reading) {
    std::vector<fs::path> repos;
    for (std::size_t i : reading.initialized) repos.push_back(dir / platform::to_path(reading.read->modules[i].path));
    return repos;
  }

  // Takes what the combined runs found of the initialised submodules of
  // `levels` (their directories in order, level by level) and asks git in
  // each of those they could not answer for, on up to `workers` workers.
  static void take_origins(std::vector<LevelReading*>& levels, const std::vector<fs::path>& repos,
                           git::ChildOrigins& found, unsigned workers) {
    std::vector<std::pair<LevelReading*, std::size_t>> ask;  // level, module
    std::size_t k = 0;
    for (LevelReading* level : levels) {
      git::ChildOrigins& known = level->known;
      const std::size_t count = level->initialized.size();
      for (std::size_t j = 0; j < count; ++j, ++k) {
        known.urls.push_back(std::move(found.urls[k]));
        known.log_settings.push_back(found.log_settings[k]);
        known.gitdirs.push_back(std::move(found.gitdirs[k]));
        known.settings.push_back(std::move(found.settings[k]));
        level->declared[level->initialized[j]] = std::move(found.declared[k]);
        if (known.urls.back()) {
          level->origins[level->initialized[j]].emplace(std::move(*known.urls.back()));
        } else {
          ask.emplace_back(level, j);
        }
      }
    }
    std::vector<std::size_t> first(levels.size() + 1, 0);  // index in `repos` of each level's first
    for (std::size_t l = 0; l < levels.size(); ++l) first[l + 1] = first[l] + levels[l]->initialized.size();
    auto repo_of = [&](const std::pair<LevelReading*, std::size_t>& entry) {
      const std::size_t l = static_cast<std::size_t>(std::ranges::find(levels, entry.first) - levels.begin());
      return repos[first[l] + entry.second];
    };
    parallel::ordered(
        ask.size(), workers, [&](std::size_t a) { return git::origin_url(repo_of(ask[a])); },
        [&](std::size_t a, Result<std::string> url) {
          LevelReading* level = ask[a].first;
          level->origins[level->initialized[ask[a].second]].emplace(std::move(url));
          return true;
        });
  }

  // Reads the level at `dir` on up to `workers` workers; `reading` is the
  // state of the combined runs that this reading may change.
  LevelReading read_repository_level(const fs::path& dir, std::string_view where, unsigned workers,
                                     git::OriginReading& reading,
                                     const std::optional<std::vector<git::ConfigEntry>>& declared) const {
    LevelReading out = read_declared(dir, where, declared);
    if (!out.read) return out;
    // The remotes of the submodules that will be read (and what they
    // declare), asked all at once; used in order, as if each were asked in its turn.
    const std::vector<fs::path> repos = initialized_dirs(dir, out);
    git::ChildOrigins found = git::origin_urls(dir, repos, workers, reading, true);
    out.known.parent_log_settings = found.parent_log_settings;
    out.known.parent_settings = std::move(found.parent_settings);
    std::vector<LevelReading*> levels = {&out};
    take_origins(levels, repos, found, workers);
    return out;
  }

  // The submodules of a level that discovery will go into, judged from
  // what is known before any of them is: initialised with a .gitmodules of
  // its own, not yet visited, and no URL refused. Their levels can be read
  // ahead, side by side.
  std::vector<std::size_t> levels_ahead(const LevelReading& reading,
                                        const std::string* parent_url, unsigned depth) const {
    std::vector<std::size_t> ahead;
    if (depth + 1 > MAX_DEPTH || !reading.read) return ahead;
    const std::vector<DeclaredModule>& level = reading.read->modules;
    for (std::size_t i : reading.initialized) {
      const DeclaredModule& module = level[i];
      const auto& origin = reading.origins[i];
      if (!origin || !*origin) continue;
      if (!reading.below[i] || visited.contains(reading.keys[i])) continue;
      std::string resolved = module.url;
      if (is_relative_url(module.url)) {
        const std::string* base = parent_url != nullptr ? parent_url : root_url ? &*root_url : nullptr;
        if (base == nullptr) continue;
        resolved = resolve_relative_url(*base, module.url);
      }
      if (first_unsafe({&module.url, &resolved, &**origin}) != nullptr) continue;
      ahead.push_back(i);
    }
    return ahead;
  }

  // `self`: the node of the repository at `dir`; none for the root.
  // `known_level`: its level where it was read ahead; else `declared`: what
  // its .gitmodules declares where that was read along with its parent's level.
  Result<> discover(const fs::path& dir, const std::string& prefix, const std::string* parent_url,
                    unsigned depth, std::optional<std::size_t> self = std::nullopt,
                    std::optional<LevelReading> known_level = std::nullopt,
                    const std::optional<std::vector<git::ConfigEntry>>& declared = std::nullopt) {
    using namespace console;
    if (depth > MAX_DEPTH) {
      if (console::verbose()) {
        print("  {} Max depth {} reached at {}, stopping recursion\n", paint("⚠", yellow), MAX_DEPTH,
              text::visible(prefix));
      }
      return {};
    }
    LevelReading reading = known_level ? std::move(*known_level)
                                       : read_repository_level(dir, prefix.empty() ? std::string_view("root")
                                                                                   : std::string_view(prefix),
                                                               jobs, origin_reading, declared);
    if (!reading.read) return std::unexpected(std::move(reading.read.error()));
    (self ? tree.nodes[*self].gitlink_paths : tree.root_gitlink_paths) = std::move(reading.read->gitlink_paths);
    const std::vector<DeclaredModule>* level = &reading.read->modules;
    const std::vector<bool>& usable = reading.usable;
    const std::vector<std::size_t>& initialized = reading.initialized;
    git::ChildOrigins& known = reading.known;
    std::vector<std::optional<Result<std::string>>>& origins = reading.origins;
    if (prefix.empty() && known.parent_log_settings) tree.root_plain_log_settings = !*known.parent_log_settings;
    if (known.parent_settings) {
      auto& settings = self ? tree.nodes[*self].status_settings : tree.root_status_settings;
      if (!settings) settings = std::move(known.parent_settings);
    }
    std::vector<std::optional<std::vector<git::ConfigEntry>>> status_settings(level->size());
    std::vector<bool> plain_log(level->size(), false);
    std::vector<fs::path> git_dirs(level->size());
    for (std::size_t k = 0; k < initialized.size(); ++k) {
      plain_log[initialized[k]] = !known.log_settings[k];
      git_dirs[initialized[k]] = std::move(known.gitdirs[k]);
      status_settings[initialized[k]] = std::move(known.settings[k]);
    }

    // The levels of the submodules below, read ahead on the workers: what
    // each declares, then the remotes of all their submodules from combined
    // runs here (a combined run answers for its included repositories alike
    // wherever it runs; the settings of these submodules themselves came
    // with this level's).
    std::map<std::size_t, LevelReading> read_ahead;
    const std::vector<std::size_t> ahead = levels_ahead(reading, parent_url, depth);
    if (ahead.size() > 1 && parallel::worker_count(jobs) > 1) {
      std::vector<fs::path> dirs;
      for (std::size_t i : ahead) dirs.push_back(dir / platform::to_path((*level)[i].path));
      parallel::ordered(
          ahead.size(), jobs,
          [&](std::size_t a) {
            const std::string& path = (*level)[ahead[a]].path;
            return read_declared(dirs[a], prefix.empty() ? path : prefix + "/" + path, reading.declared[ahead[a]]);
          },
          [&](std::size_t a, LevelReading child) {
            read_ahead.emplace(ahead[a], std::move(child));
            return true;
          });
      std::vector<LevelReading*> levels;
      std::vector<fs::path> repos;
      for (std::size_t a = 0; a < ahead.size(); ++a) {
        LevelReading& child = read_ahead.at(ahead[a]);
        if (!child.read) continue;
        levels.push_back(&child);
        for (fs::path& repo : initialized_dirs(dirs[a], child)) repos.push_back(std::move(repo));
      }
      git::ChildOrigins found = git::origin_urls(dir, repos, jobs, origin_reading, true);
      take_origins(levels, repos, found, jobs);
    }

    for (std::size_t i = 0; i < level->size(); ++i) {
      const DeclaredModule& module = (*level)[i];
      const std::string& name = module.name;
      const std::string& path = module.path;
      if (!usable[i]) {
        warn_unsafe(name, path);
        continue;
      }
      SubmoduleNode node;
      node.name = name;
      node.path = path;
      node.dir = dir / platform::to_path(path);
      node.rel_path = prefix.empty() ? path : prefix + "/" + path;
      node.parent_dir = dir;
      node.depth = depth;
      node.recorded = *module.recorded;
      node.initialized = std::ranges::binary_search(initialized, i);
      if (node.initialized && !visited.insert(reading.keys[i]).second) {
        warn_unsafe(name, path);
        continue;
      }
      node.declared_url = module.url;
      node.declared_ignore = module.ignore;
      node.plain_log_settings = plain_log[i];
      node.git_dir = std::move(git_dirs[i]);
      node.status_settings = std::move(status_settings[i]);
      std::string resolved = node.declared_url;
      if (is_relative_url(node.declared_url)) {
        std::string base;
        if (parent_url) {
          base = *parent_url;
        } else {
          auto root = url_of_root();
          if (!root) return std::unexpected(std::move(root.error()));
          base = *root;
        }
        resolved = resolve_relative_url(base, node.declared_url);
      }
      if (node.initialized) {
        auto origin =
            answer_or(origins[i] ? std::move(*origins[i]) : git::origin_url(node.dir), std::string(), !strict);
        if (!origin) return propagate(std::move(origin), fmt::format("Could not read submodule {}", node.rel_path));
        node.url = *origin;
      } else if (is_relative_url(node.declared_url)) {
        // Resolved against the parent's URL, which git has rewritten already.
        node.url = resolved;
      } else if (!resolved.empty()) {
        auto fetched = fetched_url(resolved);
        if (!fetched) return propagate(std::move(fetched), "Could not read the URL rewriting settings");
        node.url = std::move(*fetched);
      }
      // A URL that would run a command or read as an option never reaches
      // git: not the one .gitmodules declares (which `submodule sync` would
      // copy), nor the one a clone already fetches from.
      if (const std::string* unsafe = first_unsafe({&node.declared_url, &resolved, &node.url})) {
        warn_unsafe_url(name, *unsafe);
        tree.refused.emplace_back(node.rel_path, *unsafe);
        continue;
      }
      if (console::verbose()) {
        print("  {} [depth {}] {} {} → {}\n", paint(node.initialized ? "✔" : "✘", dim), depth,
              text::visible(node.rel_path), node.initialized ? "" : "(not initialized)",
              text::visible(git::display_url(node.url)));
      }
      tree.nodes.push_back(node);
      const bool below = node.initialized && reading.below[i];
      if (node.initialized && !below && on_leaf) on_leaf(tree.nodes.back());
      if (below) {
        const std::string node_url = node.url;
        std::optional<LevelReading> known_below;
        if (auto found = read_ahead.find(i); found != read_ahead.end()) known_below = std::move(found->second);
        if (auto inner = discover(node.dir, node.rel_path, &node_url, depth + 1, tree.nodes.size() - 1,
                                  std::move(known_below), reading.declared[i]);
            !inner) {
          return inner;
        }
      }
    }
    return {};
  }
};

Result<SubmoduleTree> walk(const fs::path& root, bool strict, unsigned jobs, const FoundLeaf& on_leaf = {}) {
  SubmoduleTree tree;
  tree.root = root;
  Discovery discovery{tree, strict, jobs, std::nullopt, {}, {}, on_leaf, std::nullopt};
  discovery.visited.insert(visit_key(root));
  if (auto walked = discovery.discover(root, "", nullptr, 1); !walked) return std::unexpected(walked.error());
  index_copies(tree);
  if (console::verbose()) {
    console::print("  {} Found {} submodules, {} unique repos\n", console::paint("·", console::dim),
                   tree.nodes.size(), tree.groups.size());
  }
  return tree;
}

}  // namespace

Result<Level> read_level(const fs::path& dir, std::string_view where, bool lenient,
                         const std::vector<git::ConfigEntry>* declared) {
  Level level;
  if (!platform::entry_exists(dir / ".gitmodules")) return level;

  auto entries = declared != nullptr ? Result<std::vector<git::ConfigEntry>>(*declared)
                                     : answer_or(git::config_file_entries(dir, ".gitmodules"), {}, lenient);
  if (!entries) {
    return std::unexpected(std::move(entries.error()).wrap(fmt::format("Could not read .gitmodules of {}", where)));
  }
  level.modules = declared_modules(*entries);
  std::vector<DeclaredModule>& modules = level.modules;

  // Paths that differ only in case are one directory on Windows: neither is used.
  std::unordered_map<std::string, std::unordered_set<std::string>> spellings;
  for (const DeclaredModule& module : modules) spellings[text::to_lower(module.path)].insert(module.path);
  auto usable = [&](const DeclaredModule& module) {
    return is_safe_module_path(module.path) && is_safe_module_name(module.name) &&
           spellings[text::to_lower(module.path)].size() == 1;
  };
  std::vector<std::string> safe_paths;
  std::vector<std::string> safe_names;
  for (const DeclaredModule& module : modules) {
    if (!usable(module)) continue;
    safe_paths.push_back(module.path);
    safe_names.push_back(module.name);
  }
  std::unordered_map<std::string, std::string> gitlinks;
  if (!safe_paths.empty()) {
    // Where status could not name every submodule to git, it needs to know
    // every gitlink of the index: the whole index is listed, once, here.
    const bool whole = !git::unchecked_names_fit(safe_names);
    auto links = answer_or(git::index_gitlinks(dir, whole ? std::vector<std::string>{} : safe_paths), {}, lenient);
    if (!links) {
      return std::unexpected(
          std::move(links.error()).wrap(fmt::format("Could not list the submodules of {}", where)));
    }
    if (whole) {
      level.gitlink_paths.emplace();
      for (const git::IndexEntry& link : *links) level.gitlink_paths->push_back(link.path);
    }
    for (git::IndexEntry& link : *links) gitlinks.emplace(std::move(link.path), std::move(link.object));
  }

  for (DeclaredModule& module : modules) {
    auto link = gitlinks.find(module.path);
    if (usable(module) && link != gitlinks.end()) module.recorded = link->second;
  }
  return level;
}

void warn_unsafe_url(const std::string& name, const std::string& url) {
  static std::mutex guard;
  static std::set<std::pair<std::string, std::string>> warned;
  {
    std::lock_guard lock(guard);
    if (!warned.emplace(name, url).second) return;
  }
  using namespace console;
  eprint("{} skipping submodule '{}': unsafe URL '{}'\n", paint("⚠", yellow), text::visible(name),
         text::visible(git::display_url(url)));
}

Result<> skipped_unsafe(const std::vector<std::string>& refused) {
  if (refused.empty()) return {};
  // Each path once, as first named.
  std::vector<std::string> paths;
  for (const std::string& path : refused) {
    if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
  }
  return fail("Skipped {} submodule(s) with an unsafe URL: {}", paths.size(), text::join(paths, ", "));
}

Result<std::vector<std::string>> updatable_paths(const fs::path& dir, const std::string& prefix,
                                                 std::vector<std::string>& refused) {
  TRY_ASSIGN(const Level read,
             read_level(dir, prefix.empty() ? std::string_view("root") : std::string_view(prefix)));
  const std::vector<DeclaredModule>& level = read.modules;
  std::vector<std::string> paths;
  if (level.empty()) return paths;
  // `submodule update` clones from the URL `submodule init` copied into the
  // settings once, whatever .gitmodules says now.
  TRY_ASSIGN(const std::vector<git::ConfigEntry> configured, git::configured_urls(dir));
  for (const DeclaredModule& module : level) {
    if (!module.recorded || std::ranges::find(paths, module.path) != paths.end()) continue;
    const std::string* unsafe = git::is_safe_url(module.url) ? nullptr : &module.url;
    const std::string key = "submodule." + module.name + ".url";
    for (const git::ConfigEntry& entry : configured) {
      if (!unsafe && entry.key == key && !git::is_safe_url(entry.value)) unsafe = &entry.value;
    }
    if (unsafe) {
      warn_unsafe_url(module.name, *unsafe);
      refused.push_back(prefix.empty() ? module.path : prefix + "/" + module.path);
      continue;
    }
    paths.push_back(module.path);
  }
  return paths;
}

bool is_relative_url(std::string_view url) { return url.starts_with("../") || url.starts_with("./"); }

std::string resolve_relative_url(std::string_view base_url, std::string_view declared) {
  std::string base(base_url);
  while (base.ends_with('/')) base.pop_back();
  while (base.ends_with(".git")) base.resize(base.size() - 4);
  std::string_view rest = declared;
  while (rest.starts_with("../")) {
    rest.remove_prefix(3);
    if (std::size_t slash = base.rfind('/'); slash != std::string::npos) {
      base.resize(slash);
    } else if (std::size_t colon = base.rfind(':'); colon != std::string::npos) {
      base.resize(colon + 1);
    }
  }
  if (rest.starts_with("./")) rest.remove_prefix(2);
  if (base.empty()) return std::string(rest);
  if (base.ends_with(':') || base.ends_with('/')) return base + std::string(rest);
  return base + "/" + std::string(rest);
}

void announce_tree() { console::print("{}\n", console::paint("Building submodule tree...", console::bold)); }

Result<SubmoduleTree> announce_discovery(const RunContext& ctx, const FoundLeaf& on_leaf) {
  announce_tree();
  return discover(ctx.root, ctx.jobs, on_leaf);
}

Result<SubmoduleTree> announce_discovery_to_change(const RunContext& ctx) {
  auto tree = announce_discovery(ctx);
  if (!tree) return tree;
  if (auto unlocked = refuse_index_locks(tree_index_locks(*tree)); !unlocked) {
    return std::unexpected(std::move(unlocked.error()));
  }
  return tree;
}

Result<SubmoduleTree> discover(const fs::path& root, unsigned jobs, const FoundLeaf& on_leaf) {
  return walk(root, true, jobs, on_leaf);
}

SubmoduleTree build(const fs::path& root) { return *walk(root, false, 1); }

}  // namespace velkran::tree
