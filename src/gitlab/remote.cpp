#include "gitlab/remote.hpp"

#include <algorithm>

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

// "host:port" without the port; "[v6]:port" keeps its brackets.
std::string_view without_port(std::string_view host) {
  std::size_t colon = host.rfind(':');
  if (colon == host.npos) return host;
  if (host.starts_with('[') && host.find(']') > colon) return host;
  return host.substr(0, colon);
}

// Whether `host` can stand as a URL's authority: not empty, and nothing that
// would end it early or change what it names (query, fragment, path, user
// information, spaces or control characters).
bool usable_host(std::string_view host) {
  if (host.empty()) return false;
  return std::ranges::none_of(host, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '?' || c == '#' || c == '/' || c == '\\' || c == '@';
  });
}

}  // namespace

Result<RemoteUrl> parse_remote_url(std::string_view url) {
  std::string_view s = strip_suffixes(url);

  if (s.find('@') != s.npos && s.find(':') != s.npos && s.find("://") == s.npos) {
    std::size_t colon = s.find(':');
    std::size_t at = s.rfind('@', colon);
    // A colon before the "@" (a user name with a colon) leaves no host; an
    // empty host is none either; a "/" before the colon makes it a local path.
    if (at == s.npos || s.substr(0, colon).find('/') != s.npos || !usable_host(s.substr(at + 1, colon - at - 1))) {
      return std::unexpected(unparsable(url));
    }
    return RemoteUrl{fmt::format("https://{}", s.substr(at + 1, colon - at - 1)),
                     std::string(s.substr(colon + 1)), false};
  }
  if (s.size() < 6) return std::unexpected(unparsable(url));

  if (s.starts_with("ssh://")) {
    std::string_view rest = s.substr(6);
    // The user information ends at the authority's last "@".
    if (std::size_t at = rest.substr(0, rest.find('/')).rfind('@'); at != rest.npos) rest.remove_prefix(at + 1);
    std::size_t slash = rest.find('/');
    if (slash == rest.npos) return fail("Cannot parse SSH URL: no path component");
    // The port is the SSH server's; the web server answers on its own.
    std::string_view host = without_port(rest.substr(0, slash));
    if (!usable_host(host)) return std::unexpected(unparsable(url));
    return RemoteUrl{fmt::format("https://{}", host),
                     std::string(rest.substr(slash + 1)), false};
  }

  for (std::string_view scheme : {"https", "http"}) {
    std::string prefix = fmt::format("{}://", scheme);
    if (!s.starts_with(prefix)) continue;
    std::string_view rest = s.substr(prefix.size());
    if (rest.empty()) return std::unexpected(unparsable(url));
    std::size_t slash = rest.find('/');
    if (slash == rest.npos) return fail("Cannot parse HTTPS URL: no path component");
    // User name and password stay out of the base URL: they never reach the
    // API (libcurl would send them as Basic authentication).
    std::string_view authority = rest.substr(0, slash);
    if (std::size_t at = authority.rfind('@'); at != authority.npos) authority.remove_prefix(at + 1);
    if (!usable_host(authority)) return std::unexpected(unparsable(url));
    return RemoteUrl{fmt::format("{}{}", prefix, authority), std::string(rest.substr(slash + 1)), true};
  }
  return std::unexpected(unparsable(url));
}

std::string project_on_server(const RemoteUrl& remote, std::string_view server_url) {
  if (!remote.web) return remote.project_path;
  std::size_t scheme = server_url.find("://");
  if (scheme == server_url.npos) return remote.project_path;
  std::string_view rest = server_url.substr(scheme + 3);
  std::size_t slash = rest.find('/');
  if (slash == rest.npos) return remote.project_path;
  std::string_view server_path = rest.substr(slash + 1);
  while (server_path.ends_with('/')) server_path.remove_suffix(1);
  std::string_view project = remote.project_path;
  if (server_path.empty() || !project.starts_with(server_path) || project.size() <= server_path.size() ||
      project[server_path.size()] != '/') {
    return remote.project_path;
  }
  return std::string(project.substr(server_path.size() + 1));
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
