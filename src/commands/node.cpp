#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "node/host_spec.hpp"
#include "node/inventory.hpp"
#include "node/ssh_invocation.hpp"
#include "parallel/transcribed.hpp"
#include "platform/path.hpp"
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
    TRY_ASSIGN(auto inventory, remote::load_inventory(platform::to_path(*args.inventory)));
    if (args.group) {
      TRY_ASSIGN(auto group, remote::group_hosts(inventory, *args.group));
      hosts = std::move(group);
    } else {
      hosts = remote::all_hosts(inventory);
    }
  }
  for (const std::string& spec : args.hosts) {
    TRY_ASSIGN(auto host, remote::parse_host_spec(spec));
    hosts.push_back(std::move(host));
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

process::Command ssh_command(const cli::NodeShell& args, std::vector<std::string> ssh_args) {
  return {"ssh", std::move(ssh_args), {}, process::Stream::Inherit, process::Stream::Inherit,
          process::Stream::Inherit, {}, args.timeout.value_or(std::chrono::milliseconds(0))};
}

// Prints the host's "▶ [i/n] label" line and, when verbose, the ssh echo;
// returns the ssh arguments.
std::vector<std::string> announce_host(const cli::NodeShell& args, const HostSpec& host,
                                       std::size_t i, std::size_t total) {
  console::print("{} [{}/{}] {}\n", paint("▶", console::cyan | console::bold), i + 1, total,
                 paint(remote::host_label(host), console::bold));
  std::vector<std::string> ssh_args = remote::ssh_arguments(host, args.command, args.identity);
  if (console::verbose()) console::print("  {} ssh {}\n", paint("▸", console::dim), text::join(ssh_args, " "));
  return ssh_args;
}

void print_launch_failure() {
  console::print("  {} {} {}\n\n", paint("✘", console::red | console::bold), paint("ERROR:", console::red),
                 "failed to launch ssh");
}

void print_ok() { console::print("  {} {}\n\n", paint("✔", console::green | console::bold), paint("OK", console::green)); }

void print_failed(std::string_view why) {
  console::print("  {} {}\n\n", paint("✘", console::red | console::bold),
                 paint(fmt::format("FAILED ({})", why), console::red));
}

std::string hosts_count(std::size_t count) { return fmt::format("{} {}", count, count == 1 ? "host" : "hosts"); }

// One host after the other, each on the terminal.
Result<> shell_in_turn(const cli::NodeShell& args, const std::vector<HostSpec>& hosts) {
  std::uint32_t ok = 0;
  std::uint32_t failed = 0;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::vector<std::string> ssh_args = announce_host(args, hosts[i], i, hosts.size());
    auto outcome = process::run(ssh_command(args, std::move(ssh_args)));
    if (!outcome) {
      print_launch_failure();
      ++failed;
    } else if (outcome->success()) {
      print_ok();
      ++ok;
    } else {
      print_failed(outcome->timed_out ? "timeout" : "non-zero exit");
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

// Up to -j hosts at once, each host's output held back and shown as one
// block in host order; a summary names every host that failed and why.
Result<> shell_in_parallel(const RunContext& ctx, const cli::NodeShell& args, const std::vector<HostSpec>& hosts) {
  // Per host: empty when it succeeded, else why not ("255", "timeout").
  std::vector<std::string> failures;
  parallel::ordered_transcribed(
      hosts.size(), ctx.jobs,
      [&](std::size_t i) -> std::string {
        std::vector<std::string> ssh_args = announce_host(args, hosts[i], i, hosts.size());
        auto outcome = parallel::run_transcribed(ssh_command(args, std::move(ssh_args)));
        if (!outcome) {
          print_launch_failure();
          return "not started";
        }
        if (outcome->success()) {
          print_ok();
          return "";
        }
        std::string why = outcome->timed_out       ? std::string("timeout")
                          : outcome->signal != 0 ? fmt::format("signal {}", outcome->signal)
                                                 : std::to_string(outcome->exit_code);
        print_failed(outcome->timed_out ? why : "exit " + why);
        return why;
      },
      [&](std::size_t, std::string why) {
        failures.push_back(std::move(why));
        return true;
      });

  std::vector<std::string> failed;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!failures[i].empty()) failed.push_back(fmt::format("{} ({})", remote::host_label(hosts[i]), failures[i]));
  }
  std::string summary = fmt::format("{} {}", paint("✔", console::green | console::bold),
                                    hosts_count(hosts.size() - failed.size()));
  if (!failed.empty()) {
    summary += fmt::format(", {} {} failed: {}", paint("✘", console::red | console::bold), failed.size(),
                           text::join(failed, ", "));
  }
  console::print("{}\n", summary);
  if (!failed.empty()) return fail("{} host(s) returned errors", failed.size());
  return {};
}

Result<> shell(const RunContext& ctx, const cli::NodeShell& args) {
  TRY_ASSIGN(auto hosts, target_hosts(args));

  console::print("{} Executing on {} host(s): {}\n", paint("→", console::green | console::bold),
                 paint(std::to_string(hosts.size()), console::bold), paint(args.command, console::bold));
  console::print("\n");
  // Without -j, one host after the other as always.
  if (ctx.jobs == 0) return shell_in_turn(args, hosts);
  return shell_in_parallel(ctx, args, hosts);
}

}  // namespace

Result<> node(const RunContext& ctx, const cli::Node& args) {
  return std::visit([&ctx](const cli::NodeShell& shell_args) { return shell(ctx, shell_args); }, args);
}

}  // namespace velkran::commands
