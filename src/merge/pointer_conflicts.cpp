#include "merge/pointer_conflicts.hpp"

#include <map>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::merge {

namespace fs = std::filesystem;
using console::paint;
using Kind = MergeOutcome::Kind;

std::vector<UnmergedEntry> parse_unmerged(std::string_view listing) {
  std::vector<UnmergedEntry> entries;
  std::map<std::string, std::size_t, std::less<>> position;
  for (std::string_view line : text::lines(listing)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto meta = text::fields(line.substr(0, tab));
    if (meta.size() < 3) continue;
    std::string_view path = line.substr(tab + 1);

    auto found = position.find(path);
    if (found == position.end()) {
      found = position.emplace(std::string(path), entries.size()).first;
      entries.push_back({std::string(path), meta[0] == "160000", std::nullopt});
    }
    UnmergedEntry& entry = entries[found->second];
    if (meta[2] == "2" && entry.is_gitlink) entry.ours = std::string(meta[1]);
  }
  return entries;
}

namespace {

// Records the commit for one conflicted gitlink: the submodule's checked-out
// commit when it is cloned, else our side of the conflict.
Result<> resolve_gitlink(const fs::path& dir, const UnmergedEntry& entry) {
  const fs::path sub = dir / platform::to_path(entry.path);
  std::error_code ec;
  if (!fs::exists(sub / ".git", ec)) {
    if (!entry.ours) {
      console::print("    {} {} — cannot resolve (not cloned, no ours version)\n",
                     paint("⚠", console::yellow), entry.path);
      return {};
    }
    auto staged = git::stage_pointer(dir, entry.path, *entry.ours);
    if (!staged) return staged;
    console::print("    {} {} → {} (not cloned)\n", paint("✔", console::green), entry.path,
                   paint(git::short_commit(*entry.ours), console::yellow));
    return {};
  }

  auto head = git::head_commit(sub);
  std::string short_head = head ? git::short_commit(*head) : "?";
  if (auto added = git::stage(dir, entry.path); !added) return added;
  console::print("    {} {} → {}\n", paint("✔", console::green), entry.path,
                 paint(short_head, console::yellow));
  return {};
}

void print_file_conflicts(const std::vector<const UnmergedEntry*>& files) {
  console::print("\n  {} Merge conflicts in {} file(s):\n", paint("✗", console::red | console::bold),
                 files.size());
  for (const UnmergedEntry* file : files) {
    console::print("    {} {}\n", paint("·", console::red), file->path);
  }
  console::print("\n");
  console::print("  Resolve the conflicts, then:\n");
  console::print("    1. Stage resolved files with {}\n", paint("git add <file>", console::bold));
  console::print("    2. Complete merge with {}\n", paint("git commit", console::bold));
  console::print("    3. Re-run {} to continue with remaining repos\n",
                 paint("velkran merge <branch>", console::bold));
}

}  // namespace

Result<MergeOutcome> resolve_pointer_conflicts(const fs::path& dir) {
  TRY_ASSIGN(auto listing, git::git_output(dir, {"ls-files", "--unmerged"}));
  const std::vector<UnmergedEntry> entries = parse_unmerged(listing);
  if (entries.empty()) {
    console::print("  {} merge failed with no unmerged files (check git status)\n",
                   paint("✗", console::red));
    return MergeOutcome{Kind::Paused, {}};
  }

  std::vector<const UnmergedEntry*> gitlinks;
  std::vector<const UnmergedEntry*> files;
  for (const UnmergedEntry& entry : entries) (entry.is_gitlink ? gitlinks : files).push_back(&entry);

  if (!gitlinks.empty()) {
    console::print("  {} auto-resolving {} submodule pointer conflict(s)\n", paint("⚙", console::cyan),
                   gitlinks.size());
    for (const UnmergedEntry* gitlink : gitlinks) {
      if (auto resolved = resolve_gitlink(dir, *gitlink); !resolved) {
        return std::unexpected(std::move(resolved.error()));
      }
    }
  }

  if (!files.empty()) {
    print_file_conflicts(files);
    return MergeOutcome{Kind::Paused, {}};
  }
  // An unresolved gitlink makes git refuse this commit, which ends the run.
  if (auto committed = git::git_run(dir, {"commit", "--no-edit"}); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  console::print("  {} merge successful (submodule pointers auto-resolved)\n", paint("✔", console::green));
  return MergeOutcome{Kind::Merged, {}};
}

}  // namespace velkran::merge
