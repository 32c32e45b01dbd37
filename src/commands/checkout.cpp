#include "commands/commands.hpp"

namespace velkran::commands {

Result<> checkout(const Root&, const cli::Checkout&, bool, bool) { return std::unexpected(not_available("checkout")); }

}  // namespace velkran::commands
