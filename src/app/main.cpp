// Process entry: logger, command line, the run's context, dispatch, exit status.

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "app/working_copy.hpp"
#include "cli.hpp"
#include "commands/commands.hpp"
#include "console.hpp"
#include "error.hpp"
#include "log.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "run_context.hpp"

using namespace velkran;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

Result<> dispatch(const cli::Cli& cli, const RunContext& ctx) {
  return std::visit(
      Overloaded{
          [&](const cli::Init& a) { return commands::init(ctx, a); },
          [&](const cli::Up& a) { return commands::up(ctx, a); },
          [&](const cli::Branch& a) { return commands::branch(ctx, a); },
          [&](const cli::Checkout& a) { return commands::checkout(ctx, a, a.force || cli.force); },
          [&](const cli::Merge& a) { return commands::merge(ctx, a); },
          [&](const cli::Add& a) { return commands::add(ctx, a); },
          [&](const cli::Commit& a) { return commands::commit(ctx, a); },
          [&](const cli::Push& a) { return commands::push(ctx, a, cli.force); },
          [&](const cli::Status& a) { return commands::status(ctx, a); },
          [&](const cli::Sync& a) { return commands::sync(ctx, a); },
          [&](const cli::Check& a) { return commands::check(ctx, a); },
          [&](const cli::Foreach& a) { return commands::foreach(ctx, a); },
          [&](const cli::Node& a) { return commands::node(ctx, a); },
          [&](const cli::Config& a) { return commands::config(ctx, a); },
          [&](const cli::Ci& a) { return commands::ci(ctx, a); },
          [&](const cli::Completion& a) { return commands::completion(a); },
          [&](const cli::CompletePaths&) { return commands::complete_paths(ctx); },
          [&](const cli::ManPage&) { return commands::man_page(); },
          [&](const cli::Version&) { return commands::version(); },
      },
      cli.command);
}

// Whether the command works on the tree of the root (and so needs the root to
// be the top of a working copy): all but version, completion, config, node and a
// cloning init.
bool works_on_tree(const cli::Commands& command) {
  return std::visit(Overloaded{
                        [](const cli::Init& a) { return !a.url.has_value(); },
                        [](const cli::Node&) { return false; },
                        [](const cli::Config&) { return false; },
                        [](const cli::Version&) { return false; },
                        [](const cli::Completion&) { return false; },
                        [](const cli::ManPage&) { return false; },
                        [](const auto&) { return true; },
                    },
                    command);
}

int fail_with(const Error& error) {
  if (!error.reported) console::err(format_error(error));
  return error.exit_status;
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
  console::apply_color_choice(cli.color == cli::ColorWhen::Always  ? console::ColorChoice::Always
                              : cli.color == cli::ColorWhen::Never ? console::ColorChoice::Never
                                                                   : console::ColorChoice::Auto);
  console::set_verbose(cli.verbose);
  if (cli.verbose) log::set_max_level(log::Level::Debug);

  RunContext ctx{.root = {}, .jobs = cli.jobs};
  if (cli.path) {
    // -C names the top itself.
    ctx.root = platform::to_path(*cli.path);
    if (works_on_tree(cli.command)) {
      if (auto top = check_working_copy_top(ctx.root); !top) return fail_with(top.error());
    }
  } else {
    std::error_code ec;
    ctx.root = std::filesystem::current_path(ec);
    if (ec) return fail_with(Error{ec.message(), {}});
    // From anywhere inside a working copy, as git: the run works on its top.
    if (works_on_tree(cli.command)) {
      auto copy = find_working_copy(ctx.root);
      if (!copy) return fail_with(copy.error());
      ctx.root = copy->top;
      const bool completing = std::holds_alternative<cli::CompletePaths>(cli.command);
      if (copy->project_top && !completing) console::err(submodule_notice(*copy));
    }
  }

  auto result = dispatch(cli, ctx);
  console::flush();
  if (!result) return fail_with(result.error());
  return 0;
}
