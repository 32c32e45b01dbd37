#pragma once
// Handlers of the subcommands, one file each. Each receives the run's
// context (root directory, verbosity) and its own arguments, and returns
// success or an error.

#include <string_view>

#include "cli.hpp"
#include "error.hpp"
#include "run_context.hpp"

namespace velkran::commands {

// Clones a repository and/or initialises its submodules.
Result<> init(const RunContext& ctx, const cli::Init& args);
// Pulls the root and updates submodules.
Result<> up(const RunContext& ctx, const cli::Up& args);
// Switches the root and every submodule to a branch, creating it where needed.
Result<> branch(const RunContext& ctx, const cli::Branch& args);
// Checks out an existing branch everywhere; `force` is the hard-reset mode.
Result<> checkout(const RunContext& ctx, const cli::Checkout& args, bool force);
// Merges a branch across the tree, or aborts a merge in progress.
Result<> merge(const RunContext& ctx, const cli::Merge& args);
// Stages paths in the repositories that own them.
Result<> add(const RunContext& ctx, const cli::Add& args);
// Commits bottom-up across the tree.
Result<> commit(const RunContext& ctx, const cli::Commit& args);
// Pushes bottom-up across the tree (committing first with a message).
Result<> push(const RunContext& ctx, const cli::Push& args, bool force);
// Prints the status of the root and every submodule.
Result<> status(const RunContext& ctx, const cli::Status& args);
// Aligns duplicate copies with their canonical copy.
Result<> sync(const RunContext& ctx, const cli::Sync& args);
// Verifies recorded commits against remotes.
Result<> check(const RunContext& ctx, const cli::Check& args);
// Runs a command in every repository of the tree, with ordered output.
Result<> foreach(const RunContext& ctx, const cli::Foreach& args);
// Runs remote-node operations.
Result<> node(const RunContext& ctx, const cli::Node& args);
// Reads and writes the configuration.
Result<> config(const RunContext& ctx, const cli::Config& args);
// GitLab CI pipelines and jobs.
Result<> ci(const RunContext& ctx, const cli::Ci& args);
// Prints a completion script for the shell named in `args`.
Result<> completion(const cli::Completion& args);
// Prints the submodule paths of the tree, one a line (for completion scripts).
Result<> complete_paths(const RunContext& ctx);
// Prints the manual page written from the grammar.
Result<> man_page();
// Prints the program version and platform.
Result<> version();

}  // namespace velkran::commands
