#pragma once
// Moving one copy of a repository to a commit. The callers differ in how far
// they go (fetching first, which branch the copy ends on, whether its parent
// records the move, what becomes of local edits); each says so in a policy.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The policies of the callers that move copies, filled in with what each
// call knows (the remote, the branch).
namespace policies {

// A copy follows a commit just made in another copy: it keeps its own branch,
// drops edits the commit holds, and stays where it is (warned) when it has
// commits or edits of its own.
inline const AlignPolicy follow_commit{.fetch = AlignPolicy::Fetch::FromCopy,
                                       .move = AlignPolicy::Move::KeepBranch,
                                       .edits = AlignPolicy::LocalEdits::Discard,
                                       .stage = AlignPolicy::Stage::IgnoringFailure,
                                       .unsafe = AlignPolicy::Unsafe::Warn};
// A copy follows a branch just pushed from another copy (set `remote` and
// `branch`): reset onto the remote branch, unless that loses work.
inline const AlignPolicy follow_push{.fetch = AlignPolicy::Fetch::Remote,
                                     .move = AlignPolicy::Move::ResetOnBranch,
                                     .unsafe = AlignPolicy::Unsafe::Warn};
// A copy follows a merge made in another copy: detached, silently.
inline const AlignPolicy follow_merge{.fetch = AlignPolicy::Fetch::FromCopy,
                                      .move = AlignPolicy::Move::Detach,
                                      .quiet = true};
// sync: a copy moves to the canonical copy's commit, detached, its parent
// records it; its own commits are kept on a saved branch.
inline const AlignPolicy sync_copy{.fetch = AlignPolicy::Fetch::OriginThenCopy,
                                   .fetch_failure_ends = true,
                                   .explain_fetches = true,
                                   .move = AlignPolicy::Move::Detach,
                                   .stage = AlignPolicy::Stage::Yes,
                                   .unsafe = AlignPolicy::Unsafe::SaveCommits};
// check --fix: a copy on a commit no remote has is put on its remote branch
// (set `branch`); what it moves away from is kept on a saved branch.
inline const AlignPolicy repair_reset{.move = AlignPolicy::Move::OnBranch,
                                      .stage = AlignPolicy::Stage::Yes,
                                      .unsafe = AlignPolicy::Unsafe::SaveCommits};
// check --fix: the other copies follow the repaired one (set `branch`).
inline const AlignPolicy repair_follow{.fetch = AlignPolicy::Fetch::OriginThenCopy,
                                       .move = AlignPolicy::Move::OnBranch,
                                       .stage = AlignPolicy::Stage::Yes,
                                       .unsafe = AlignPolicy::Unsafe::SaveCommits};

}  // namespace policies

// One move of HEAD in a clone, as keep_work judges it.
struct HeadMove {
  std::string target{};                  // where HEAD goes (any name git resolves)
  std::optional<std::string> current{};  // the branch HEAD is on; nullopt when detached
  std::optional<std::string> branch{};   // the branch the move puts at `target`, if any
  bool resets_current = false;         // the move puts the branch HEAD is on at `target`
  bool discards_edits = false;         // tracked edits go by design: they are no loss
  bool target_may_arrive = false;      // the move fetches a missing target (a submodule update): while
                                       // the clone lacks it, every commit at risk counts as lost
};

// The one step before any move of HEAD: what the move would lose (a commit
// only a detached HEAD holds, the tip of a branch moved off its commits,
// tracked edits missing from the target) is handled as `unsafe` says, the
// clone at `dir` named `label`. True: the move may go on; false: the clone
// stays where it is (warned). A target git cannot resolve puts nothing at risk.
Result<bool> keep_work(const std::filesystem::path& dir, const std::string& label, const HeadMove& move,
                       AlignPolicy::Unsafe unsafe);

// Keeps the own commit of a detached clone on a saved branch (named) before
// HEAD moves to `target` (fetched by the move when missing; empty: unknown)
// and nothing else holds it; a clone on a branch, or whose HEAD `target`
// contains, is left alone. For moves that discard edits or leave them to
// git, and for submodule updates.
Result<> keep_detached_commit(const std::filesystem::path& dir, const std::string& label, const std::string& target);

// Keeps, as keep_detached_commit does, every initialised detached node's own
// commit before a submodule update moves it to what its parent records.
Result<> keep_detached_commits(const std::vector<SubmoduleNode>& nodes);

// Switches the repository at `dir` (shown as `label`) to `branch`, creating
// it at HEAD when missing; a detached HEAD's own commit is kept first.
Result<> switch_keeping_work(const std::filesystem::path& dir, const std::string& label, const std::string& branch);

// Moves the clone `node` to `commit` (any name git resolves there), fetched
// from the copy at `source_dir` when the policy says so. The copy moves only
// when nothing would be lost (see AlignPolicy::Unsafe); the answer says
// whether it moved.
Result<bool> align(const SubmoduleNode& node, const std::filesystem::path& source_dir, const std::string& commit,
               const AlignPolicy& policy);

// Puts the clone at `dir` (shown as `label`) on `branch` at its current
// commit (see git::put_on_branch); a branch holding commits HEAD lacks is
// left alone with a warning saying how to go on, and the answer is false.
Result<bool> enter_branch(const std::filesystem::path& dir, const std::string& label, const std::string& branch);

// Fails, naming the copy, when its branch `branch` holds commits its HEAD
// lacks (putting it on that branch would move the branch off them).
Result<> check_enter_branch(const SubmoduleNode& node, const std::string& branch);

// Stages the node's current commit in its parent; a failure is ignored.
void stage_in_parent(const SubmoduleNode& node);

}  // namespace velkran::tree
