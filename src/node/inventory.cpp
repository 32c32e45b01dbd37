#include "node/inventory.hpp"

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::commands::remote {

namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

const std::string* lookup(const Variables& variables, std::string_view key) {
  auto it = variables.find(key);
  return it == variables.end() ? nullptr : &it->second;
}

HostSpec host_from_line(std::string_view line) {
  std::vector<std::string_view> parts = text::fields(line);
  Variables variables;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto eq = parts[i].find('=');
    if (eq == std::string_view::npos) continue;
    variables[std::string(parts[i].substr(0, eq))] = std::string(parts[i].substr(eq + 1));
  }
  HostSpec host;
  const std::string* address = lookup(variables, "ansible_host");
  host.address = address != nullptr ? *address : std::string(parts.front());
  if (const std::string* port = lookup(variables, "ansible_port")) {
    host.port = parse_port(*port).value_or(22);
  }
  if (const std::string* user = lookup(variables, "ansible_user")) host.user = *user;
  if (const std::string* key = lookup(variables, "ansible_ssh_private_key_file")) host.identity = *key;
  return host;
}

// Group variables fill in what a host did not set itself; a host port of 22
// counts as not set.
void apply_group_variables(InventoryGroup& group, const Variables& variables) {
  const std::string* user = lookup(variables, "ansible_user");
  std::optional<std::uint16_t> port;
  if (const std::string* text = lookup(variables, "ansible_port")) port = parse_port(*text);
  const std::string* key = lookup(variables, "ansible_ssh_private_key_file");
  for (HostSpec& host : group.hosts) {
    if (!host.user && user != nullptr) host.user = *user;
    if (host.port == 22 && port) host.port = *port;
    if (!host.identity && key != nullptr) host.identity = *key;
  }
}

}  // namespace

const InventoryGroup* Inventory::find(std::string_view name) const {
  for (const auto& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

InventoryGroup& Inventory::find_or_add(std::string_view name) {
  for (auto& group : groups) {
    if (group.name == name) return group;
  }
  return groups.emplace_back(InventoryGroup{std::string(name), {}});
}

Result<Inventory> parse_inventory(std::string_view content) {
  Inventory inventory;
  std::map<std::string, Variables, std::less<>> group_variables;
  std::string host_group = "ungrouped";
  std::optional<std::string> vars_group;  // set while in a [name:vars] section

  std::size_t number = 0;
  for (std::string_view raw : text::lines(content)) {
    ++number;
    if (text::from_utf8_lossy(raw) != raw) return fail("line {} is not valid UTF-8", number);
    std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;

    if (line.size() >= 2 && line.starts_with('[') && line.ends_with(']')) {
      std::string_view inner = line.substr(1, line.size() - 2);
      auto colon = inner.find(':');
      if (colon == std::string_view::npos) {
        host_group = std::string(inner);
        vars_group.reset();
        inventory.find_or_add(host_group);
      } else if (inner.substr(colon + 1) == "vars") {
        vars_group = std::string(inner.substr(0, colon));
      }
      // Other sections ([name:children] and the like) are not understood;
      // the lines after them are read as before the header.
      continue;
    }

    if (vars_group) {
      auto eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      group_variables[*vars_group][std::string(text::trim(line.substr(0, eq)))] =
          std::string(text::trim(line.substr(eq + 1)));
      continue;
    }

    inventory.find_or_add(host_group).hosts.push_back(host_from_line(line));
  }

  for (auto& group : inventory.groups) {
    auto it = group_variables.find(group.name);
    if (it != group_variables.end()) apply_group_variables(group, it->second);
  }
  return inventory;
}

Result<Inventory> load_inventory(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return std::unexpected(Error{fmt::format("cannot open inventory file: {}", platform::from_path(path)),
                                 {std::make_error_code(std::errc::is_a_directory).message()}});
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : ENOENT;
    return std::unexpected(Error{fmt::format("cannot open inventory file: {}", platform::from_path(path)),
                                 {std::generic_category().message(code)}});
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return fail("cannot read inventory file: {}", platform::from_path(path));
  return with_context(parse_inventory(content.str()),
                      fmt::format("cannot read inventory file: {}", platform::from_path(path)));
}

Result<std::vector<HostSpec>> group_hosts(const Inventory& inventory, std::string_view name) {
  if (const InventoryGroup* group = inventory.find(name)) return group->hosts;
  std::vector<std::string> names;
  for (const auto& group : inventory.groups) names.push_back(group.name);
  return fail("group '{}' not found in inventory.\nAvailable groups: {}", name, text::join(names, ", "));
}

std::vector<HostSpec> all_hosts(const Inventory& inventory) {
  std::vector<HostSpec> hosts;
  for (const auto& group : inventory.groups) hosts.insert(hosts.end(), group.hosts.begin(), group.hosts.end());
  return hosts;
}

}  // namespace velkran::commands::remote
