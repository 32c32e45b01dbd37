#pragma once
// The GitLab project of a repository and the API requests the CI commands
// make against it. Every call is one independent request; nothing is kept.
//
// Requests that GitLab answers with 429 or 503 and a Retry-After of at most
// RETRY_WAIT_LIMIT seconds are sent again after that wait, at most
// RETRY_LIMIT times, with a line on standard error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "gitlab/http.hpp"
#include "gitlab/records.hpp"

namespace velkran::gitlab {

inline constexpr int RETRY_LIMIT = 2;
inline constexpr long RETRY_WAIT_LIMIT = 60;
// GitLab's largest page.
inline constexpr std::uint64_t PAGE_LIMIT = 100;

struct GitLabClient {
  std::string base_url;  // configured gitlab.url, else the remote's server (never with user:password)
  std::string project;   // project path with "/" written as "%2F"
  std::string token;     // sent only in the PRIVATE-TOKEN header, never shown
};

// The client for the project of the repository in `dir`, with the token and
// server URL configured for `root` (or GITLAB_TOKEN). A submodule's remote on
// another server than the root's gets no client, so that the token never
// travels to a server named by a submodule's URL; nor does a gitlab.url of
// the project file naming another server than the root's, unless the token
// comes from that same file.
Result<GitLabClient> client_for_repository(const std::filesystem::path& dir, const std::filesystem::path& root);

// Like client_for_repository for a submodule, with the root's server already
// known (`root_server`: the root's derived base URL).
Result<GitLabClient> client_for_submodule(const std::filesystem::path& dir, const std::filesystem::path& root,
                                          const std::string& root_server);

// The root's server as derived from its origin URL (no configuration).
Result<std::string> root_server(const std::filesystem::path& root);

// "{base_url}/api/v4/projects/{project}/{path}".
std::string api_url(const GitLabClient& client, std::string_view path);

// The project's newest pipelines, at most `count`, filtered by branch and/or
// commit, fetched page by page.
Result<std::vector<Pipeline>> list_pipelines(const GitLabClient& client, const std::optional<std::string>& ref,
                                             const std::optional<std::string>& sha, std::uint64_t count);

// Every job of a pipeline, page by page, in the server's order.
Result<std::vector<Job>> pipeline_jobs(const GitLabClient& client, std::uint64_t pipeline_id);

// Every bridge (trigger) job of a pipeline with the pipeline it started, page
// by page. A server without the bridges endpoint (404) has none.
Result<std::vector<Job>> pipeline_bridges(const GitLabClient& client, std::uint64_t pipeline_id);

// The same server and token for the project with the numeric id `project_id`
// (the project of a downstream pipeline).
GitLabClient for_project(const GitLabClient& client, std::uint64_t project_id);

// One job.
Result<Job> get_job(const GitLabClient& client, std::uint64_t job_id);

// A failed log request; `status` is the server's answer (0 when there was none).
struct TraceFailure {
  Error error;
  long status = 0;
};

// Streams a job's log from byte `offset` on to `sink` as it arrives, bytes
// unchanged; yields the log's length so far (offset plus what was written).
std::expected<std::uint64_t, TraceFailure> job_trace(const GitLabClient& client, std::uint64_t job_id,
                                                     const BodySink& sink, std::uint64_t offset = 0);

// POSTs to a pipeline action path ("pipelines/{}/retry", ".../cancel").
Result<Pipeline> post_for_pipeline(const GitLabClient& client, std::string_view path);

// POSTs to a job action path ("jobs/{}/play", ".../retry", ".../cancel").
Result<Job> post_for_job(const GitLabClient& client, std::string_view path);

// A CI/CD variable given to a new pipeline.
struct Variable {
  std::string key;
  std::string value;
};

// Triggers a new pipeline on `branch`, with `variables` (none: no
// "variables" member is sent).
Result<Pipeline> create_pipeline(const GitLabClient& client, const std::string& branch,
                                 const std::vector<Variable>& variables = {});

}  // namespace velkran::gitlab
