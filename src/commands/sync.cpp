#include "commands/commands.hpp"

namespace velkran::commands {

Result<> sync(const Root&, const cli::Sync&, bool) { return std::unexpected(not_available("sync")); }

}  // namespace velkran::commands
