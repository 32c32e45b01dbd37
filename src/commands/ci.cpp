#include "commands/ci_actions.hpp"
#include "commands/ci_view.hpp"
#include "commands/commands.hpp"

namespace velkran::commands {

Result<> ci(const RunContext& ctx, const cli::Ci& args) {
  const auto& root = ctx.root;
  const bool verbose = ctx.verbose;
  return std::visit(
      [&](const auto& sub) -> Result<> {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, cli::CiList>) return ci_list(root, sub, verbose);
        if constexpr (std::is_same_v<T, cli::CiJobs>) return ci_jobs(root, sub, verbose);
        if constexpr (std::is_same_v<T, cli::CiLog>) return ci_log(root, sub, verbose);
        if constexpr (std::is_same_v<T, cli::CiRun>) return ci_run(root, sub, verbose);
        if constexpr (std::is_same_v<T, cli::CiBump>) return ci_bump(root, sub, verbose);
        if constexpr (std::is_same_v<T, cli::CiStop>) return ci_stop(root, sub, verbose);
      },
      args);
}

}  // namespace velkran::commands
