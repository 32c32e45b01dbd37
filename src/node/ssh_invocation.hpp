#pragma once
// How one host is reached: the label shown for it and the argument list of
// the ssh client that runs the command there.

#include <optional>
#include <string>
#include <vector>

#include "node/host_spec.hpp"

namespace velkran::commands::remote {

// "user@address:port", or "address:port" for a host without a user.
std::string host_label(const HostSpec& host);

// The ssh arguments that run `command` on `host`. `identity` (the key given
// on the command line) wins over the host's own key file. A "--" ends ssh's
// options before the destination, so neither an address nor the command can
// be read as an option.
std::vector<std::string> ssh_arguments(const HostSpec& host, const std::string& command,
                                       const std::optional<std::string>& identity);

}  // namespace velkran::commands::remote
