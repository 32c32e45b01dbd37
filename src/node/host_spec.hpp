#pragma once
// One remote host to run a command on, and the "[user@]address[:port]" form
// in which it is typed on the command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velkran::commands::remote {

struct HostSpec {
  std::string address;                          // host name or IP address
  std::optional<std::string> user;              // login user
  std::optional<std::string> identity;  // private key file, UTF-8
  std::uint16_t port = 22;

  bool operator==(const HostSpec&) const = default;
};

// Reads a port number: decimal digits with an optional leading "+", 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Parses "[user@]address[:port]"; a trailing ":text" that is no port number
// stays part of the address. An empty address is an error.
Result<HostSpec> parse_host_spec(std::string_view spec);

}  // namespace velkran::commands::remote
