#include <variant>

#include "commands/commands.hpp"
#include "config/config_command.hpp"

namespace velkran::commands {

Result<> config(const RunContext& ctx, const cli::Config& args) {
  const auto& root = ctx.root;
  if (const auto* set = std::get_if<cli::ConfigSet>(&args)) return config::run_set(root, *set);
  if (const auto* get = std::get_if<cli::ConfigGet>(&args)) {
    TRY_ASSIGN(auto found, config::run_get(root, get->key));
    if (!found) {
      // An unset key is an answer, not a failure: its message is printed
      // already and only the exit status says so.
      return std::unexpected(already_reported());
    }
    return {};
  }
  if (const auto* unset = std::get_if<cli::ConfigUnset>(&args)) {
    TRY_ASSIGN(auto removed, config::run_unset(root, *unset));
    if (!removed) return std::unexpected(already_reported());
    return {};
  }
  return config::run_list(root);
}

}  // namespace velkran::commands
