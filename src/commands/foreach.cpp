#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "console.hpp"
#include "json_output.hpp"
#include "parallel/transcribed.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "text.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// One repository the command runs in.
struct Target {
  std::string path;           // from the root, "/" separated; "." for the root
  fs::path dir;
  unsigned depth = 0;         // 0 for the root
  std::size_t end = 0;        // for a submodule: one past its last descendant in tree.nodes
  std::optional<std::size_t> node;  // index in tree.nodes; none for the root
  // git submodule foreach's own variables.
  std::string name;
  std::string sm_path;
  std::string toplevel;
};

// What running the command in one repository gave.
struct Ran {
  bool skipped = false;                    // not started: an earlier one failed (--fail-fast)
  std::optional<process::Outcome> outcome;  // none when it could not be started
  std::string start_error;
  double seconds = 0;

  bool ok() const { return !skipped && outcome && outcome->success(); }
};

std::string absolute_text(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) full = path;
  full = full.lexically_normal();
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  return platform::from_path(full);
}

// The node chosen to stand for its repository under `--copies one`: the
// canonical copy, or where that is not cloned the shallowest clone.
bool stands_for_its_group(const tree::SubmoduleTree& tree, std::size_t index) {
  const tree::CopyGroup* group = tree::group_of(tree, index);
  if (group == nullptr) return true;
  std::optional<std::size_t> chosen;
  for (std::size_t member : group->members) {
    if (!tree.nodes[member].initialized) continue;
    if (!chosen || tree.nodes[member].depth < tree.nodes[*chosen].depth) chosen = member;
  }
  if (tree.nodes[group->canonical].initialized) chosen = group->canonical;
  return chosen == index;
}

// Every initialised repository, root first, in tree order; with `bottom_up`
// deepest first and the root last.
std::vector<Target> targets(const tree::SubmoduleTree& tree, const cli::Foreach& args) {
  const std::string top = absolute_text(tree.root);
  Target root{".", tree.root, 0, tree.nodes.size(), std::nullopt, "", ".", top};
  std::vector<std::size_t> order(tree.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (args.bottom_up) order = tree::bottom_up_order(tree);

  std::vector<Target> chosen;
  if (!args.bottom_up) chosen.push_back(root);
  for (std::size_t i : order) {
    const tree::SubmoduleNode& node = tree.nodes[i];
    if (!node.initialized) continue;
    if (args.copies == "one" && !stands_for_its_group(tree, i)) continue;
    std::size_t end = i + 1;
    while (end < tree.nodes.size() && tree.nodes[end].depth > node.depth) ++end;
    chosen.push_back(Target{node.rel_path, node.dir, node.depth, end, i, node.name, node.path,
                            absolute_text(node.parent_dir)});
  }
  if (args.bottom_up) chosen.push_back(root);
  return chosen;
}

// For each target, the targets below it in the tree (all of which come
// before it in bottom-up order).
parallel::Prerequisites below(const std::vector<Target>& chosen) {
  parallel::Prerequisites after(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!chosen[j].node) continue;
      bool inside = !chosen[i].node || (*chosen[j].node > *chosen[i].node && *chosen[j].node < chosen[i].end);
      if (inside) after[i].push_back(j);
    }
  }
  return after;
}

std::vector<std::pair<std::string, std::string>> environment(const Target& target, const std::string& top) {
  return {{"VELKRAN_PATH", target.path},
          {"VELKRAN_TOP", top},
          {"VELKRAN_DEPTH", std::to_string(target.depth)},
          {"name", target.name},
          {"sm_path", target.sm_path},
          {"displaypath", target.path},
          {"toplevel", target.toplevel}};
}

// How a failed run ended, for the summary: "1", "signal 9", "not started".
std::string failure(const Ran& ran) {
  if (!ran.outcome) return "not started";
  if (ran.outcome->signal != 0) return fmt::format("signal {}", ran.outcome->signal);
  return std::to_string(ran.outcome->exit_code);
}

// The same for the line under the repository's output.
std::string failure_line(const Ran& ran) {
  if (!ran.outcome) return "not started: " + ran.start_error;
  if (ran.outcome->signal != 0) return fmt::format("signal {}", ran.outcome->signal);
  return fmt::format("exit {}", ran.outcome->exit_code);
}

std::string repositories(std::size_t count) {
  return fmt::format("{} {}", count, count == 1 ? "repository" : "repositories");
}

nlohmann::json entry(const Target& target, const Ran& ran) {
  auto text_or_null = [](std::optional<int> value) { return value ? nlohmann::json(*value) : nlohmann::json(); };
  const process::Outcome* outcome = ran.outcome ? &*ran.outcome : nullptr;
  std::optional<int> exit_code, signal;
  if (outcome && outcome->signal == 0) exit_code = outcome->exit_code;
  if (outcome && outcome->signal != 0) signal = outcome->signal;
  return {{"path", target.path},
          {"depth", target.depth},
          {"skipped", ran.skipped},
          {"exit_code", text_or_null(exit_code)},
          {"signal", text_or_null(signal)},
          {"error", !ran.skipped && !outcome ? nlohmann::json(ran.start_error) : nlohmann::json()},
          {"stdout", outcome ? text::from_utf8_lossy(outcome->out) : ""},
          {"stderr", outcome ? text::from_utf8_lossy(outcome->err) : ""},
          {"duration", ran.seconds}};
}

// Runs the command in one repository, its block's header first (in text
// mode); none once --fail-fast has seen a failure. `any_failed` is set on failure.
Ran run_in(const Target& target, const cli::Foreach& args, const std::string& top, std::atomic<bool>& any_failed) {
  Ran ran;
  if (args.fail_fast && any_failed.load()) {
    ran.skipped = true;
    return ran;
  }
  if (!args.json) {
    console::print("{} {}\n", paint("▸", console::cyan | console::bold), paint(text::visible(target.path), console::bold));
  }
  // Text output keeps the terminal (captured only beside other work); a
  // document needs every byte.
  const process::Stream shared = args.json ? process::Stream::Capture : process::Stream::Inherit;
  process::Command command{args.command.front(),
                           std::vector<std::string>(args.command.begin() + 1, args.command.end()),
                           target.dir,
                           args.json ? process::Stream::Null : process::Stream::Inherit,
                           shared,
                           shared,
                           environment(target, top)};
  const auto began = std::chrono::steady_clock::now();
  auto outcome = parallel::run_transcribed(std::move(command));
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (outcome) {
    ran.outcome = std::move(*outcome);
  } else {
    ran.start_error = outcome.error().message;
  }
  if (!ran.ok()) {
    any_failed = true;
    if (!args.json) console::print("  {} {}\n", paint("✘", console::red), paint(failure_line(ran), console::red));
  }
  return ran;
}

// The summary line, or the document in JSON mode; a failure when the
// command failed anywhere.
Result<> report(const std::vector<Target>& chosen, const std::vector<Ran>& results, const cli::Foreach& args) {
  std::size_t ok = 0, skipped = 0;
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (results[i].skipped) {
      ++skipped;
    } else if (results[i].ok()) {
      ++ok;
    } else {
      failed.push_back(fmt::format("{} ({})", text::visible(chosen[i].path), failure(results[i])));
    }
  }

  if (args.json) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < chosen.size(); ++i) list.push_back(entry(chosen[i], results[i]));
    json_output::write({{"version", json_output::VERSION},
                        {"command", args.command},
                        {"repositories", std::move(list)},
                        {"failed", failed.size()}});
    if (failed.empty()) return {};
    return fail("{} of {} repositories failed", failed.size(), chosen.size());
  }

  std::string summary = fmt::format("{} {}", paint("✔", console::green | console::bold), repositories(ok));
  if (!failed.empty()) {
    summary += fmt::format(", {} {} failed: {}", paint("✘", console::red | console::bold), failed.size(),
                           text::join(failed, ", "));
  }
  if (skipped != 0) summary += fmt::format(", {} {} not started", paint("·", console::dim), skipped);
  console::print("\n{}\n", summary);
  if (failed.empty()) return {};
  return std::unexpected(already_reported());
}

}  // namespace

Result<> foreach(const RunContext& ctx, const cli::Foreach& args) {
  if (args.json) json_output::begin();
  TRY_ASSIGN(auto discovered, tree::announce_discovery(ctx));
  const std::vector<Target> chosen = targets(discovered, args);
  const std::string top = absolute_text(discovered.root);

  std::atomic<bool> any_failed{false};
  std::vector<Ran> results;
  results.reserve(chosen.size());
  parallel::ordered_transcribed(
      chosen.size(), ctx.jobs, [&](std::size_t i) { return run_in(chosen[i], args, top, any_failed); },
      [&](std::size_t, Ran ran) {
        results.push_back(std::move(ran));
        return true;
      },
      args.bottom_up ? below(chosen) : parallel::Prerequisites{});
  return report(chosen, results, args);
}

}  // namespace velkran::commands
