#pragma once
// What became of one repository during a merge across the tree.

#include <string>

namespace velkran::merge {

struct MergeOutcome {
  enum class Kind {
    Merged,    // HEAD moved: a merge, a fast-forward, resolved pointers, or a pointer commit
    UpToDate,  // nothing changed
    Skipped,   // left alone, for `reason`
    Paused,    // the user has to finish a merge here
  };
  Kind kind = Kind::UpToDate;
  std::string reason;  // Skipped: shown to the user
};

}  // namespace velkran::merge
