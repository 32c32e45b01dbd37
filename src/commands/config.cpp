#include "commands/commands.hpp"

namespace velkran::commands {

Result<> config(const Root&, const cli::Config&, bool) { return std::unexpected(not_available("config")); }

}  // namespace velkran::commands
