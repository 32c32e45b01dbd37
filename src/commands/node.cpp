#include "commands/commands.hpp"

namespace velkran::commands {

Result<> node(const Root&, const cli::Node&, bool) { return std::unexpected(not_available("node")); }

}  // namespace velkran::commands
