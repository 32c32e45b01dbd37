// Ansible inventories and "[user@]address[:port]" host specifications.

#include "fuzz_check.hpp"
#include "node/host_spec.hpp"
#include "node/inventory.hpp"
#include "node/ssh_invocation.hpp"
#include "text.hpp"

using namespace velkran;
using namespace velkran::commands::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const bool utf8 = text::from_utf8_lossy(input) == input;

  auto inventory = parse_inventory(input);
  // Malformed content never fails; only bytes that are not UTF-8 do.
  fuzz::require(inventory.has_value() == utf8, "inventory accepted or refused wrongly", input);
  if (inventory) {
    std::size_t total = 0;
    for (const auto& group : inventory->groups) {
      auto hosts = group_hosts(*inventory, group.name);
      fuzz::require(hosts.has_value() && hosts->size() == group.hosts.size(), "group lookup", group.name);
      total += group.hosts.size();
    }
    fuzz::require(all_hosts(*inventory).size() == total, "all_hosts misses hosts");
  }

  // A typed host reads back from its label; the destination is never an option.
  auto host = parse_host_spec(input);
  if (host) {
    fuzz::require(!host->address.empty(), "empty address accepted", input);
    auto again = parse_host_spec(host_label(*host));
    fuzz::require(again.has_value() && *again == *host, "label does not read back", input, host_label(*host));
    auto args = ssh_arguments(*host, "true", std::nullopt);
    fuzz::require(args.size() >= 3 && args[args.size() - 3] == "--", "destination not after --", input);
  }
  return 0;
}
