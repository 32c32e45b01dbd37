#include "gitlab/api_error.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace velkran::gitlab {

namespace {

using nlohmann::json;

constexpr int MAX_DEPTH = 8;

// The texts of a JSON value, flattened: strings as they are, arrays joined by
// ", ", objects as "key: value" joined by "; " (Rails' "base" key unnamed).
std::string flatten(const json& value, int depth = 0) {
  if (depth > MAX_DEPTH) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  if (value.is_array()) {
    std::vector<std::string> parts;
    for (const json& element : value) {
      if (std::string part = flatten(element, depth + 1); !part.empty()) parts.push_back(std::move(part));
    }
    return text::join(parts, ", ");
  }
  if (value.is_object()) {
    std::vector<std::string> parts;
    for (const auto& [key, element] : value.items()) {
      std::string part = flatten(element, depth + 1);
      if (part.empty()) continue;
      parts.push_back(key == "base" ? part : fmt::format("{}: {}", key, part));
    }
    return text::join(parts, "; ");
  }
  return value.dump();
}

std::string from_json(const json& parsed) {
  if (!parsed.is_object()) return flatten(parsed);
  std::vector<std::string> parts;
  for (const char* key : {"message", "error", "error_description"}) {
    auto found = parsed.find(key);
    if (found == parsed.end()) continue;
    std::string part = flatten(*found);
    if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
  }
  return text::join(parts, ": ");
}

// The first non-empty line, or the title of an HTML page (a proxy's, say).
std::string from_text(std::string_view body) {
  std::string lower = text::to_lower(body.substr(0, std::min<std::size_t>(body.size(), 4096)));
  std::size_t title = lower.find("<title>");
  if (title != std::string::npos) {
    std::size_t end = lower.find("</title>", title);
    if (end != std::string::npos) return std::string(text::trim(body.substr(title + 7, end - title - 7)));
  }
  for (std::string_view line : text::lines(body)) {
    if (std::string_view trimmed = text::trim(line); !trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

// Valid UTF-8 on one line without control characters, at most REASON_LIMIT
// characters.
std::string shown(std::string_view raw) {
  std::string valid = text::from_utf8_lossy(raw);
  std::string clean;
  for (char c : valid) {
    auto byte = static_cast<unsigned char>(c);
    clean += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
  }
  std::string trimmed(text::trim(clean));
  if (text::char_count(trimmed) <= REASON_LIMIT) return trimmed;
  std::string cut;
  std::size_t count = 0;
  for (std::size_t i = 0; i < trimmed.size() && count < REASON_LIMIT - 1; ++count) {
    std::size_t length = 1;
    auto lead = static_cast<unsigned char>(trimmed[i]);
    if (lead >= 0xf0) length = 4;
    else if (lead >= 0xe0) length = 3;
    else if (lead >= 0xc0) length = 2;
    cut.append(trimmed, i, length);
    i += length;
  }
  return cut + "…";
}

}  // namespace

std::string error_reason(std::string_view body) {
  json parsed = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) return shown(from_json(parsed));
  return shown(from_text(body));
}

std::string refusal_cause(long status, std::string_view body, const std::string& redirected_to) {
  std::string cause = fmt::format("HTTP status {}", status);
  if (std::string reason = error_reason(body); !reason.empty()) cause += fmt::format(": {}", reason);
  if ((status == 401 || status == 403) && !redirected_to.empty()) {
    cause += fmt::format(
        "\nThe request was redirected to {}, where the token is not sent\nIf GitLab answers there, set gitlab.url "
        "to it: velkran config set gitlab.url {}",
        redirected_to, redirected_to);
  } else if (status == 401) {
    cause +=
        "\nGitLab did not accept the token: check that gitlab.token (or GITLAB_TOKEN) holds a valid, unexpired "
        "personal access token";
  } else if (status == 403) {
    cause +=
        "\nIf the token is the cause: it needs the api scope (read_api is enough for list, jobs and log) and "
        "access to this project";
  }
  return cause;
}

std::optional<Refusal> refusal_of(const Error& error) {
  constexpr std::string_view prefix = "HTTP status ";
  for (const std::string& cause : error.causes) {
    auto lines = text::lines(cause);
    if (lines.empty() || !lines.front().starts_with(prefix)) continue;
    std::string_view line = lines.front();
    line.remove_prefix(prefix.size());
    Refusal refusal;
    auto [end, failed] = std::from_chars(line.data(), line.data() + line.size(), refusal.status);
    if (failed != std::errc()) continue;
    std::string_view rest(end, static_cast<std::size_t>(line.data() + line.size() - end));
    if (rest.starts_with(": ")) refusal.reason = std::string(rest.substr(2));
    return refusal;
  }
  return std::nullopt;
}

std::optional<long> retry_after_seconds(std::string_view value, std::time_t now) {
  std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  long seconds = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), seconds);
  if (error == std::errc() && end == trimmed.data() + trimmed.size()) {
    if (seconds < 0) return std::nullopt;
    return seconds;
  }
  std::string date(trimmed);
  std::time_t when = curl_getdate(date.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return when > now ? static_cast<long>(when - now) : 0L;
}

}  // namespace velkran::gitlab
