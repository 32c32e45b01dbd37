#pragma once
// The other copies of a repository following one copy that moved: to the
// commit just made (commit), to the branch just pushed (push), to the merge
// just made (merge).

#include <cstddef>
#include <set>
#include <string>

#include "error.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

// What to do with a copy that has changes to tracked files of its own.
enum class OtherEdits {
  Discard,  // the changes were found identical to the committed ones
  Keep,     // nobody compared them: leave such a copy where it is
};

// Moves every other initialised copy of node `index` to its new HEAD commit,
// discards their working-tree edits and stages their pointers. Copies listed
// in `committed_here` got a commit of their own in this run and are left on it.
Result<> follow_commit(const SubmoduleTree& tree, std::size_t index, OtherEdits edits,
                       const std::set<std::size_t>& committed_here = {});

// Resets every other initialised copy of node `index` to `remote`/`branch`
// and puts it on `branch`; their pointers are not staged.
Result<> follow_push(const SubmoduleTree& tree, std::size_t index, const std::string& remote,
                     const std::string& branch);

// Checks out `head` (detached) in every initialised other copy of node
// `index` that is not on it yet, fetching it from the merged clone when the
// copy lacks it; a copy that cannot be moved is reported, never an error.
void follow_merge(const SubmoduleTree& tree, std::size_t index, const std::string& head);

}  // namespace velkran::tree
