#include "commands/commands.hpp"

namespace velkran::commands {

Result<> commit(const Root&, const cli::Commit&, bool) { return std::unexpected(not_available("commit")); }

}  // namespace velkran::commands
