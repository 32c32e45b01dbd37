#pragma once
// The JSON form of `sync --dry-run`: per duplicate group its canonical copy,
// its state and what would happen to each other copy.

#include <nlohmann/json.hpp>

#include "tree/sync.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

// The document of a sync run on `tree`: each duplicate group, its state and its copies; unknown commits are null.
nlohmann::json sync_document(const SubmoduleTree& tree, const SyncOutcome& outcome);

}  // namespace velkran::tree
