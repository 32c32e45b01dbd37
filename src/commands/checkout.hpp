#pragma once
// Checking out one repository on a branch that exists on the remote, and the
// fast-forward that follows.

#include <filesystem>
#include <string>

#include "error.hpp"

namespace velkran::commands {

// What became of one repository.
struct CheckoutOutcome {
  enum class Kind { Switched, AlreadyOn, NotOnRemote, Failed };
  Kind kind = Kind::Switched;
  std::string warning;  // Switched: the failed fast-forward's first line, when it failed
  Error error;          // Failed: why
};

// Switches the repository at `dir` to `branch` (tracking `remote`) when the
// remote has it, then fast-forwards it unless `no_pull`.
CheckoutOutcome checkout_repo(const std::filesystem::path& dir, const std::string& branch,
                              const std::string& remote, bool no_pull, bool verbose);

// Fast-forwards `dir` to `remote`/`branch`; a failure is a warning only.
CheckoutOutcome pull_ff_only(const std::filesystem::path& dir, const std::string& branch,
                             const std::string& remote, bool verbose, bool already_on);

}  // namespace velkran::commands
