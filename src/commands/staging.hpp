#pragma once
// The git arguments that stage a user's path in the repository that owns it.

#include <string>

#include "git/runner.hpp"

namespace velkran::commands {

// "add -u" for a submodule directory itself (inner path "."), else "add" and
// the path, with "--" before a path that git would read as an option.
git::Args stage_args(const std::string& inner_path);

}  // namespace velkran::commands
