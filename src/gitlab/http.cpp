#include "gitlab/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "text.hpp"

namespace velkran::gitlab {

namespace {

constexpr int MAX_REDIRECTS = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the bytes of one answer go: a successful body to the sink or the
// collected body; any other answer's body (its start) to `error_body`.
struct Sink {
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  std::string body;
  std::string error_body;
  std::map<std::string, std::string> headers;
  bool too_large = false;
  bool sink_stopped = false;
  bool body_started = false;  // a successful answer's body began
};

long response_status(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  long status = response_status(sink->handle);
  if (status < 200 || status >= 300) {
    std::size_t room = ERROR_BODY_LIMIT - std::min(ERROR_BODY_LIMIT, sink->error_body.size());
    sink->error_body.append(data, std::min(room, bytes));
    return bytes;
  }
  sink->body_started = true;
  if (sink->sink != nullptr) {
    if (!(*sink->sink)(std::string_view(data, bytes))) {
      sink->sink_stopped = true;
      return 0;
    }
    return bytes;
  }
  if (sink->body.size() + bytes > BODY_LIMIT) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

// Keeps the header lines of the latest answer (a proxy's or an interim
// answer's lines are dropped when the next status line arrives).
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();
    return bytes;
  }
  std::size_t colon = line.find(':');
  if (colon == line.npos) return bytes;
  std::string name = text::to_lower(text::trim(line.substr(0, colon)));
  sink->headers[name] = std::string(text::trim(line.substr(colon + 1)));
  return bytes;
}

// Whole seconds from the environment variable `name`, else `fallback`.
long seconds_from_env(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  long seconds = 0;
  std::string_view text(value);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) return fallback;
  return seconds;
}

bool has_control_character(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string with_query(CURL* curl, const HttpRequest& request) {
  std::string url = request.url;
  char separator = '?';
  for (const auto& [key, value] : request.query) {
    std::unique_ptr<char, decltype(&curl_free)> k(curl_easy_escape(curl, key.data(), static_cast<int>(key.size())),
                                                  curl_free);
    std::unique_ptr<char, decltype(&curl_free)> v(
        curl_easy_escape(curl, value.data(), static_cast<int>(value.size())), curl_free);
    url += fmt::format("{}{}={}", separator, k ? k.get() : "", v ? v.get() : "");
    separator = '&';
  }
  return url;
}

using Failure = std::unexpected<HttpFailure>;

Failure send_failure(std::string message) {
  return Failure(HttpFailure{HttpFailure::Kind::Send, Error{std::move(message), {}}, {}});
}

Failure read_failure(std::string message) {
  return Failure(HttpFailure{HttpFailure::Kind::Read, Error{std::move(message), {}}, {}});
}

constexpr long CONNECT_TIMEOUT = 30;
constexpr long STALL_TIMEOUT = 120;

}  // namespace

std::string url_origin(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == url.npos) return text::to_lower(url);
  std::size_t authority = scheme_end + 3;
  std::size_t end = url.find_first_of("/?#", authority);
  std::string_view host = url.substr(authority, end == url.npos ? url.npos : end - authority);
  if (std::size_t at = host.rfind('@'); at != host.npos) host.remove_prefix(at + 1);
  std::string scheme = text::to_lower(url.substr(0, scheme_end));
  std::string origin = fmt::format("{}://{}", scheme, text::to_lower(host));
  // The default port written out is the same origin as the port left out.
  if (scheme == "https" && origin.ends_with(":443")) origin.resize(origin.size() - 4);
  if (scheme == "http" && origin.ends_with(":80")) origin.resize(origin.size() - 3);
  return origin;
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

namespace {

// The time-outs of one request, in seconds.
struct Timeouts {
  long connect;
  long stall;
};

// The options of one hop: the URL, the protocols and verification, the
// time-outs, and where the answer goes.
void set_transfer_options(CURL* handle, const std::string& url, Sink& sink, char* errors, const Timeouts& timeouts) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeouts.connect);
  // Stalled: less than one byte a second over the whole stall time-out.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, timeouts.stall);
  const char* ca_bundle = std::getenv("CURL_CA_BUNDLE");
  if (ca_bundle != nullptr && *ca_bundle != '\0') curl_easy_setopt(handle, CURLOPT_CAINFO, ca_bundle);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "velkran/" VELKRAN_VERSION);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The method and body of one hop, with its headers (the origin's own only
// where the hop stays on the request's origin).
HeaderList set_method_and_headers(CURL* handle, const HttpRequest& request, bool same_origin,
                                  const std::string& method, const std::optional<std::string>& body) {
  struct curl_slist* list = nullptr;
  if (same_origin) {
    for (const auto& [name, value] : request.origin_headers) {
      list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    }
  }
  for (const auto& [name, value] : request.headers) {
    list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
  }
  if (method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    const std::string& data = body ? *body : std::string();
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, data.c_str());
    // libcurl would announce a form; a request without a body has no type.
    if (!body) list = curl_slist_append(list, "Content-Type:");
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  HeaderList headers(list, curl_slist_free_all);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  return headers;
}

// Why a transfer that libcurl ended with `code` failed, in words a user can act on.
Failure transfer_failure(CURL* handle, CURLcode code, const Sink& sink, const char* errors,
                         const Timeouts& timeouts) {
  if (sink.too_large) return read_failure(fmt::format("response body is larger than {} bytes", BODY_LIMIT));
  if (sink.sink_stopped) return read_failure("the answer could not be written out");
  std::string detail = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
  detail = std::string(text::trim(detail));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    detail = connected > 0 ? fmt::format("the server sent nothing for {} s ({})", timeouts.stall, detail)
                           : fmt::format("no connection within {} s ({})", timeouts.connect, detail);
  }
  if (sink.body_started) return read_failure(fmt::format("the answer broke off: {}", detail));
  return send_failure(std::move(detail));
}

}  // namespace

std::expected<HttpResponse, HttpFailure> http_send(const HttpRequest& request, const BodySink* body_sink) {
  global_init();
  for (const auto* headers : {&request.origin_headers, &request.headers}) {
    for (const auto& header : *headers) {
      if (has_control_character(header.second)) {
        return send_failure(fmt::format("the value of header {} contains control characters", header.first));
      }
    }
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return send_failure("cannot initialise the HTTP client");
  CURL* handle = curl.get();

  const std::string origin = url_origin(request.url);
  std::string url = with_query(handle, request);
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  const Timeouts timeouts{seconds_from_env("VELKRAN_HTTP_CONNECT_TIMEOUT", CONNECT_TIMEOUT),
                          seconds_from_env("VELKRAN_HTTP_STALL_TIMEOUT", STALL_TIMEOUT)};

  for (int hop = 0;; ++hop) {
    curl_easy_reset(handle);
    Sink sink;
    sink.handle = handle;
    sink.sink = body_sink;
    char errors[CURL_ERROR_SIZE] = {};
    set_transfer_options(handle, url, sink, errors, timeouts);
    HeaderList headers = set_method_and_headers(handle, request, url_origin(url) == origin, method, body);

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) return transfer_failure(handle, code, sink, errors, timeouts);

    long status = response_status(handle);
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) {
        if (hop >= MAX_REDIRECTS) return send_failure(fmt::format("more than {} redirects", MAX_REDIRECTS));
        url = location;
        // As browsers do: 303 always, and 301/302 of a POST, continue as GET.
        if (status == 303 || (method == "POST" && (status == 301 || status == 302))) {
          method = "GET";
          body.reset();
        }
        continue;
      }
    }
    HttpResponse response{status, url, {}, std::move(sink.headers)};
    if (status < 200 || status >= 300) {
      response.body = std::move(sink.error_body);
      return Failure(HttpFailure{HttpFailure::Kind::Status, make_error("HTTP status {}", status), std::move(response)});
    }
    response.body = std::move(sink.body);
    return response;
  }
}

}  // namespace velkran::gitlab
