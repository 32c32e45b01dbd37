#include "status/submodule_marks.hpp"

#include <algorithm>
#include <utility>

#include "status/porcelain_paths.hpp"

namespace velkran::status {

namespace {

bool is_moved_entry(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

bool is_untracked_or_ignored(std::string_view line) { return line.starts_with("??") || line.starts_with("!!"); }

// Whether .gitmodules itself is unmerged: git then looks into no submodule
// without an ignore setting of its own, which these rules do not follow.
bool gitmodules_unmerged(const std::vector<std::string>& entries) {
  return std::ranges::any_of(entries, [](const std::string& line) {
    return line.size() > 3 && is_unmerged(line[0], line[1]) && std::string_view(line).substr(3) == ".gitmodules";
  });
}

// Entry lines with the path each is filed under (none for untracked and ignored files).
struct Keyed {
  std::string line;
  std::optional<std::string> key;
};

std::vector<Keyed> keyed(const std::vector<std::string>& entries) {
  std::vector<Keyed> all;
  all.reserve(entries.size());
  for (const std::string& line : entries) {
    all.push_back({line, is_untracked_or_ignored(line) ? std::nullopt : entry_key(line)});
  }
  return all;
}

// The entry filed under `path`, if any.
std::vector<Keyed>::iterator find_entry(std::vector<Keyed>& entries, const std::string& path) {
  return std::find_if(entries.begin(), entries.end(), [&](const Keyed& entry) { return entry.key == path; });
}

std::optional<std::string> value_of(const std::map<std::string, std::string>& values, const std::string& key) {
  auto at = values.find(key);
  if (at == values.end()) return std::nullopt;
  return at->second;
}

bool known_untracked_mode(const std::optional<std::string>& mode) {
  return !mode || *mode == "no" || *mode == "normal" || *mode == "all";
}

}  // namespace

std::optional<Ignore> parse_ignore(std::string_view value) {
  if (value == "none") return Ignore::None;
  if (value == "untracked") return Ignore::Untracked;
  if (value == "dirty") return Ignore::Dirty;
  if (value == "all") return Ignore::All;
  return std::nullopt;
}

SubmoduleSettings settings_from(const std::vector<git::ConfigEntry>& entries) {
  SubmoduleSettings settings;
  for (const git::ConfigEntry& entry : entries) {
    if (entry.key == "diff.ignoresubmodules") {
      settings.diff_ignore = entry.value;
    } else if (entry.key == "status.showuntrackedfiles") {
      settings.show_untracked = entry.value;
    } else if (entry.key.starts_with("submodule.") && entry.key.ends_with(".ignore") && entry.key.size() > 17) {
      settings.module_ignore[entry.key.substr(10, entry.key.size() - 17)] = entry.value;
    }
  }
  return settings;
}

bool can_leave_unchecked(const std::optional<SubmoduleSettings>& settings, const std::string& name,
                         const std::optional<std::string>& declared_ignore, bool by_name) {
  if (!settings || declared_ignore || settings->module_ignore.contains(name)) return false;
  if (settings->diff_ignore && !parse_ignore(*settings->diff_ignore)) return false;
  if (!known_untracked_mode(settings->show_untracked)) return false;
  // The name goes into a `submodule.<name>.ignore` key.
  return !by_name || (!name.empty() && name.find_first_of(std::string_view("=\n\0", 3)) == std::string::npos);
}

SubmoduleMarks::SubmoduleMarks(const std::vector<MarkedReading>& readings) : readings_(readings) {}

std::optional<std::pair<Ignore, bool>> SubmoduleMarks::effective_ignore(const MarkedReading& parent,
                                                                        const ChildLink& child) {
  if (!parent.settings) return std::nullopt;
  // The repository's configuration, then .gitmodules, then the default for all.
  std::optional<std::string> own = value_of(parent.settings->module_ignore, child.name);
  if (!own) own = child.declared_ignore;
  if (own) {
    auto ignore = parse_ignore(*own);
    if (!ignore) return std::nullopt;
    return std::pair{*ignore, true};
  }
  if (parent.settings->diff_ignore) {
    auto ignore = parse_ignore(*parent.settings->diff_ignore);
    if (!ignore) return std::nullopt;
    return std::pair{*ignore, false};
  }
  return std::pair{Ignore::None, false};
}

std::optional<SubmoduleMarks::Dirt> SubmoduleMarks::dirt(std::size_t repo, bool ignore_untracked) {
  const auto key = std::pair{repo, ignore_untracked};
  if (auto known = memo_.find(key); known != memo_.end()) return known->second;

  auto work = [&]() -> std::optional<Dirt> {
    const MarkedReading& reading = readings_[repo];
    if (!reading.read || reading.foreign_directories) return std::nullopt;
    Dirt found;
    std::vector<Keyed> entries = keyed(reading.entries);
    for (const Keyed& entry : entries) {
      if (entry.line.starts_with("??")) {
        if (!ignore_untracked) found.untracked = true;
        continue;
      }
      if (entry.line.starts_with("!!")) continue;
      if (!entry.key) return std::nullopt;
      const bool child =
          std::ranges::any_of(reading.children, [&](const ChildLink& c) { return c.path == *entry.key; });
      // A changed file, or a submodule without a reading of its own.
      if (!child) found.modified = true;
    }
    if (reading.children.empty()) return found;
    if (gitmodules_unmerged(reading.entries)) return std::nullopt;
    if (!reading.settings || !known_untracked_mode(reading.settings->show_untracked)) return std::nullopt;
    const bool no_untracked = ignore_untracked || reading.settings->show_untracked == "no";
    for (const ChildLink& child : reading.children) {
      auto line = find_entry(entries, child.path);
      const char x = line != entries.end() ? line->line[0] : ' ';
      const char y = line != entries.end() ? line->line[1] : ' ';
      if (is_unmerged(x, y) || is_moved_entry(x, y)) {
        found.modified = true;
        continue;
      }
      auto ignore = effective_ignore(reading, child);
      if (!ignore) return std::nullopt;
      auto [mode, own] = *ignore;
      if (mode == Ignore::All && own) continue;  // not reported at all
      // git's flags for the submodule: new commits, modified content, untracked content.
      bool commits = child.moved && mode != Ignore::All;
      bool modified = false;
      bool untracked = false;
      if (mode == Ignore::None || mode == Ignore::Untracked) {
        const bool skip_untracked = mode == Ignore::Untracked || (!own && no_untracked);
        auto inner = dirt(child.repo, skip_untracked);
        if (!inner) return std::nullopt;
        modified = inner->modified;
        untracked = inner->untracked;
      }
      if (x == ' ' && !commits && !modified && !untracked) continue;  // no entry
      if (untracked) found.untracked = true;
      // Only untracked content inside ("S..U") does not count as modified.
      if (commits || modified || !untracked) found.modified = true;
    }
    return found;
  };
  std::optional<Dirt> result = work();
  memo_[key] = result;
  return result;
}

std::optional<std::vector<std::string>> SubmoduleMarks::git_entries(std::size_t repo) {
  const MarkedReading& reading = readings_[repo];
  if (!reading.read) return std::nullopt;
  std::vector<Keyed> entries = keyed(reading.entries);
  const bool any_unchecked = std::ranges::any_of(reading.children, [](const ChildLink& c) { return c.unchecked; });
  if (any_unchecked && gitmodules_unmerged(reading.entries)) return std::nullopt;
  for (const ChildLink& child : reading.children) {
    if (!child.unchecked) continue;
    if (!reading.settings || !known_untracked_mode(reading.settings->show_untracked)) return std::nullopt;
    auto ignore = effective_ignore(reading, child);
    if (!ignore) return std::nullopt;
    const Ignore mode = ignore->first;
    auto line = find_entry(entries, child.path);
    if (line != entries.end() && is_unmerged(line->line[0], line->line[1])) continue;
    if (mode == Ignore::Dirty) continue;
    if (mode == Ignore::All) {
      // Nothing of the work tree side shows; a staged pointer still does.
      if (line != entries.end()) {
        line->line[1] = ' ';
        if (line->line[0] == ' ') entries.erase(line);
      }
      continue;
    }
    const bool skip_untracked = mode == Ignore::Untracked || reading.settings->show_untracked == "no";
    auto inner = dirt(child.repo, skip_untracked);
    if (!inner) return std::nullopt;
    if (!inner->modified && !inner->untracked) continue;
    if (line != entries.end()) {
      if (line->line[1] == ' ') line->line[1] = 'M';
      continue;
    }
    // A new entry, in git's order: by path among the tracked entries, before the untracked ones.
    if (!printed_unquoted(child.path)) return std::nullopt;
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Keyed& other) {
      return is_untracked_or_ignored(other.line) || (other.key && *other.key > child.path);
    });
    entries.insert(at, Keyed{" M " + child.path, child.path});
  }
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (Keyed& entry : entries) lines.push_back(std::move(entry.line));
  return lines;
}

}  // namespace velkran::status
