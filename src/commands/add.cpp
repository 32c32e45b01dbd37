#include "commands/commands.hpp"

namespace velkran::commands {

Result<> add(const Root&, const cli::Add&, bool) { return std::unexpected(not_available("add")); }

}  // namespace velkran::commands
