#include "commands/commands.hpp"

namespace velkran::commands {

Result<> init(const Root&, const cli::Init&, bool) { return std::unexpected(not_available("init")); }

}  // namespace velkran::commands
