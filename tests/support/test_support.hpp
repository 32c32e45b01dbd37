#pragma once
// Helpers the unit tests share across platforms.

#include <filesystem>
#include <optional>
#include <string>

namespace velkran::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "velkran-test-");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  // Its canonical path.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The directory holding the running test program.
std::filesystem::path program_directory();

// Whether this Windows program runs under wine (never true elsewhere).
bool running_under_wine();

// The reason symbolic-link tests cannot run here, or nullopt when they can.
std::optional<std::string> no_symlinks_reason();

// Sets (or with nullopt removes) an environment variable of this process.
void set_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace velkran::testing
