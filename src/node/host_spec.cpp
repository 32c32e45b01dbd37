#include "node/host_spec.hpp"

namespace velkran::commands::remote {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Result<HostSpec> parse_host_spec(std::string_view spec) {
  HostSpec host;
  std::string_view host_part = spec;
  if (auto at = spec.find('@'); at != std::string_view::npos) {
    host.user = std::string(spec.substr(0, at));
    host_part = spec.substr(at + 1);
  }
  std::string_view address = host_part;
  if (auto colon = host_part.rfind(':'); colon != std::string_view::npos) {
    if (auto port = parse_port(host_part.substr(colon + 1))) {
      address = host_part.substr(0, colon);
      host.port = *port;
    }
  }
  if (address.empty()) {
    return std::unexpected(
        make_error("empty address in host spec: '{}'", spec).wrap(fmt::format("invalid host spec: '{}'", spec)));
  }
  host.address = std::string(address);
  return host;
}

}  // namespace velkran::commands::remote
