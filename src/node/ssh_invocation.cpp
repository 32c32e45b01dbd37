#include "node/ssh_invocation.hpp"

#include <fmt/format.h>

namespace velkran::commands::remote {

std::string host_label(const HostSpec& host) {
  if (host.user) return fmt::format("{}@{}:{}", *host.user, host.address, host.port);
  return fmt::format("{}:{}", host.address, host.port);
}

std::vector<std::string> ssh_arguments(const HostSpec& host, const std::string& command,
                                       const std::optional<std::string>& identity) {
  std::vector<std::string> args = {"-o", "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=10"};
  if (const auto& key = identity ? identity : host.identity) {
    args.insert(args.end(), {"-i", *key});
  }
  args.insert(args.end(), {"-p", std::to_string(host.port), "--"});
  args.push_back(host.user ? fmt::format("{}@{}", *host.user, host.address) : host.address);
  args.push_back(command);
  return args;
}

}  // namespace velkran::commands::remote
