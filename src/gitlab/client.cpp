#include "gitlab/client.hpp"

#include <cstdlib>
#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/store.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "gitlab/http.hpp"
#include "gitlab/remote.hpp"
#include "platform/path.hpp"
#include "text.hpp"
#include "tree/tree.hpp"

namespace velkran::gitlab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_TOKEN =
    "GitLab API token not configured.\n"
    "Set it with: velkran config set gitlab.token <YOUR_PAT>\n"
    "Or export GITLAB_TOKEN=<YOUR_PAT>";

Result<RemoteUrl> origin_of(const fs::path& dir) {
  auto url = git::git_output(dir, {"remote", "get-url", "origin"});
  if (!url) return std::unexpected(std::move(url.error()).wrap("Failed to get remote URL for 'origin'"));
  return parse_remote_url(*url);
}

std::optional<std::string> env_token() {
  const char* value = std::getenv("GITLAB_TOKEN");
  if (value == nullptr) return std::nullopt;
  std::string token(value);
  if (text::from_utf8_lossy(token) != token) return std::nullopt;
  return token;
}

// Builds the client; `trusted_server` is the server a submodule's derived
// URL must match, or nullopt for the root itself.
Result<GitLabClient> build_client(const fs::path& dir, const fs::path& root,
                                  const std::function<Result<std::string>()>* trusted_server) {
  auto remote = origin_of(dir);
  if (!remote) return std::unexpected(std::move(remote.error()));
  GitLabClient client;
  client.project = encode_project(remote->project_path);

  auto config = config::load_merged_config(root);
  if (!config) return std::unexpected(std::move(config.error()));
  if (auto token = config::config_get(*config, "gitlab.token")) {
    client.token = std::move(*token);
  } else if (auto from_env = env_token()) {
    client.token = std::move(*from_env);
  } else {
    return fail("{}", NO_TOKEN);
  }

  if (auto url = config::config_get(*config, "gitlab.url")) {
    client.base_url = std::move(*url);
    return client;
  }
  client.base_url = remote->base_url;
  if (trusted_server != nullptr) {
    auto server = (*trusted_server)();
    if (!server) return std::unexpected(std::move(server.error()));
    if (url_origin(client.base_url) != url_origin(*server)) {
      return fail("Refusing to send the GitLab token to {}: the root's project is on {}",
                  git::display_url(client.base_url), git::display_url(*server));
    }
  }
  return client;
}

bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

Error request_failed(std::string_view method, const std::string& url, Error cause) {
  return std::move(cause).wrap(fmt::format("GitLab API {} failed: {}", method, git::display_url(url)));
}

// Sends a request and returns its body, with the failure messages of the API.
Result<std::string> send(const GitLabClient& client, HttpRequest request) {
  std::string url = request.url;
  std::string method = request.method;
  request.origin_headers.emplace_back("PRIVATE-TOKEN", client.token);
  auto body = http_send(request);
  if (body) return std::move(*body);
  if (body.error().kind == HttpFailure::Kind::Read) {
    return std::unexpected(std::move(body.error().error)
                               .wrap(fmt::format("Failed to parse JSON from: {}", git::display_url(url))));
  }
  return std::unexpected(request_failed(method, url, std::move(body.error().error)));
}

template <typename T>
Result<T> parsed(Result<T> decoded, const std::string& url) {
  return with_context(std::move(decoded), fmt::format("Failed to parse JSON from: {}", git::display_url(url)));
}

HttpRequest get(const GitLabClient& client, std::string_view path) {
  return HttpRequest{"GET", api_url(client, path), {}, {}, {}, std::nullopt};
}

HttpRequest post(const GitLabClient& client, std::string_view path) {
  return HttpRequest{"POST", api_url(client, path), {}, {}, {}, std::nullopt};
}

}  // namespace

Result<std::string> root_server(const fs::path& root) {
  auto remote = origin_of(root);
  if (!remote) return std::unexpected(std::move(remote.error()));
  return remote->base_url;
}

Result<GitLabClient> client_for_repository(const fs::path& dir, const fs::path& root) {
  if (same_directory(dir, root)) return build_client(dir, root, nullptr);
  std::function<Result<std::string>()> server = [&root] { return root_server(root); };
  return build_client(dir, root, &server);
}

Result<GitLabClient> client_for_submodule(const fs::path& dir, const fs::path& root, const std::string& server) {
  std::function<Result<std::string>()> known = [&server]() -> Result<std::string> { return server; };
  return build_client(dir, root, &known);
}

Result<fs::path> resolve_project_dir(const fs::path& root, const std::optional<std::string>& submodule,
                                     bool verbose) {
  if (!submodule) return root;
  std::string_view name = *submodule;
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);

  tree::SubmoduleTree tree = tree::build(root, verbose);
  for (const tree::SubmoduleNode& node : tree.nodes) {
    if (node.rel_path == name || node.path == name) return node.dir;
  }
  fs::path candidate = root / platform::to_path(name);
  std::error_code ec;
  if (fs::exists(candidate / ".git", ec)) return candidate;
  return fail("Submodule '{}' not found", name);
}

std::string api_url(const GitLabClient& client, std::string_view path) {
  return fmt::format("{}/api/v4/projects/{}/{}", client.base_url, client.project, path);
}

Result<std::vector<Pipeline>> list_pipelines(const GitLabClient& client, const std::optional<std::string>& ref,
                                             const std::optional<std::string>& sha, std::uint64_t per_page) {
  HttpRequest request = get(client, "pipelines");
  request.query = {{"per_page", std::to_string(per_page)}, {"order_by", "id"}, {"sort", "desc"}};
  if (ref) request.query.emplace_back("ref", *ref);
  if (sha) request.query.emplace_back("sha", *sha);
  auto body = send(client, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return parsed(decode_pipelines(*body), request.url);
}

Result<std::vector<Job>> pipeline_jobs(const GitLabClient& client, std::uint64_t pipeline_id) {
  HttpRequest request = get(client, fmt::format("pipelines/{}/jobs", pipeline_id));
  request.query = {{"per_page", "100"}};
  auto body = send(client, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return parsed(decode_jobs(*body), request.url);
}

Result<std::string> job_trace(const GitLabClient& client, std::uint64_t job_id) {
  HttpRequest request = get(client, fmt::format("jobs/{}/trace", job_id));
  auto read_error = [&request](Error cause) {
    return std::move(cause).wrap(fmt::format("Failed to read body from: {}", git::display_url(request.url)));
  };
  request.origin_headers.emplace_back("PRIVATE-TOKEN", client.token);
  auto body = http_send(request);
  if (!body) {
    if (body.error().kind == HttpFailure::Kind::Read) return std::unexpected(read_error(std::move(body.error().error)));
    return std::unexpected(request_failed("GET", request.url, std::move(body.error().error)));
  }
  if (text::from_utf8_lossy(*body) != *body) {
    return std::unexpected(read_error(make_error("the body is not valid UTF-8")));
  }
  return std::move(*body);
}

Result<Pipeline> post_for_pipeline(const GitLabClient& client, std::string_view path) {
  HttpRequest request = post(client, path);
  auto body = send(client, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return parsed(decode_pipeline(*body), request.url);
}

Result<Job> post_for_job(const GitLabClient& client, std::string_view path) {
  HttpRequest request = post(client, path);
  auto body = send(client, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return parsed(decode_job(*body), request.url);
}

Result<Pipeline> create_pipeline(const GitLabClient& client, const std::string& branch) {
  HttpRequest request = post(client, "pipeline");
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = nlohmann::json{{"ref", branch}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto body = send(client, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return parsed(decode_pipeline(*body), request.url);
}

}  // namespace velkran::gitlab
