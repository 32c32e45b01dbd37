#pragma once
// Hosts from an Ansible inventory in INI form: groups under section headers,
// with the connection variables of hosts and groups applied to each host.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "node/host_spec.hpp"

namespace velkran::commands::remote {

struct InventoryGroup {
  std::string name;
  std::vector<HostSpec> hosts;  // in file order
};

// Group name -> hosts; groups in the order in which they first appear.
struct Inventory {
  std::vector<InventoryGroup> groups;

  // The group called `name`, or null.
  const InventoryGroup* find(std::string_view name) const;
  InventoryGroup& find_or_add(std::string_view name);
};

// Reads an inventory from its text. Malformed content never fails; only text
// that is not valid UTF-8 does.
Result<Inventory> parse_inventory(std::string_view content);

// Reads the inventory file at `path`.
Result<Inventory> load_inventory(const std::filesystem::path& path);

// A copy of the hosts of group `name`; an error listing the groups when the
// inventory has none by that name.
Result<std::vector<HostSpec>> group_hosts(const Inventory& inventory, std::string_view name);

// The hosts of every group, group after group; a host in two groups comes twice.
std::vector<HostSpec> all_hosts(const Inventory& inventory);

}  // namespace velkran::commands::remote
