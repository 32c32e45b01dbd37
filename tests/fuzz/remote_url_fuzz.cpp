// Origin URLs read as a GitLab server and project.

#include "fuzz_check.hpp"
#include "gitlab/remote.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view url = fuzz::as_text(data, size);
  // A remote that parses names a server and never sends user information to it.
  if (auto remote = gitlab::parse_remote_url(url)) {
    std::string_view host = fuzz::authority(remote->base_url);
    fuzz::require(!host.empty(), "parse_remote_url gives an empty host", url, remote->base_url);
    fuzz::require(host.find('@') == std::string_view::npos, "parse_remote_url keeps user information", url,
                  remote->base_url);
    fuzz::require(!remote->base_url.ends_with('/'), "base URL ends in /", url, remote->base_url);
    std::string encoded = gitlab::encode_project(remote->project_path);
    fuzz::require(encoded.find('/') == std::string::npos, "encoded project holds /", encoded);
  }

  return 0;
}
