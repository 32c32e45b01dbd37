// Process entry: logger, command line, root directory, dispatch, exit status.

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "commands/commands.hpp"
#include "console.hpp"
#include "error.hpp"
#include "log.hpp"

using namespace velkran;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

Result<> dispatch(const cli::Cli& cli, const std::filesystem::path& root) {
  const bool v = cli.verbose;
  return std::visit(
      Overloaded{
          [&](const cli::Init& a) { return commands::init(root, a, v); },
          [&](const cli::Up& a) { return commands::up(root, a, v); },
          [&](const cli::Branch& a) { return commands::branch(root, a, v); },
          [&](const cli::Checkout& a) { return commands::checkout(root, a, a.force || cli.force, v); },
          [&](const cli::Merge& a) { return commands::merge(root, a, v); },
          [&](const cli::Add& a) { return commands::add(root, a, v); },
          [&](const cli::Commit& a) { return commands::commit(root, a, v); },
          [&](const cli::Push& a) { return commands::push(root, a, cli.force, v); },
          [&](const cli::Status& a) { return commands::status(root, a, v); },
          [&](const cli::Sync& a) { return commands::sync(root, a, v); },
          [&](const cli::Check& a) { return commands::check(root, a, v); },
          [&](const cli::Node& a) { return commands::node(root, a, v); },
          [&](const cli::Config& a) { return commands::config(root, a, v); },
          [&](const cli::Ci& a) { return commands::ci(root, a, v); },
          [&](const cli::Version&) { return commands::version(); },
      },
      cli.command);
}

// Whether the command works on the tree of the root (and so needs the root to
// be the top of a working copy): all but version, config, node and a cloning init.
bool works_on_tree(const cli::Commands& command) {
  return std::visit(Overloaded{
                        [](const cli::Init& a) { return !a.url.has_value(); },
                        [](const cli::Node&) { return false; },
                        [](const cli::Config&) { return false; },
                        [](const cli::Version&) { return false; },
                        [](const auto&) { return true; },
                    },
                    command);
}

// Whether `dir` holds a ".git" directory or file (a submodule's or a linked
// worktree's pointer to its gitdir).
bool has_git_entry(const std::filesystem::path& dir) {
  std::error_code ec;
  auto status = std::filesystem::status(dir / ".git", ec);
  return !ec && (std::filesystem::is_directory(status) || std::filesystem::is_regular_file(status));
}

// Fails unless `root` is the top of a working copy, naming the top above it
// when there is one. Looks at the file system only; starts no git.
Result<> check_working_copy_top(const std::filesystem::path& root) {
  std::error_code ec;
  if (std::filesystem::is_directory(root, ec) && has_git_entry(root)) return {};
  Error error = make_error("'{}' is not the top of a git working copy", root.string());
  std::filesystem::path dir = std::filesystem::absolute(root, ec).lexically_normal();
  if (!ec) {
    if (!dir.has_filename()) dir = dir.parent_path();
    while (dir.has_relative_path()) {
      dir = dir.parent_path();
      if (has_git_entry(dir)) {
        error.causes.push_back(
            fmt::format("the working copy's top is '{}': run velkran there or pass -C", dir.string()));
        break;
      }
    }
  }
  return std::unexpected(std::move(error));
}

int fail_with(const Error& error) {
  if (!error.reported) console::err(format_error(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  log::install();
  console::init();

  std::vector<std::string> args(argv, argv + argc);
  auto parsed = cli::parse(args);
  if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
    console::out(exit->out);
    console::err(exit->err);
    console::flush();
    return exit->status;
  }
  const auto& cli = std::get<cli::Cli>(parsed);
  if (cli.verbose) log::set_max_level(log::Level::Debug);

  std::filesystem::path root;
  if (cli.path) {
    root = *cli.path;
  } else {
    std::error_code ec;
    root = std::filesystem::current_path(ec);
    if (ec) return fail_with(Error{ec.message(), {}});
  }

  if (works_on_tree(cli.command)) {
    if (auto top = check_working_copy_top(root); !top) return fail_with(top.error());
  }

  auto result = dispatch(cli, root);
  console::flush();
  if (!result) return fail_with(result.error());
  return 0;
}
