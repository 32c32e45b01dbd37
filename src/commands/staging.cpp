#include "commands/staging.hpp"

namespace velkran::commands {

git::Args stage_args(const std::string& inner_path) {
  if (inner_path == ".") return {"add", "-u"};
  // A file named "-A" must be staged as a file, not stage the whole repository.
  if (inner_path.starts_with('-')) return {"add", "--", inner_path};
  return {"add", inner_path};
}

}  // namespace velkran::commands
