#pragma once
// The operations of the config command: set one value, print one merged
// value, list all merged values.

#include <filesystem>
#include <string_view>

#include "cli.hpp"
#include "error.hpp"

namespace velkran::config {

// Sets a value in the project-local file of `root` (or the global file) and
// prints the confirmation line naming the file.
Result<> run_set(const std::filesystem::path& root, const cli::ConfigSet& args);

// Prints the merged value of `key`. Returns false after printing the "not set"
// line to standard error when the key has no value.
Result<bool> run_get(const std::filesystem::path& root, std::string_view key);

// Removes a value from the project-local file of `root` (or the global file)
// and prints the confirmation line naming the file. Returns false after
// printing the "not set" line to standard error when that file lacks the key.
Result<bool> run_unset(const std::filesystem::path& root, const cli::ConfigUnset& args);

// Prints every merged value, with the file it comes from, sorted by section and field, or a hint when none is set.
Result<> run_list(const std::filesystem::path& root);

}  // namespace velkran::config
