#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "node/host_spec.hpp"
#include "node/inventory.hpp"
#include "node/ssh_invocation.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace velkran::commands {

using console::paint;
using remote::HostSpec;

namespace {

// Inventory hosts (one group or all), then the hosts typed on the command line.
Result<std::vector<HostSpec>> target_hosts(const cli::NodeShell& args) {
  std::vector<HostSpec> hosts;
  if (args.inventory) {
    auto inventory = remote::load_inventory(*args.inventory);
    if (!inventory) return std::unexpected(std::move(inventory.error()));
    if (args.group) {
      auto group = remote::group_hosts(*inventory, *args.group);
      if (!group) return std::unexpected(std::move(group.error()));
      hosts = std::move(*group);
    } else {
      hosts = remote::all_hosts(*inventory);
    }
  }
  for (const std::string& spec : args.hosts) {
    auto host = remote::parse_host_spec(spec);
    if (!host) return std::unexpected(std::move(host.error()));
    hosts.push_back(std::move(*host));
  }
  if (hosts.empty()) {
    return fail(
        "no target hosts specified.\nUse --inventory (-I) with an Ansible inventory file\n"
        "and/or --host (-H) to specify hosts directly.");
  }
  if (args.user) {
    for (HostSpec& host : hosts) {
      if (!host.user) host.user = *args.user;
    }
  }
  return hosts;
}

Result<> shell(const RunContext& ctx, const cli::NodeShell& args) {
  auto hosts = target_hosts(args);
  if (!hosts) return std::unexpected(std::move(hosts.error()));
  const std::size_t total = hosts->size();

  console::print("{} Executing on {} host(s): {}\n", paint("→", console::green | console::bold),
                 paint(std::to_string(total), console::bold), paint(args.command, console::bold));
  console::print("\n");

  std::uint32_t ok = 0;
  std::uint32_t failed = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const HostSpec& host = (*hosts)[i];
    console::print("{} [{}/{}] {}\n", paint("▶", console::cyan | console::bold), i + 1, total,
                   paint(remote::host_label(host), console::bold));
    std::vector<std::string> ssh_args = remote::ssh_arguments(host, args.command, args.identity);
    if (ctx.verbose) console::print("  {} ssh {}\n", paint("▸", console::dim), text::join(ssh_args, " "));

    process::Command command{"ssh", ssh_args, {}, process::Stream::Inherit, process::Stream::Inherit,
                             process::Stream::Inherit};
    auto outcome = process::run(command);
    if (!outcome) {
      console::print("  {} {} {}\n\n", paint("✘", console::red | console::bold), paint("ERROR:", console::red),
                     "failed to launch ssh");
      ++failed;
    } else if (outcome->success()) {
      console::print("  {} {}\n\n", paint("✔", console::green | console::bold), paint("OK", console::green));
      ++ok;
    } else {
      console::print("  {} {}\n\n", paint("✘", console::red | console::bold),
                     paint("FAILED (non-zero exit)", console::red));
      ++failed;
    }
  }

  console::print("{} Done: {} ok, {} failed\n",
                 failed != 0 ? paint("⚠", console::yellow | console::bold) : paint("✔", console::green | console::bold),
                 paint(std::to_string(ok), console::green),
                 failed != 0 ? paint(std::to_string(failed), console::red) : std::string("0"));
  if (failed != 0) return fail("{} host(s) returned errors", failed);
  return {};
}

}  // namespace

Result<> node(const RunContext& ctx, const cli::Node& args) {
  return std::visit([&ctx](const cli::NodeShell& shell_args) { return shell(ctx, shell_args); }, args);
}

}  // namespace velkran::commands
