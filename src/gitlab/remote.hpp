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
};

// Parses an scp-like (git@host:path), ssh://, https:// or http:// remote URL.
Result<RemoteUrl> parse_remote_url(std::string_view url);

// The project path as the API addresses it: every "/" written as "%2F".
std::string encode_project(std::string_view project_path);

}  // namespace velkran::gitlab
