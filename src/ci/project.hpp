#pragma once
// Which GitLab project a CI command works on, and its pipeline of HEAD.

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "gitlab/client.hpp"

namespace velkran::ci {

// The repository directory a CI command works on: root, or the submodule
// named by `submodule` (a path from the root or a submodule's own path).
Result<std::filesystem::path> resolve_project_dir(const std::filesystem::path& root,
                                                  const std::optional<std::string>& submodule);

// The newest pipeline of the HEAD commit of `dir`, or nullopt when it has none.
Result<std::optional<gitlab::Pipeline>> latest_pipeline_for_head(const gitlab::GitLabClient& client,
                                                                 const std::filesystem::path& dir);

}  // namespace velkran::ci
