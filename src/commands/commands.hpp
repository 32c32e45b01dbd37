#pragma once
// Handlers of the subcommands. Each receives the root directory as given, its
// own arguments and the verbose flag, and returns success or an error.

#include <filesystem>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::commands {

using Root = std::filesystem::path;

// Clones a repository and/or initialises its submodules.
Result<> init(const Root& root, const cli::Init& args, bool verbose);
// Pulls the root and updates submodules.
Result<> up(const Root& root, const cli::Up& args, bool verbose);
// Switches the root and every submodule to a branch, creating it where needed.
Result<> branch(const Root& root, const cli::Branch& args, bool verbose);
// Checks out an existing branch everywhere; `force` is the hard-reset mode.
Result<> checkout(const Root& root, const cli::Checkout& args, bool force, bool verbose);
// Merges a branch across the tree, or aborts a merge in progress.
Result<> merge(const Root& root, const cli::Merge& args, bool verbose);
// Stages paths in the repositories that own them.
Result<> add(const Root& root, const cli::Add& args, bool verbose);
// Commits bottom-up across the tree.
Result<> commit(const Root& root, const cli::Commit& args, bool verbose);
// Pushes bottom-up across the tree (committing first with a message).
Result<> push(const Root& root, const cli::Push& args, bool force, bool verbose);
// Prints the status of the root and every submodule.
Result<> status(const Root& root, const cli::Status& args, bool verbose);
// Aligns duplicate copies with their canonical copy.
Result<> sync(const Root& root, const cli::Sync& args, bool verbose);
// Verifies recorded commits against remotes.
Result<> check(const Root& root, const cli::Check& args, bool verbose);
// Runs remote-node operations.
Result<> node(const Root& root, const cli::Node& args, bool verbose);
// Reads and writes the configuration.
Result<> config(const Root& root, const cli::Config& args, bool verbose);
// GitLab CI pipelines and jobs.
Result<> ci(const Root& root, const cli::Ci& args, bool verbose);
// Prints the program version and platform.
Result<> version();

// The error for a command whose handler is not built yet.
Error not_available(std::string_view command);

}  // namespace velkran::commands
