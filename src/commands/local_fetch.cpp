#include "commands/local_fetch.hpp"

#include "platform/path.hpp"

namespace velkran::commands {

git::Args fetch_from_copy_args(const std::filesystem::path& source_dir, const std::string& commit) {
  std::error_code ec;
  std::filesystem::path source = std::filesystem::absolute(source_dir, ec);
  return {"fetch", platform::from_path(ec ? source_dir : source), commit};
}

}  // namespace velkran::commands
