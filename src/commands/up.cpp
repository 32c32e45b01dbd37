#include "commands/commands.hpp"

namespace velkran::commands {

Result<> up(const Root&, const cli::Up&, bool) { return std::unexpected(not_available("up")); }

}  // namespace velkran::commands
