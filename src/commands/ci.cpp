#include "commands/commands.hpp"

namespace velkran::commands {

Result<> ci(const Root&, const cli::Ci&, bool) { return std::unexpected(not_available("ci")); }

}  // namespace velkran::commands
