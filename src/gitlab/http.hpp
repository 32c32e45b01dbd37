#pragma once
// One HTTP(S) request over libcurl. Server certificates are verified against
// the system's trusted roots; the environment variable CURL_CA_BUNDLE names a
// PEM file of further roots to trust instead (for a private CA). Proxies come
// from the usual environment variables, as libcurl reads them.
//
// Every request has a connect time-out and a stall time-out (no byte received
// for that long), 30 and 120 seconds, long enough for a slow proxy;
// VELKRAN_HTTP_CONNECT_TIMEOUT and VELKRAN_HTTP_STALL_TIMEOUT (whole seconds)
// change them.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace velkran::gitlab {

// The largest response body collected in memory; a longer one is a read
// failure. Bodies given to a sink have no limit.
inline constexpr std::size_t BODY_LIMIT = 10 * 1024 * 1024;

// How much of a refused request's body is kept for its reason.
inline constexpr std::size_t ERROR_BODY_LIMIT = 64 * 1024;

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

struct HttpResponse {
  long status = 0;
  std::string url;   // the URL that gave this answer, after redirects
  std::string body;  // empty when the body went to a sink
  std::map<std::string, std::string> headers;  // of the final answer, names lower-cased

  // The value of header `name` (lower case), or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

// What went wrong with a request: not sent (or cut off), refused with a
// status of 400 or above, or the body could not be read or kept.
struct HttpFailure {
  enum class Kind { Send, Status, Read } kind;
  Error error;             // the transport problem, or "HTTP status N"
  HttpResponse response;   // for Status: the status, headers and the body's start
};

// Receives a successful answer's body piece by piece; returning false stops
// the transfer (a Read failure).
using BodySink = std::function<bool(std::string_view)>;

// Sends the request, following redirects. A successful body is returned in
// the response, or with `sink` given to it as it arrives.
std::expected<HttpResponse, HttpFailure> http_send(const HttpRequest& request, const BodySink* sink = nullptr);

// The scheme, host and port of `url`, lower-cased, for comparing origins.
std::string url_origin(std::string_view url);

}  // namespace velkran::gitlab
