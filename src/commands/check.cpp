#include "commands/commands.hpp"

namespace velkran::commands {

Result<> check(const Root&, const cli::Check&, bool) { return std::unexpected(not_available("check")); }

}  // namespace velkran::commands
