#include "gitlab/client.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "config/config.hpp"
#include "config/store.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/url.hpp"
#include "gitlab/api_error.hpp"
#include "gitlab/remote.hpp"
#include "platform/path.hpp"
#include "text.hpp"

#include <nlohmann/json.hpp>

namespace velkran::gitlab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_TOKEN =
    "GitLab API token not configured.\n"
    "Set it with: velkran config set gitlab.token <YOUR_PAT>\n"
    "Or export GITLAB_TOKEN=<YOUR_PAT>";

// A hostile server could announce pages for ever.
constexpr int MAX_PAGES = 1000;

Result<RemoteUrl> origin_of(const fs::path& dir) {
  TRY_ASSIGN(auto url, git::remote_url(dir));
  return parse_remote_url(url);
}

std::optional<std::string> env_token() {
  const char* value = std::getenv("GITLAB_TOKEN");
  if (value == nullptr) return std::nullopt;
  std::string token(value);
  if (text::from_utf8_lossy(token) != token) return std::nullopt;
  return token;
}

// The token and server for `root`, and whether the project file set them.
struct Settings {
  std::string token;
  bool token_from_project = false;
  std::optional<std::string> url;
  bool url_from_project = false;
};

Result<Settings> load_settings(const fs::path& root) {
  TRY_ASSIGN(auto merged, config::load_merged_config(root));
  Settings settings;
  std::optional<config::Config> project;
  fs::path project_file = config::local_config_path(root);
  std::error_code ec;
  if (fs::exists(project_file, ec)) {
    TRY_ASSIGN(auto loaded, config::load_config_file(project_file));
    project = std::move(loaded);
  }
  auto in_project = [&project](std::string_view key) {
    return project && config::config_get(*project, key).has_value();
  };
  if (auto token = config::config_get(merged, "gitlab.token")) {
    settings.token = std::move(*token);
    settings.token_from_project = in_project("gitlab.token");
  } else if (auto from_env = env_token()) {
    settings.token = std::move(*from_env);
  } else {
    return fail("{}", NO_TOKEN);
  }
  settings.url = config::config_get(merged, "gitlab.url");
  settings.url_from_project = settings.url && in_project("gitlab.url");
  return settings;
}

// A gitlab.url from the project file (a file anyone can commit) gets a token
// from elsewhere only when it names the root's own server.
Result<> check_project_url(const Settings& settings, const fs::path& root) {
  if (!settings.url_from_project || settings.token_from_project) return {};
  auto server = origin_of(root);
  if (server && url_origin(*settings.url) == url_origin(server->base_url)) return {};
  std::string shown = git::display_url(*settings.url);
  std::string root_server = server ? git::display_url(server->base_url) : "unknown: " + server.error().message;
  return fail(
      "Refusing to send the GitLab token to {}: gitlab.url in the project file {} names another server than the "
      "root repository's ({})\nTo use that server, set it yourself: velkran config set --global gitlab.url {}",
      shown, config::local_config_path(root).string(), root_server, shown);
}

// Builds the client. For a submodule (`submodule`), a server derived from its
// own remote must be the root's: `root_server_known`, else asked of the root
// (only then, so that a configured server needs no root remote).
Result<GitLabClient> build_client(const fs::path& dir, const fs::path& root, bool submodule,
                                  const std::optional<std::string>& root_server_known) {
  TRY_ASSIGN(auto remote, origin_of(dir));
  GitLabClient client;
  client.project = encode_project(remote.project_path);

  TRY_ASSIGN(auto settings, load_settings(root));
  client.token = std::move(settings.token);
  if (settings.url) {
    if (auto checked = check_project_url(settings, root); !checked) return std::unexpected(checked.error());
    client.project = encode_project(project_on_server(remote, *settings.url));
    client.base_url = std::move(*settings.url);
    return client;
  }
  client.base_url = remote.base_url;
  if (!submodule) return client;
  std::string trusted;
  if (root_server_known) {
    trusted = *root_server_known;
  } else {
    TRY_ASSIGN(auto server, root_server(root));
    trusted = std::move(server);
  }
  if (url_origin(client.base_url) != url_origin(trusted)) {
    return fail(
        "Refusing to send the GitLab token to {}: only the root repository's server ({}) is trusted without "
        "gitlab.url",
        git::display_url(client.base_url), git::display_url(trusted));
  }
  return client;
}

bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

std::string_view status_name(long status) { return status == 429 ? "too many requests" : "service unavailable"; }

// Sends a request with the token, waiting and sending again when GitLab asks
// for it. A refusal comes back with GitLab's reason as its error.
std::expected<HttpResponse, HttpFailure> send(const GitLabClient& client, HttpRequest request,
                                              const BodySink* sink = nullptr) {
  request.origin_headers.emplace_back("PRIVATE-TOKEN", client.token);
  for (int attempt = 0;; ++attempt) {
    auto response = http_send(request, sink);
    if (response) return response;
    HttpFailure& failure = response.error();
    if (failure.kind != HttpFailure::Kind::Status) return response;
    long status = failure.response.status;
    // A redirect to another origin went on without the token.
    std::string redirected_to;
    if (!failure.response.url.empty() && url_origin(failure.response.url) != url_origin(request.url)) {
      redirected_to = url_origin(failure.response.url);
    }
    std::string cause = refusal_cause(status, failure.response.body, redirected_to);
    if (status == 429 || status == 503) {
      std::optional<long> wait;
      if (auto value = failure.response.header("retry-after")) wait = retry_after_seconds(*value, std::time(nullptr));
      if (wait && *wait <= RETRY_WAIT_LIMIT && attempt < RETRY_LIMIT) {
        console::eprint("{} GitLab answered {} ({}): retrying in {} s ({} of {})\n",
                        console::paint("⚠", console::yellow), status, status_name(status), *wait, attempt + 1,
                        RETRY_LIMIT);
        std::this_thread::sleep_for(std::chrono::seconds(*wait));
        continue;
      }
      if (wait && *wait > RETRY_WAIT_LIMIT) cause += fmt::format("\nGitLab asks to wait {} s before trying again", *wait);
    }
    // A server (or a proxy) that echoes the request does not get to show the token.
    if (!client.token.empty()) {
      for (std::size_t at = cause.find(client.token); at != std::string::npos; at = cause.find(client.token, at + 4)) {
        cause.replace(at, client.token.size(), "****");
      }
    }
    failure.error = Error{std::move(cause), {}};
    return response;
  }
}

Error request_failed(std::string_view method, const std::string& url, Error cause) {
  return std::move(cause).wrap(fmt::format("GitLab API {} failed: {}", method, git::display_url(url)));
}

// The error of a failed JSON request.
Error json_request_error(const HttpRequest& request, HttpFailure failure) {
  if (failure.kind == HttpFailure::Kind::Read) {
    return std::move(failure.error).wrap(fmt::format("Failed to parse JSON from: {}", git::display_url(request.url)));
  }
  return request_failed(request.method, request.url, std::move(failure.error));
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

std::optional<std::uint64_t> next_page(const HttpResponse& response) {
  auto value = response.header("x-next-page");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t page = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), page);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return page;
}

// Follows GitLab's pages (X-Next-Page) until `count` items or the last page.
template <typename T, typename Decode>
Result<std::vector<T>> get_pages(const GitLabClient& client, HttpRequest request, std::uint64_t count,
                                 Decode decode) {
  std::vector<T> items;
  std::uint64_t page = 1;
  for (int pages = 0; pages < MAX_PAGES; ++pages) {
    auto response = send(client, request);
    if (!response) return std::unexpected(json_request_error(request, std::move(response.error())));
    TRY_ASSIGN(auto decoded, parsed(decode(response->body), request.url));
    for (T& item : decoded) {
      if (items.size() >= count) break;
      items.push_back(std::move(item));
    }
    auto next = next_page(*response);
    if (items.size() >= count || decoded.empty() || !next || *next <= page) break;
    page = *next;
    if (request.query.back().first == "page") request.query.pop_back();
    request.query.emplace_back("page", std::to_string(page));
  }
  return items;
}

}  // namespace

Result<std::string> root_server(const fs::path& root) {
  TRY_ASSIGN(auto remote, origin_of(root));
  return remote.base_url;
}

Result<GitLabClient> client_for_repository(const fs::path& dir, const fs::path& root) {
  return build_client(dir, root, !same_directory(dir, root), std::nullopt);
}

Result<GitLabClient> client_for_submodule(const fs::path& dir, const fs::path& root, const std::string& server) {
  return build_client(dir, root, true, server);
}

std::string api_url(const GitLabClient& client, std::string_view path) {
  return fmt::format("{}/api/v4/projects/{}/{}", client.base_url, client.project, path);
}

Result<std::vector<Pipeline>> list_pipelines(const GitLabClient& client, const std::optional<std::string>& ref,
                                             const std::optional<std::string>& sha, std::uint64_t count) {
  HttpRequest request = get(client, "pipelines");
  request.query = {{"per_page", std::to_string(std::min(count, PAGE_LIMIT))}, {"order_by", "id"}, {"sort", "desc"}};
  if (ref) request.query.emplace_back("ref", *ref);
  if (sha) request.query.emplace_back("sha", *sha);
  return get_pages<Pipeline>(client, std::move(request), count, decode_pipelines);
}

Result<std::vector<Job>> pipeline_jobs(const GitLabClient& client, std::uint64_t pipeline_id) {
  HttpRequest request = get(client, fmt::format("pipelines/{}/jobs", pipeline_id));
  request.query = {{"per_page", std::to_string(PAGE_LIMIT)}};
  return get_pages<Job>(client, std::move(request), UINT64_MAX, decode_jobs);
}

Result<std::vector<Job>> pipeline_bridges(const GitLabClient& client, std::uint64_t pipeline_id) {
  HttpRequest request = get(client, fmt::format("pipelines/{}/bridges", pipeline_id));
  request.query = {{"per_page", std::to_string(PAGE_LIMIT)}};
  auto bridges = get_pages<Job>(client, std::move(request), UINT64_MAX, decode_bridges);
  if (!bridges) {
    auto refusal = refusal_of(bridges.error());
    if (refusal && refusal->status == 404) return std::vector<Job>{};
  }
  return bridges;
}

GitLabClient for_project(const GitLabClient& client, std::uint64_t project_id) {
  GitLabClient other = client;
  other.project = std::to_string(project_id);
  return other;
}

Result<Job> get_job(const GitLabClient& client, std::uint64_t job_id) {
  HttpRequest request = get(client, fmt::format("jobs/{}", job_id));
  auto response = send(client, request);
  if (!response) return std::unexpected(json_request_error(request, std::move(response.error())));
  return parsed(decode_job(response->body), request.url);
}

std::expected<std::uint64_t, TraceFailure> job_trace(const GitLabClient& client, std::uint64_t job_id,
                                                     const BodySink& sink, std::uint64_t offset) {
  // The trace endpoint answers no ranges: the known part is read and skipped.
  HttpRequest request = get(client, fmt::format("jobs/{}/trace", job_id));
  std::uint64_t length = 0;
  BodySink skipping = [&](std::string_view piece) {
    std::uint64_t start = length;
    length += piece.size();
    if (length <= offset) return true;
    if (start < offset) piece.remove_prefix(static_cast<std::size_t>(offset - start));
    return sink(piece);
  };
  auto response = send(client, request, &skipping);
  if (!response) {
    HttpFailure& failure = response.error();
    long status = failure.kind == HttpFailure::Kind::Status ? failure.response.status : 0;
    Error error = failure.kind == HttpFailure::Kind::Read
                      ? std::move(failure.error)
                            .wrap(fmt::format("Failed to read body from: {}", git::display_url(request.url)))
                      : request_failed("GET", request.url, std::move(failure.error));
    return std::unexpected(TraceFailure{std::move(error), status});
  }
  return length;
}

Result<Pipeline> post_for_pipeline(const GitLabClient& client, std::string_view path) {
  HttpRequest request = post(client, path);
  auto response = send(client, request);
  if (!response) return std::unexpected(json_request_error(request, std::move(response.error())));
  return parsed(decode_pipeline(response->body), request.url);
}

Result<Job> post_for_job(const GitLabClient& client, std::string_view path) {
  HttpRequest request = post(client, path);
  auto response = send(client, request);
  if (!response) return std::unexpected(json_request_error(request, std::move(response.error())));
  return parsed(decode_job(response->body), request.url);
}

Result<Pipeline> create_pipeline(const GitLabClient& client, const std::string& branch,
                                 const std::vector<Variable>& variables) {
  HttpRequest request = post(client, "pipeline");
  request.headers.emplace_back("Content-Type", "application/json");
  nlohmann::json body = {{"ref", branch}};
  if (!variables.empty()) {
    body["variables"] = nlohmann::json::array();
    for (const Variable& variable : variables) {
      body["variables"].push_back({{"key", variable.key}, {"value", variable.value}});
    }
  }
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto response = send(client, request);
  if (!response) return std::unexpected(json_request_error(request, std::move(response.error())));
  return parsed(decode_pipeline(response->body), request.url);
}

}  // namespace velkran::gitlab
