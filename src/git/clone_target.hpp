#pragma once
// The directory a clone goes into when the user names none.

#include <optional>
#include <string>
#include <string_view>

namespace velkran::git {

// The repository name of a clone URL: trailing separators and ".git"
// removed, then the text after the last "/" (on Windows "\" too, as local
// paths have it) and after the last ":" for the scp-like "host:name" form.
// None when that leaves nothing usable as one directory name (empty, "." or
// "..").
std::optional<std::string> clone_directory_name(std::string_view url);

}  // namespace velkran::git
