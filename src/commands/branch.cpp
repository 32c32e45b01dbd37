#include "commands/commands.hpp"

namespace velkran::commands {

Result<> branch(const Root&, const cli::Branch&, bool) { return std::unexpected(not_available("branch")); }

}  // namespace velkran::commands
