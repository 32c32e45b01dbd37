#include "git/url.hpp"

namespace velkran::git {

std::string display_url(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::size_t authority = scheme + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority);
  std::string_view host_part = url.substr(authority, authority_end == url.npos ? url.npos : authority_end - authority);
  std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authority));
  shown.append(url.substr(authority + at + 1));
  return shown;
}

}  // namespace velkran::git
