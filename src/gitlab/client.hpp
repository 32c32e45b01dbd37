#pragma once
// The GitLab project of a repository and the API requests the CI commands
// make against it. Every call is one independent request; nothing is kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "gitlab/records.hpp"

namespace velkran::gitlab {

struct GitLabClient {
  std::string base_url;  // configured gitlab.url, else the remote's server
  std::string project;   // project path with "/" written as "%2F"
  std::string token;     // sent only in the PRIVATE-TOKEN header, never shown
};

// The client for the project of the repository in `dir`, with the token and
// server URL configured for `root` (or GITLAB_TOKEN). A submodule's remote on
// another server than the root's gets no client, so that the token never
// travels to a server named by a submodule's URL.
Result<GitLabClient> client_for_repository(const std::filesystem::path& dir, const std::filesystem::path& root);

// Like client_for_repository for a submodule, with the root's server already
// known (`root_server`: the root's derived base URL).
Result<GitLabClient> client_for_submodule(const std::filesystem::path& dir, const std::filesystem::path& root,
                                          const std::string& root_server);

// The root's server as derived from its origin URL (no configuration).
Result<std::string> root_server(const std::filesystem::path& root);

// The repository directory a CI command works on: root, or the submodule
// named by `submodule` (a path from the root or a submodule's own path).
Result<std::filesystem::path> resolve_project_dir(const std::filesystem::path& root,
                                                  const std::optional<std::string>& submodule, bool verbose);

// "{base_url}/api/v4/projects/{project}/{path}".
std::string api_url(const GitLabClient& client, std::string_view path);

// The project's pipelines, newest first, filtered by branch and/or commit.
Result<std::vector<Pipeline>> list_pipelines(const GitLabClient& client, const std::optional<std::string>& ref,
                                             const std::optional<std::string>& sha, std::uint64_t per_page);

// The jobs of a pipeline (at most 100), in the server's order.
Result<std::vector<Job>> pipeline_jobs(const GitLabClient& client, std::uint64_t pipeline_id);

// The log text of a job.
Result<std::string> job_trace(const GitLabClient& client, std::uint64_t job_id);

// POSTs to a pipeline action path ("pipelines/{}/retry", ".../cancel").
Result<Pipeline> post_for_pipeline(const GitLabClient& client, std::string_view path);

// POSTs to a job action path ("jobs/{}/play", ".../retry", ".../cancel").
Result<Job> post_for_job(const GitLabClient& client, std::string_view path);

// Triggers a new pipeline on `branch`.
Result<Pipeline> create_pipeline(const GitLabClient& client, const std::string& branch);

}  // namespace velkran::gitlab
