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
#include "platform/process.hpp"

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

int fail_with(const Error& error) {
  if (!error.reported) console::err(format_error(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  log::install();
  console::init();
  process::forward_interrupts();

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

  auto result = dispatch(cli, root);
  console::flush();
  if (!result) return fail_with(result.error());
  return 0;
}
