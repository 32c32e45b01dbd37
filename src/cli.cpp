#include "cli.hpp"

#include <charconv>
#include <cstdint>
#include <sstream>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "platform/path.hpp"

namespace velkran::cli {

namespace {

constexpr const char* kDescription = "Cross-platform CLI tool for working with git repositories";

struct Globals {
  bool verbose = false;
  std::string path;
  bool force = false;
  unsigned jobs = 0;
};

// The global options, accepted on the top level; subcommands fall through to
// them for any option they do not define themselves.
void add_globals(CLI::App& app, Globals& g) {
  app.add_flag("-v,--verbose", g.verbose, "Enable verbose output");
  app.add_option("-C,--path", g.path, "Path to the repository root (defaults to current directory)")
      ->type_name("PATH");
  app.add_flag("-f,--force", g.force,
               "Pass --force to underlying git commands (push, pull, reset, etc.). Use with caution "
               "— this can rewrite remote history");
  app.add_option("-j,--jobs", g.jobs,
                 "Run up to N git processes at once for per-repository work (default: hardware threads; "
                 "1 runs one after another)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
}

CLI::App* subcommand(CLI::App& app, const char* name, const char* alias, const char* help) {
  CLI::App* sub = app.add_subcommand(name, help);
  if (alias != nullptr) sub->alias(alias);
  return sub;
}

template <typename T>
CLI::Option* opt(CLI::App* app, const char* names, std::optional<T>& target, const char* value_name,
                 const char* help) {
  return app->add_option(names, target, help)->type_name(value_name);
}

// Accepts only non-negative decimal integers that fit 64 bits (the number
// conversion alone would take "-5" and wrap it around, and would quietly
// saturate a number too large to hold).
const CLI::Validator kUnsigned(
    [](std::string& value) -> std::string {
      std::uint64_t number = 0;
      const char* end = value.data() + value.size();
      auto [ptr, ec] = std::from_chars(value.data(), end, number);
      bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return "Value " + value + " is not a non-negative decimal integer";
      if (ec != std::errc() || ptr != end) return "Value " + value + " is too large";
      return "";
    },
    "", "UNSIGNED");

const char* kSubHelp = "Submodule path (like cd into that submodule)";

const CLI::Validator kDuration(
    [](std::string& value) -> std::string {
      if (parse_duration(value)) return "";
      return "Value " + value + " is not a duration such as 90, 90s, 15m, 2h or 1h30m";
    },
    "", "DURATION");

const CLI::Validator kVariable(
    [](std::string& value) -> std::string {
      if (parse_variable(value)) return "";
      return "Value " + value + " is not KEY=VALUE with a KEY of letters, digits and _";
    },
    "", "KEY=VALUE");

std::vector<std::pair<std::string, std::string>> variables_of(const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, std::string>> variables;
  for (const std::string& text : texts) variables.push_back(*parse_variable(text));
  return variables;
}

struct Grammar {
  CLI::App app{kDescription, "velkran"};
  Globals globals;
  Init init;
  Up up;
  Branch branch;
  Checkout checkout;
  Merge merge;
  Add add;
  Commit commit;
  Push push;
  Status status;
  Sync sync;
  Check check;
  NodeShell node_shell;
  ConfigSet config_set;
  ConfigGet config_get;
  CiList ci_list;
  CiJobs ci_jobs;
  CiLog ci_log;
  CiRun ci_run;
  CiBump ci_bump;
  CiStop ci_stop;
  CiWait ci_wait;
  std::string ci_list_timeout;
  std::string ci_wait_timeout;
  std::vector<std::string> ci_run_variables;
  std::vector<std::string> ci_run_variable_files;
  Completion completion;
  CLI::Option* ci_list_branch = nullptr;
  std::vector<std::string> help_topics;

  CLI::App *s_init, *s_up, *s_branch, *s_checkout, *s_merge, *s_add, *s_commit, *s_push, *s_status,
      *s_sync, *s_check, *s_node, *s_node_shell, *s_config, *s_config_set, *s_config_get,
      *s_config_list, *s_ci, *s_ci_list, *s_ci_jobs, *s_ci_log, *s_ci_run, *s_ci_bump, *s_ci_stop, *s_ci_wait,
      *s_completion, *s_complete_paths, *s_version, *s_help;

  Grammar() {
    app.set_version_flag("-V,--version", std::string("velkran ") + VELKRAN_VERSION);
    app.fallthrough();
    app.require_subcommand(1);
    add_globals(app, globals);

    s_init = subcommand(app, "init", "i",
                        "Clone a repo and init submodules, or init submodules in an existing repo");
    opt(s_init, "url", init.url, "URL",
        "Git repository URL to clone (if omitted, init submodules in current directory)");
    opt(s_init, "directory", init.directory, "DIRECTORY",
        "Target directory (defaults to repo name derived from URL)");
    s_init->add_flag("-r,--recursive", init.recursive, "Initialize the full submodule tree recursively");
    s_init->add_flag("-d,--dedupe", init.dedupe,
                     "Deinit non-canonical duplicate submodules after init to save disk space. "
                     "Pointers are still tracked by check/sync");

    s_up = subcommand(app, "up", "u", "Pull latest changes and update submodules");
    opt(s_up, "submodule", up.submodule, "SUBMODULE",
        "Path to a specific submodule to update (default: entire project)");
    s_up->add_option("-r,--remote", up.remote, "Remote name to pull from")
        ->type_name("REMOTE")
        ->capture_default_str();
    opt(s_up, "-b,--branch", up.branch, "BRANCH", "Branch to pull (defaults to current branch)");
    s_up->add_flag("--reset", up.reset,
                   "Reset all submodules to the commits recorded by their parents (equivalent to git "
                   "submodule update). May detach branches");

    s_branch = subcommand(app, "branch", "b",
                          "Switch root and all submodules to a branch (create if needed)");
    s_branch->add_option("name", branch.name, "Branch name to switch to")->type_name("NAME")->required();

    s_checkout = subcommand(app, "checkout", "co",
                            "Checkout an existing branch in root and all submodules (skip where "
                            "missing), then pull");
    s_checkout->add_option("name", checkout.name, "Branch name to switch to (must exist on remote)")
        ->type_name("NAME")
        ->required();
    s_checkout->add_option("-r,--remote", checkout.remote, "Remote name")
        ->type_name("REMOTE")
        ->capture_default_str();
    s_checkout->add_flag("--no-pull", checkout.no_pull, "Skip pulling after checkout");
    s_checkout->add_flag("-f,--force", checkout.force,
                         "Hard reset: force all repos to origin/<branch>, re-init submodules. "
                         "Discards ALL local changes. Use when local state is broken");

    s_merge = subcommand(app, "merge", "m",
                         "Merge a branch into the current branch across root and all submodules "
                         "(bottom-up). Auto-resolves submodule pointer conflicts using the "
                         "already-merged child commits");
    opt(s_merge, "name", merge.name, "NAME",
        "Branch to merge (e.g. master). Merges origin/<branch> into the current branch");
    s_merge->add_option("-r,--remote", merge.remote, "Remote name")
        ->type_name("REMOTE")
        ->capture_default_str();
    s_merge->add_flag("--no-fetch", merge.no_fetch, "Skip fetching from remote before merge");
    s_merge->add_flag("--abort", merge.abort, "Abort an in-progress merge in all repos");

    s_add = subcommand(app, "add", "a",
                       "Stage files in the correct submodule (like git add, but submodule-aware)");
    s_add->add_option("paths", add.paths,
                      "Paths to stage (files or directories, resolved to the owning submodule)")
        ->type_name("PATHS");

    s_commit = subcommand(app, "commit", "c",
                          "Commit changes in all submodules first, then in the main repository");
    s_commit->add_option("-m,--message", commit.message, "Commit message")
        ->type_name("MESSAGE")
        ->required();
    opt(s_commit, "-b,--branch", commit.branch, "BRANCH",
        "Switch to this branch before committing (creates if needed)");
    s_commit->add_flag("-a,--all", commit.all,
                       "Stage all modified/deleted files before committing (like git commit -a)");
    s_commit->add_option("paths", commit.paths,
                         "Paths to stage and commit (resolved to the owning submodule). If a path is "
                         "a submodule directory, all tracked changes in it are staged")
        ->type_name("PATHS");

    s_push = subcommand(app, "push", "p",
                        "Push all submodules and main repository. With -m also commits before pushing");
    opt(s_push, "-m,--message", push.message, "MESSAGE",
        "Commit message (if provided, commits before pushing; without it — push only)");
    opt(s_push, "-b,--branch", push.branch, "BRANCH", "Branch name to create/switch to and push");
    s_push->add_option("-r,--remote", push.remote, "Remote name")
        ->type_name("REMOTE")
        ->capture_default_str();
    s_push->add_flag("-a,--all", push.all,
                     "Stage all modified/deleted files before committing (like git commit -a, "
                     "requires -m)");
    s_push->add_flag("-y,--yes", push.yes,
                     "Confirm push to a protected branch (master/main). Does NOT do git push --force");

    s_status = subcommand(app, "status", "s", "Show recursive status of the project and all submodules");
    opt(s_status, "submodule", status.submodule, "SUBMODULE",
        "Submodule path — show status for that subtree only");
    s_status->add_flag("--json", status.json, "Write one JSON document (version 1) instead of text");

    s_sync = subcommand(app, "sync", nullptr,
                        "Align all duplicate submodules to the same commit (canonical = shallowest copy)");
    CLI::Option* sync_dry_run =
        s_sync->add_flag("-n,--dry-run", sync.dry_run, "Only show what would be done, don't change anything");
    s_sync->add_flag("--json", sync.json, "With --dry-run: write one JSON document (version 1) instead of text")
        ->needs(sync_dry_run);

    s_check = subcommand(app, "check", nullptr,
                         "Check repository integrity: verify all submodule commits exist on their remotes");
    s_check->add_flag("-f,--fetch", check.fetch,
                      "Also fetch from remotes before checking (slower but more accurate)");
    CLI::Option* check_fix =
        s_check->add_flag("--fix", check.fix,
                          "Auto-fix submodules whose commits are missing on remotes: resets each to the "
                          "latest valid remote commit on its branch");
    s_check->add_flag("--json", check.json, "Write one JSON document (version 1) instead of text (not with --fix)")
        ->excludes(check_fix);

    s_node = subcommand(app, "node", "n",
                        "Remote node management (SSH-based operations on infrastructure nodes)");
    s_node->require_subcommand(1);
    s_node_shell = subcommand(*s_node, "shell", nullptr, "Execute a shell command on remote nodes via SSH");
    s_node_shell->add_option("command", node_shell.command, "Command to execute on remote hosts")
        ->type_name("COMMAND")
        ->required();
    opt(s_node_shell, "-I,--inventory", node_shell.inventory, "INVENTORY",
        "Ansible inventory file (INI format)");
    opt(s_node_shell, "-g,--group", node_shell.group, "GROUP",
        "Group from the inventory to target (default: all hosts)");
    s_node_shell->add_option("-H,--host", node_shell.hosts,
                             "Host(s) to connect to: [user@]address[:port] (can be repeated)")
        ->type_name("HOSTS")
        ->take_all()
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    opt(s_node_shell, "-u,--user", node_shell.user, "USER",
        "Default SSH user (overridden by per-host or inventory settings)");
    opt(s_node_shell, "-i,--identity", node_shell.identity, "IDENTITY", "Path to SSH private key file");

    s_config = subcommand(app, "config", nullptr, "Manage velkran configuration (API tokens, settings)");
    s_config->require_subcommand(1);
    s_config_set = subcommand(*s_config, "set", nullptr,
                              "Set a config value (project-local by default, --global for global)");
    s_config_set->add_option("key", config_set.key, "Key in section.field format (e.g. gitlab.token)")
        ->type_name("KEY")
        ->required();
    s_config_set->add_option("value", config_set.value, "Value to set")->type_name("VALUE")->required();
    s_config_set->add_flag("-g,--global", config_set.global,
                           "Save to global config (~/.config/velkran/config.toml) instead of "
                           "project-local");
    s_config_get = subcommand(*s_config, "get", nullptr,
                              "Get a config value (merged: local overrides global)");
    s_config_get->add_option("key", config_get.key, "Key in section.field format")
        ->type_name("KEY")
        ->required();
    s_config_list = subcommand(*s_config, "list", nullptr, "List all config values (merged)");

    s_ci = subcommand(app, "ci", nullptr, "Interact with GitLab CI/CD pipelines and jobs");
    s_ci->require_subcommand(1);
    s_ci_list = subcommand(*s_ci, "list", nullptr,
                           "List pipelines (default: for current commit; --all/--branch: for branch)");
    opt(s_ci_list, "submodule", ci_list.submodule, "SUBMODULE",
        "Submodule path — show CI for that submodule's project instead of root");
    s_ci_list->add_flag("-a,--all", ci_list.all,
                        "Show all pipelines for the current branch (same as --branch without a name)");
    ci_list_branch =
        s_ci_list
            ->add_option("-b,--branch",
                         "Show all pipelines for a branch (current or specified) instead of current "
                         "commit only")
            ->type_name("BRANCH")
            ->expected(0, 1);
    s_ci_list->add_flag("-r,--recursive", ci_list.recursive,
                        "Show pipelines for all submodules (starting from root)");
    s_ci_list->add_option("-l,--limit", ci_list.limit, "Number of pipelines to show per project")
        ->type_name("LIMIT")
        ->check(kUnsigned)
        ->capture_default_str();
    s_ci_list->add_flag("--json", ci_list.json, "Write one JSON document (version 1) instead of text");
    s_ci_list->add_flag("-w,--wait", ci_list.wait,
                        "First wait until the pipelines of the HEAD commits have ended (exit status 1 if one did "
                        "not succeed)");
    s_ci_list->add_option("--timeout", ci_list_timeout,
                          "With --wait: give up after this long (90, 90s, 15m, 2h, 1h30m; exit status 124)")
        ->type_name("DURATION")
        ->check(kDuration);

    s_ci_jobs = subcommand(*s_ci, "jobs", nullptr,
                           "List jobs in a pipeline (defaults to latest pipeline for current commit)");
    opt(s_ci_jobs, "-S,--sub", ci_jobs.sub, "SUBMODULE", kSubHelp);
    opt(s_ci_jobs, "pipeline_id", ci_jobs.pipeline_id, "PIPELINE_ID",
        "Pipeline ID (if omitted, uses the latest pipeline for current commit)")->check(kUnsigned);
    s_ci_jobs->add_flag("--json", ci_jobs.json, "Write one JSON document (version 1) instead of text");

    s_ci_log = subcommand(*s_ci, "log", nullptr,
                          "Show job log: `ci log [submodule] [job_or_pipeline_id]`");
    s_ci_log->add_option("args", ci_log.args,
                         "Submodule path and/or job/pipeline ID. One numeric arg = ID. One "
                         "non-numeric = submodule. Two args = submodule + ID")
        ->type_name("ARGS");
    s_ci_log->add_flag("--follow", ci_log.follow,
                       "Keep printing what a running job adds to its log until the job ends");

    s_ci_run = subcommand(*s_ci, "run", nullptr, "Trigger a new pipeline, or play/retry a specific job");
    opt(s_ci_run, "-S,--sub", ci_run.sub, "SUBMODULE", kSubHelp);
    opt(s_ci_run, "-b,--branch", ci_run.branch, "BRANCH",
        "Branch to trigger pipeline on (defaults to current branch)");
    CLI::Option* run_job = opt(s_ci_run, "-j,--job", ci_run.job, "JOB",
        "Job ID to play/retry (instead of triggering a whole pipeline)")->check(kUnsigned);
    s_ci_run->add_option("--variable", ci_run_variables, "CI/CD variable for the new pipeline (repeatable)")
        ->type_name("KEY=VALUE")
        ->check(kVariable)
        ->excludes(run_job);
    s_ci_run->add_option("--variable-file", ci_run_variable_files,
                         "CI/CD variable whose value is the content of a file (repeatable)")
        ->type_name("KEY=PATH")
        ->check(kVariable)
        ->excludes(run_job);

    s_ci_bump = subcommand(*s_ci, "bump", nullptr,
                           "Retry all jobs in the latest pipeline for the current commit");
    opt(s_ci_bump, "-S,--sub", ci_bump.sub, "SUBMODULE", kSubHelp);
    opt(s_ci_bump, "pipeline_id", ci_bump.pipeline_id, "PIPELINE_ID",
        "Pipeline ID to retry (if omitted, uses the latest pipeline for current commit)")->check(kUnsigned);

    s_ci_stop = subcommand(*s_ci, "stop", nullptr, "Cancel a running pipeline, or cancel a specific job");
    opt(s_ci_stop, "-S,--sub", ci_stop.sub, "SUBMODULE", kSubHelp);
    opt(s_ci_stop, "pipeline_id", ci_stop.pipeline_id, "PIPELINE_ID",
        "Pipeline ID to cancel (if omitted, cancels the latest running pipeline)")->check(kUnsigned);
    opt(s_ci_stop, "-j,--job", ci_stop.job, "JOB", "Job ID to cancel (instead of a whole pipeline)")->check(kUnsigned);

    s_ci_wait = subcommand(*s_ci, "wait", nullptr,
                           "Wait until the pipelines of the HEAD commits have ended, then list them");
    opt(s_ci_wait, "-S,--sub", ci_wait.sub, "SUBMODULE", kSubHelp);
    s_ci_wait->add_flag("-r,--recursive", ci_wait.recursive,
                        "Wait for every submodule project too (starting from root)");
    s_ci_wait->add_option("--timeout", ci_wait_timeout,
                          "Give up after this long (90, 90s, 15m, 2h, 1h30m; exit status 124)")
        ->type_name("DURATION")
        ->check(kDuration);

    s_completion = subcommand(app, "completion", nullptr,
                              "Print a completion script for a shell (bash, zsh, fish or powershell)");
    s_completion->add_option("shell", completion.shell, "Shell to write the script for")
        ->type_name("SHELL")
        ->required()
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kShells), std::end(kShells))));
    s_complete_paths = app.add_subcommand("__complete-paths", "")->group("");

    s_version = subcommand(app, "version", nullptr, "Show version and build information");

    s_help = subcommand(app, "help", nullptr,
                        "Print this message or the help of the given subcommand(s)");
    s_help->add_option("command", help_topics, "The subcommand whose help to print")
        ->type_name("COMMAND");
  }

  // The command record of the parsed subcommand.
  Commands selected() const {
    if (s_init->parsed()) return init;
    if (s_up->parsed()) return up;
    if (s_branch->parsed()) return branch;
    if (s_checkout->parsed()) return checkout;
    if (s_merge->parsed()) return merge;
    if (s_add->parsed()) return add;
    if (s_commit->parsed()) return commit;
    if (s_push->parsed()) return push;
    if (s_status->parsed()) return status;
    if (s_sync->parsed()) return sync;
    if (s_check->parsed()) return check;
    if (s_node->parsed()) return Node{node_shell};
    if (s_config->parsed()) {
      if (s_config_set->parsed()) return Config{config_set};
      if (s_config_get->parsed()) return Config{config_get};
      return Config{ConfigList{}};
    }
    if (s_ci->parsed()) {
      if (s_ci_list->parsed()) {
        CiList list = ci_list;
        if (ci_list_branch->count() > 0) {
          const auto& results = ci_list_branch->results();
          if (results.empty() || results.front().empty()) {
            list.branch = std::optional<std::string>{};
          } else {
            list.branch = results.front();
          }
        }
        if (!ci_list_timeout.empty()) list.timeout_seconds = parse_duration(ci_list_timeout);
        return Ci{list};
      }
      if (s_ci_wait->parsed()) {
        CiWait wait = ci_wait;
        if (!ci_wait_timeout.empty()) wait.timeout_seconds = parse_duration(ci_wait_timeout);
        return Ci{wait};
      }
      if (s_ci_jobs->parsed()) return Ci{ci_jobs};
      if (s_ci_log->parsed()) return Ci{ci_log};
      if (s_ci_run->parsed()) {
        CiRun run = ci_run;
        run.variables = variables_of(ci_run_variables);
        run.variable_files = variables_of(ci_run_variable_files);
        return Ci{run};
      }
      if (s_ci_bump->parsed()) return Ci{ci_bump};
      return Ci{ci_stop};
    }
    if (s_completion->parsed()) return completion;
    if (s_complete_paths->parsed()) return CompletePaths{};
    return Version{};
  }

  // Help text for `help [COMMAND...]`.
  std::string help_for_topics() {
    std::vector<std::string> topics = help_topics;
    app.clear();
    CLI::App* target = &app;
    std::string parents;
    for (const auto& topic : topics) {
      CLI::App* next = nullptr;
      try {
        next = target->get_subcommand(topic);
      } catch (const CLI::OptionNotFound&) {
      }
      if (next == nullptr) break;
      parents += parents.empty() ? target->get_name() : " " + target->get_name();
      target = next;
    }
    return target->help(parents);
  }
};

OptionOutline option_outline(const CLI::Option& option) {
  OptionOutline out;
  for (const auto& name : option.get_snames()) out.names.push_back("-" + name);
  for (const auto& name : option.get_lnames()) out.names.push_back("--" + name);
  if (option.get_type_size_max() > 0 || option.get_positional()) {
    // The parser appends its checks' descriptions (":{a,b}"); the name comes first.
    const std::string full = option.get_type_name();
    out.value_name = full.substr(0, full.find(':'));
  }
  out.help = option.get_description();
  out.repeats = option.get_items_expected_max() > 1;
  return out;
}

CommandOutline command_outline(const CLI::App& app) {
  CommandOutline out;
  out.name = app.get_name();
  out.aliases = app.get_aliases();
  out.help = app.get_description();
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() && option->get_lnames().empty() && option->get_snames().empty()) {
      out.positionals.push_back(option_outline(*option));
    } else {
      out.options.push_back(option_outline(*option));
    }
  }
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;  // hidden
    out.subcommands.push_back(command_outline(*sub));
  }
  return out;
}

std::string usage_error(const CLI::Error& error) {
  return fmt::format("error: {}\n\nUsage: velkran [OPTIONS] <COMMAND>\n\nFor more information, try "
                     "'--help'.\n",
                     error.what());
}

}  // namespace

CommandOutline outline() {
  Grammar g;
  return command_outline(g.app);
}

std::variant<Cli, ParseExit> parse(const std::vector<std::string>& argv) {
  Grammar g;
  if (argv.size() <= 1) return ParseExit{2, "", g.app.help()};

  std::vector<std::string> reversed(argv.rbegin(), argv.rend() - 1);
  try {
    g.app.parse(reversed);
    if (g.s_merge->parsed() && !g.merge.abort && !g.merge.name) {
      throw CLI::RequiredError("NAME");
    }
  } catch (const CLI::CallForHelp& e) {
    std::ostringstream out, err;
    g.app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::CallForAllHelp& e) {
    std::ostringstream out, err;
    g.app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::CallForVersion& e) {
    return ParseExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    return ParseExit{2, "", usage_error(e)};
  }

  if (g.s_help->parsed()) return ParseExit{0, g.help_for_topics(), ""};

  Cli cli;
  cli.verbose = g.globals.verbose;
  if (!g.globals.path.empty()) cli.path = platform::to_path(g.globals.path);
  cli.force = g.globals.force;
  cli.jobs = g.globals.jobs;
  cli.command = g.selected();
  return cli;
}

std::optional<std::uint64_t> parse_duration(std::string_view text) {
  auto number_at_start = [&text]() -> std::optional<std::uint64_t> {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    std::uint64_t number = 0;
    std::from_chars(text.data(), text.data() + digits, number);
    text.remove_prefix(digits);
    return number;
  };
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string_view::npos) return number_at_start();
  constexpr std::string_view units = "hms";
  constexpr std::uint64_t factors[] = {3600, 60, 1};
  std::uint64_t total = 0;
  std::size_t next_unit = 0;  // units come in the order h, m, s, each once
  while (!text.empty()) {
    auto number = number_at_start();
    if (!number || text.empty()) return std::nullopt;
    std::size_t unit = units.find(text.front());
    if (unit == std::string_view::npos || unit < next_unit) return std::nullopt;
    text.remove_prefix(1);
    next_unit = unit + 1;
    total += *number * factors[unit];
  }
  return total;
}

std::optional<std::pair<std::string, std::string>> parse_variable(std::string_view text) {
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  std::string_view key = text.substr(0, equals);
  for (char c : key) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return std::nullopt;
  }
  return std::pair<std::string, std::string>(std::string(key), std::string(text.substr(equals + 1)));
}

}  // namespace velkran::cli
