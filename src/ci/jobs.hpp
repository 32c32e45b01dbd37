#pragma once
// `ci jobs`: the job table of one pipeline, as text or as one JSON document.

#include <filesystem>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::ci {

// Prints the job table of a pipeline (the HEAD commit's newest by default).
Result<> jobs(const std::filesystem::path& root, const cli::CiJobs& args);

}  // namespace velkran::ci
