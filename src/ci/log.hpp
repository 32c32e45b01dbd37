#pragma once
// `ci log`: the log of a job, chosen by job id, pipeline id or the HEAD
// commit, and following a running job's log to its end.

#include <filesystem>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::ci {

// Prints the log of a job (and with --follow what it adds until it ends).
Result<> log(const std::filesystem::path& root, const cli::CiLog& args);

}  // namespace velkran::ci
