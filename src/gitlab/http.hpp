#pragma once
// One HTTP(S) request over libcurl. Server certificates are verified against
// the system's trusted roots; the environment variable CURL_CA_BUNDLE names a
// PEM file of further roots to trust instead (for a private CA). Proxies come
// from the usual environment variables, as libcurl reads them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace velkran::gitlab {

// The largest response body read; a longer one is a read failure.
inline constexpr std::size_t BODY_LIMIT = 10 * 1024 * 1024;

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;     // without the query
  std::vector<std::pair<std::string, std::string>> query;  // encoded when sent
  // Headers sent only to the origin of `url`: redirects to another scheme,
  // host or port go without them.
  std::vector<std::pair<std::string, std::string>> origin_headers;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // POST body; none sends an empty one
};

// What went wrong with a request: not sent or refused (status 400 or above),
// or the body could not be read.
struct HttpFailure {
  enum class Kind { Send, Read } kind;
  Error error;
};

// Sends the request, following redirects, and returns the response body.
std::expected<std::string, HttpFailure> http_send(const HttpRequest& request);

// The scheme, host and port of `url`, lower-cased, for comparing origins.
std::string url_origin(std::string_view url);

}  // namespace velkran::gitlab
