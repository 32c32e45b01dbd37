#include "commands/commands.hpp"

namespace velkran::commands {

Result<> push(const Root&, const cli::Push&, bool, bool) { return std::unexpected(not_available("push")); }

}  // namespace velkran::commands
