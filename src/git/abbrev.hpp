#pragma once
// Commit subjects as the alignment reports show them.

#include <filesystem>
#include <string>
#include <string_view>

namespace velkran::git {

// A subject longer than 50 bytes cut to its first 49 bytes (never inside a
// character) followed by "…"; shorter subjects unchanged.
std::string short_subject(std::string_view subject);

// The first 10 characters of a commit id.
std::string short_commit(std::string_view commit);

// The first line of an error text, or "unknown" when it has none.
std::string first_line(std::string_view message);

}  // namespace velkran::git
