#include "git/clone_target.hpp"

namespace velkran::git {

std::optional<std::string> clone_directory_name(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  while (url.ends_with(".git")) url.remove_suffix(4);
  std::string_view name = url;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // "host:name" has no "/" at all; "https://host" leaves "host" above.
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace velkran::git
