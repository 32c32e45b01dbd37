#include "commands/commands.hpp"

namespace velkran::commands {

Result<> status(const Root&, const cli::Status&, bool) { return std::unexpected(not_available("status")); }

}  // namespace velkran::commands
