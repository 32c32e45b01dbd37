#pragma once
// The read-only CI commands: `ci list`, `ci jobs` and `ci log`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli.hpp"
#include "error.hpp"
#include "gitlab/client.hpp"

namespace velkran::commands {

// The repository directory a CI command works on: root, or the submodule
// named by `submodule` (a path from the root or a submodule's own path).
Result<std::filesystem::path> resolve_project_dir(const std::filesystem::path& root,
                                                  const std::optional<std::string>& submodule, bool verbose);

// The newest pipeline of the HEAD commit of `dir`, or nullopt when it has none.
Result<std::optional<gitlab::Pipeline>> latest_pipeline_for_head(const gitlab::GitLabClient& client,
                                                                 const std::filesystem::path& dir);

// Prints recent pipelines (with their stages and jobs), newest first.
Result<> ci_list(const std::filesystem::path& root, const cli::CiList& args, bool verbose);

// Prints the job table of a pipeline (the HEAD commit's newest by default).
Result<> ci_jobs(const std::filesystem::path& root, const cli::CiJobs& args, bool verbose);

// Prints the log of a job, chosen by job id, pipeline id or the HEAD commit.
Result<> ci_log(const std::filesystem::path& root, const cli::CiLog& args, bool verbose);

}  // namespace velkran::commands
