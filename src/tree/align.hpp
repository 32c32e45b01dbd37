#pragma once
// Moving one copy of a repository to a commit. The callers differ in how far
// they go (fetching first, which branch the copy ends on, whether its parent
// records the move, what becomes of local edits); each says so in a policy.

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

struct AlignPolicy {
  // How the commit reaches the copy before it moves.
  enum class Fetch {
    None,            // the copy must have it already
    Remote,          // always fetch `remote` first; a failure ends the alignment
    FromCopy,        // when missing, fetch it from the source copy
    OriginThenCopy,  // when missing, fetch origin, then (still missing) the source copy
  };
  // Where HEAD ends.
  enum class Move {
    Detach,          // "checkout <commit>"
    KeepBranch,      // on the copy's own branch ("checkout -B <its branch> <commit>"), else detached
    OnBranch,        // on `branch` when given ("checkout -B"), else detached
    ResetOnBranch,   // "reset --hard <commit>", then "checkout -B <branch>"
  };
  // What becomes of the copy's uncommitted edits to tracked files.
  enum class LocalEdits {
    LeaveToGit,      // git carries them over or refuses the move
    Discard,         // "checkout -- ." before the move
  };
  // What happens when the move would lose work: HEAD (or the branch moved)
  // holds commits the target lacks, or tracked edits are not in the target.
  enum class Unsafe {
    Refuse,          // an error naming the copy, before anything changed
    Warn,            // the copy is left as it is, with a warning
    SaveCommits,     // commits are kept on "velkran/saved/{short id}" (named), then the copy moves;
                     // edits not in the target still leave it as it is, with a warning
  };
  // Whether the parent records the copy's new commit ("add <path>").
  enum class Stage {
    No,
    Yes,             // a failure ends the alignment
    IgnoringFailure, // a refusal of the parent is not an error
  };

  Fetch fetch = Fetch::None;
  std::string remote{};                // Fetch::Remote: the remote to fetch
  bool fetch_failure_ends = false;     // FromCopy, OriginThenCopy: a failed fetch from the copy ends it
  bool explain_fetches = false;        // OriginThenCopy: verbose lines before each fetch
  Move move = Move::Detach;
  std::optional<std::string> branch{}; // OnBranch, ResetOnBranch: the branch
  LocalEdits edits = LocalEdits::LeaveToGit;
  Stage stage = Stage::No;
  Unsafe unsafe = Unsafe::Warn;
  bool quiet = false;                  // no echo and no git output; a failed move is an error all the same
};

// Moves the clone `node` to `commit` (any name git resolves there), fetched
// from the copy at `source_dir` when the policy says so. The copy moves only
// when nothing would be lost (see AlignPolicy::Unsafe); the answer says
// whether it moved.
Result<bool> align(const SubmoduleNode& node, const std::filesystem::path& source_dir, const std::string& commit,
               const AlignPolicy& policy, bool verbose);

// Puts the clone at `dir` (shown as `label`) on `branch` at its current
// commit (see git::put_on_branch); a branch holding commits HEAD lacks is
// left alone with a warning saying how to go on, and the answer is false.
Result<bool> enter_branch(const std::filesystem::path& dir, const std::string& label, const std::string& branch,
                          bool verbose);

// Fails, naming the copy, when its branch `branch` holds commits its HEAD
// lacks (putting it on that branch would move the branch off them).
Result<> check_enter_branch(const SubmoduleNode& node, const std::string& branch);

// Stages the node's current commit in its parent; a failure is ignored.
void stage_in_parent(const SubmoduleNode& node, bool verbose);

}  // namespace velkran::tree
