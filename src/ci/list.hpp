#pragma once
// `ci list`: recent pipelines of a project (or of the whole tree) with their
// stages and jobs, as text or as one JSON document.

#include <filesystem>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::ci {

// Prints recent pipelines (with their stages and jobs), newest first.
Result<> list(const std::filesystem::path& root, const cli::CiList& args);

}  // namespace velkran::ci
