#pragma once
// Turning a repository's "origin" URL into the GitLab server and project it
// names.

#include <string>
#include <string_view>

#include "error.hpp"

namespace velkran::gitlab {

struct RemoteUrl {
  std::string base_url;      // scheme and authority, never ending in "/"
  std::string project_path;  // namespace/project as the URL spells it, no ".git"
  // An http(s) URL names the web server, so its path starts with any path
  // the server lives under; an SSH path never does.
  bool web = false;
};

// Parses an scp-like (git@host:path), ssh://, https:// or http:// remote URL.
Result<RemoteUrl> parse_remote_url(std::string_view url);

// The project path of `remote` on the server at `server_url` (gitlab.url):
// for a web remote, the path of a server under a path ("https://host/gitlab")
// is left out of the remote's path ("gitlab/group/app" is "group/app").
std::string project_on_server(const RemoteUrl& remote, std::string_view server_url);

// The project path as the API addresses it: every "/" written as "%2F".
std::string encode_project(std::string_view project_path);

}  // namespace velkran::gitlab
