#pragma once
// Realigning the other copies of a repository after one copy moved: to the
// commit just made (commit) or to the branch just pushed (push).

#include <cstddef>
#include <set>
#include <string>

#include "error.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

// What to do with a copy that has changes to tracked files of its own.
enum class OtherEdits {
  Discard,  // the changes were found identical to the committed ones
  Keep,     // nobody compared them: leave such a copy where it is
};

// Moves every other initialised copy of node `index` to its new HEAD commit,
// discards their working-tree edits and stages their pointers. Copies listed
// in `committed_here` got a commit of their own in this run and are left on it.
Result<> sync_duplicates_after_commit(const tree::SubmoduleTree& tree, std::size_t index,
                                      OtherEdits edits, bool verbose,
                                      const std::set<std::size_t>& committed_here = {});

// Resets every other initialised copy of node `index` to `remote`/`branch`
// and puts it on `branch`; their pointers are not staged.
Result<> sync_duplicates_to_remote(const tree::SubmoduleTree& tree, std::size_t index,
                                   const std::string& remote, const std::string& branch, bool verbose);

}  // namespace velkran::commands
