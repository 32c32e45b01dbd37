#pragma once
// The user's home directory, which holds the global configuration file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace velkran::config {

// Picks the home directory from the values of HOME and USERPROFILE (nullopt
// when unset): the first that is non-empty valid UTF-8. An empty HOME counts
// as unset, so the global file never lands under the current directory.
Result<std::filesystem::path> choose_home_directory(std::optional<std::string_view> home,
                                                    std::optional<std::string_view> userprofile);

// The home directory from the environment, as choose_home_directory decides.
Result<std::filesystem::path> home_directory();

}  // namespace velkran::config
