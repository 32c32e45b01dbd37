#include "config/home.hpp"

#include <cstdlib>
#include <string>

#include "text.hpp"

namespace velkran::config {

namespace {

// The directory in `value` of variable `name`, or why it cannot serve.
Result<std::filesystem::path> lookup(std::string_view name, std::optional<std::string_view> value) {
  if (!value) return fail("environment variable {} not found", name);
  if (value->empty()) return fail("environment variable {} is empty", name);
  if (text::from_utf8_lossy(*value) != *value) return fail("environment variable {} is not valid Unicode", name);
  return std::filesystem::path(std::u8string(value->begin(), value->end()));
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

Result<std::filesystem::path> choose_home_directory(std::optional<std::string_view> home,
                                                    std::optional<std::string_view> userprofile) {
  if (auto dir = lookup("HOME", home)) return dir;
  auto dir = lookup("USERPROFILE", userprofile);
  if (dir) return dir;
  return std::unexpected(std::move(dir.error()).wrap("Cannot determine home directory (HOME / USERPROFILE)"));
}

Result<std::filesystem::path> home_directory() { return choose_home_directory(env("HOME"), env("USERPROFILE")); }

}  // namespace velkran::config
