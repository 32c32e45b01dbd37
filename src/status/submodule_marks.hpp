#pragma once
// The marks a parent's `git status --porcelain` gives its submodules for
// changes inside them, worked out from the submodules' own readings.
//
// git finds those changes by running a status in every submodule (and that
// one in every submodule of its own, and so on), one after another: in a
// tree read repository by repository each repository would be read once for
// itself and once more for every ancestor. Parents are therefore read with
// those checks turned off for the submodules the tree knows, and the marks
// are put back here by git's own rules: the parent's and the submodule's
// ignore settings, the untracked-files mode, and a nested submodule holding
// only untracked files counting as untracked, not modified. Whatever these
// rules cannot settle is left to git (the parent is read again whole).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/reads.hpp"

namespace velkran::status {

// A `submodule.<name>.ignore` or `diff.ignoreSubmodules` value.
enum class Ignore { None, Untracked, Dirty, All };

// The value as git's status takes it; none for any other text.
std::optional<Ignore> parse_ignore(std::string_view value);

// The settings of one repository that decide how its status looks into its submodules.
struct SubmoduleSettings {
  std::optional<std::string> diff_ignore;            // diff.ignoreSubmodules
  std::optional<std::string> show_untracked;         // status.showUntrackedFiles
  std::map<std::string, std::string> module_ignore;  // submodule.<name>.ignore, by name
};

// The settings in `config --get-regexp` entries; the last value of a key wins.
SubmoduleSettings settings_from(const std::vector<git::ConfigEntry>& entries);

// An initialised submodule as its parent's reading sees it.
struct ChildLink {
  std::string name;                            // in the parent's .gitmodules
  std::string path;                            // in the parent
  std::size_t repo = 0;                        // index of its own reading
  std::optional<std::string> declared_ignore;  // its `ignore` in the parent's .gitmodules
  bool unchecked = false;                      // the parent was read without looking into it
  bool moved = false;                          // its HEAD is not the commit the parent's index records
};

// One repository's reading.
struct MarkedReading {
  bool read = false;                            // false: no reading (it failed, or was never made)
  std::vector<std::string> entries;             // porcelain entry lines as git printed them
  std::optional<SubmoduleSettings> settings;    // none when not read (or not readable)
  std::vector<ChildLink> children;              // the initialised submodules with a reading
  bool foreign_directories = false;             // an entry is a directory the tree does not know
};

// Whether a parent with these settings can be read without looking into the
// submodule `name` (its marks then put back by `git_entries`); `by_name`
// when the setting that keeps git out of it names the submodule.
bool can_leave_unchecked(const std::optional<SubmoduleSettings>& settings, const std::string& name,
                         const std::optional<std::string>& declared_ignore, bool by_name = true);

// Works out git's own entries for readings that refer to each other by index.
class SubmoduleMarks {
 public:
  explicit SubmoduleMarks(const std::vector<MarkedReading>& readings);

  // The entries git's own `status --porcelain` prints for reading `repo`;
  // none when they cannot be worked out from the readings.
  std::optional<std::vector<std::string>> git_entries(std::size_t repo);

 private:
  struct Dirt {
    bool modified = false;
    bool untracked = false;
  };
  // What git finds running `status --porcelain=2` (with -uno when
  // `ignore_untracked`) in `repo` for its parent.
  std::optional<Dirt> dirt(std::size_t repo, bool ignore_untracked);
  // The effective ignore of `child` in `parent`, and whether it was set for that submodule.
  std::optional<std::pair<Ignore, bool>> effective_ignore(const MarkedReading& parent, const ChildLink& child);

  const std::vector<MarkedReading>& readings_;
  std::map<std::pair<std::size_t, bool>, std::optional<Dirt>> memo_;
};

}  // namespace velkran::status
