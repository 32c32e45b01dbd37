#include "gitlab/http.hpp"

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

struct Sink {
  std::string body;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  if (sink->body.size() + bytes > BODY_LIMIT) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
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

struct Hop {
  long status = 0;
  std::optional<std::string> location;
};

using Failure = std::unexpected<HttpFailure>;

Failure send_failure(std::string message) { return Failure(HttpFailure{HttpFailure::Kind::Send, Error{std::move(message), {}}}); }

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

std::expected<std::string, HttpFailure> http_send(const HttpRequest& request) {
  global_init();
  for (const auto& header : request.origin_headers) {
    if (has_control_character(header.second)) {
      return send_failure(fmt::format("the value of header {} contains control characters", header.first));
    }
  }
  for (const auto& header : request.headers) {
    if (has_control_character(header.second)) {
      return send_failure(fmt::format("the value of header {} contains control characters", header.first));
    }
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return send_failure("cannot initialise the HTTP client");
  CURL* handle = curl.get();

  const std::string origin = url_origin(request.url);
  std::string url = with_query(handle, request);
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  const char* ca_bundle = std::getenv("CURL_CA_BUNDLE");

  for (int hop = 0;; ++hop) {
    curl_easy_reset(handle);
    Sink sink;
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_bundle != nullptr && *ca_bundle != '\0') curl_easy_setopt(handle, CURLOPT_CAINFO, ca_bundle);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "velkran/" VELKRAN_VERSION);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    struct curl_slist* list = nullptr;
    bool same_origin = url_origin(url) == origin;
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
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      if (sink.too_large) {
        return Failure(HttpFailure{HttpFailure::Kind::Read,
                                   make_error("response body is larger than {} bytes", BODY_LIMIT)});
      }
      std::string detail = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
      return send_failure(std::string(text::trim(detail)));
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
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
    if (status >= 400) return send_failure(fmt::format("HTTP status {}", status));
    return std::move(sink.body);
  }
}

}  // namespace velkran::gitlab
