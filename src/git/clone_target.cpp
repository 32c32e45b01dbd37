#include "git/clone_target.hpp"

#include <algorithm>

#include "platform/path.hpp"

namespace velkran::git {

std::optional<std::string> clone_directory_name(std::string_view url) {
  // A local path on Windows may be written with "\" as well as "/".
  while (!url.empty() && platform::is_separator(url.back())) url.remove_suffix(1);
  while (url.ends_with(".git")) url.remove_suffix(4);
  std::string_view name = url;
  auto separator = std::find_if(name.rbegin(), name.rend(), platform::is_separator);
  if (separator != name.rend()) name.remove_prefix(static_cast<std::size_t>(name.rend() - separator));
  // "host:name" has no "/" at all; "https://host" leaves "host" above.
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace velkran::git
