#include "gitlab/remote.hpp"

#include "git/url.hpp"
#include "text.hpp"

namespace velkran::gitlab {

namespace {

Error unparsable(std::string_view url) {
  return make_error("Cannot parse remote URL '{}' — expected SSH (git@host:path) or HTTPS format",
                    git::display_url(url));
}

std::string_view strip_suffixes(std::string_view url) {
  std::string_view stripped = text::trim(url);
  while (stripped.ends_with('/')) stripped.remove_suffix(1);
  while (stripped.ends_with(".git")) stripped.remove_suffix(4);
  return stripped;
}

}  // namespace

Result<RemoteUrl> parse_remote_url(std::string_view url) {
  std::string_view s = strip_suffixes(url);

  if (s.find('@') != s.npos && s.find(':') != s.npos && s.find("://") == s.npos) {
    std::size_t at = s.find('@');
    std::size_t colon = s.find(':');
    // A colon before the "@" (a user name with a colon) leaves no host.
    if (colon < at) return std::unexpected(unparsable(url));
    return RemoteUrl{fmt::format("https://{}", s.substr(at + 1, colon - at - 1)),
                     std::string(s.substr(colon + 1))};
  }
  if (s.size() < 6) return std::unexpected(unparsable(url));

  if (s.starts_with("ssh://")) {
    std::string_view rest = s.substr(6);
    if (std::size_t at = rest.find('@'); at != rest.npos) rest.remove_prefix(at + 1);
    std::size_t slash = rest.find('/');
    if (slash == rest.npos) return fail("Cannot parse SSH URL: no path component");
    return RemoteUrl{fmt::format("https://{}", rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
  }

  for (std::string_view scheme : {"https", "http"}) {
    std::string prefix = fmt::format("{}://", scheme);
    if (!s.starts_with(prefix)) continue;
    std::string_view rest = s.substr(prefix.size());
    if (rest.empty()) return std::unexpected(unparsable(url));
    std::size_t slash = rest.find('/');
    if (slash == rest.npos) return fail("Cannot parse HTTPS URL: no path component");
    return RemoteUrl{fmt::format("{}{}", prefix, rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
  }
  return std::unexpected(unparsable(url));
}

std::string encode_project(std::string_view project_path) {
  std::string encoded;
  for (char c : project_path) {
    if (c == '/') {
      encoded += "%2F";
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace velkran::gitlab
