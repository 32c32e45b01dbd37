#pragma once
// The CI commands that change state on the server: `ci run`, `ci bump` and
// `ci stop`.

#include <filesystem>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::commands {

// Triggers a pipeline on a branch, or plays (else retries) one job.
Result<> ci_run(const std::filesystem::path& root, const cli::CiRun& args, bool verbose);

// Retries a pipeline (the HEAD commit's newest by default).
Result<> ci_bump(const std::filesystem::path& root, const cli::CiBump& args, bool verbose);

// Cancels a pipeline (the newest running or pending one by default) or a job.
Result<> ci_stop(const std::filesystem::path& root, const cli::CiStop& args, bool verbose);

}  // namespace velkran::commands
