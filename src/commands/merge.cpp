#include "commands/commands.hpp"

namespace velkran::commands {

Result<> merge(const Root&, const cli::Merge&, bool) { return std::unexpected(not_available("merge")); }

}  // namespace velkran::commands
