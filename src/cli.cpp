#include "cli.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <cstdint>
#include <sstream>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>


namespace velkran::cli {

namespace {

constexpr const char* kDescription = "Cross-platform CLI tool for working with git repositories";

struct Globals {
  bool verbose = false;
  std::string path;
  bool force = false;
  unsigned jobs = 0;
  std::string color = "auto";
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
                 "Run up to N processes at once: git for per-repository work, the command of foreach "
                 "(default: hardware threads), the hosts of node shell (default: one after another); "
                 "1 runs one after another")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--color", g.color,
                 "When to colour the output: auto (terminal, NO_COLOR, TERM), always or never (default: auto)")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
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

// Accepts what parse_duration reads.
const CLI::Validator kDuration(
    [](std::string& value) -> std::string {
      if (parse_duration(value)) return "";
      return "Value " + value + " is not a duration such as 30s, 500ms, 2m or 1h";
    },
    "", "DURATION");

const char* kSubHelp = "Submodule path (like cd into that submodule)";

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

// A --timeout in whole seconds, rounded up.
std::optional<std::uint64_t> whole_seconds(const std::string& text) {
  auto duration = parse_duration(text);
  if (!duration) return std::nullopt;
  return static_cast<std::uint64_t>((duration->count() + 999) / 1000);
}

// Adds --timeout DURATION to `sub`, read into `text`.
void add_timeout(CLI::App* sub, std::string& text, const char* help) {
  sub->add_option("--timeout", text, help)->type_name("DURATION")->check(kDuration);
}

// What the parsed command line chose: the chosen subcommand's callback sets
// it while parsing, and it is turned into the record once parsing succeeded.
using Choice = std::function<Commands()>;

// Makes `sub` the chosen command when the parser reads it.
void choose(CLI::App* sub, Choice& choice, Choice make) {
  sub->callback([&choice, make = std::move(make)] { choice = make; });
}

// One registration function per subcommand: its options, its record, and the
// record handed over when it is the one chosen.

void add_init(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Init>();
  CLI::App* sub = subcommand(app, "init", "i",
                             "Clone a repo and init submodules, or init submodules in an existing repo");
  opt(sub, "url", args->url, "URL",
      "Git repository URL to clone (if omitted, init submodules in current directory)");
  opt(sub, "directory", args->directory, "DIRECTORY",
      "Target directory (defaults to repo name derived from URL)");
  sub->add_flag("-r,--recursive", args->recursive, "Initialize the full submodule tree recursively");
  sub->add_flag("-d,--dedupe", args->dedupe,
                "Deinit non-canonical duplicate submodules after init to save disk space. "
                "Pointers are still tracked by check/sync");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_up(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Up>();
  CLI::App* sub = subcommand(app, "up", "u", "Pull latest changes and update submodules");
  opt(sub, "submodule", args->submodule, "SUBMODULE",
      "Path to a specific submodule to update (default: entire project)");
  sub->add_option("-r,--remote", args->remote, "Remote name to pull from")
      ->type_name("REMOTE")
      ->capture_default_str();
  opt(sub, "-b,--branch", args->branch, "BRANCH", "Branch to pull (defaults to current branch)");
  sub->add_flag("--reset", args->reset,
                "Reset all submodules to the commits recorded by their parents (equivalent to git "
                "submodule update). May detach branches");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_branch(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Branch>();
  CLI::App* sub = subcommand(app, "branch", "b", "Switch root and all submodules to a branch (create if needed)");
  sub->add_option("name", args->name, "Branch name to switch to")->type_name("NAME")->required();
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_checkout(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Checkout>();
  CLI::App* sub = subcommand(app, "checkout", "co",
                             "Checkout an existing branch in root and all submodules (skip where "
                             "missing), then pull");
  sub->add_option("name", args->name, "Branch name to switch to (must exist on remote)")
      ->type_name("NAME")
      ->required();
  sub->add_option("-r,--remote", args->remote, "Remote name")->type_name("REMOTE")->capture_default_str();
  sub->add_flag("--no-pull", args->no_pull, "Skip pulling after checkout");
  sub->add_flag("-f,--force", args->force,
                "Hard reset: force all repos to origin/<branch>, re-init submodules. "
                "Discards ALL local changes. Use when local state is broken");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_merge(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Merge>();
  CLI::App* sub = subcommand(app, "merge", "m",
                             "Merge a branch into the current branch across root and all submodules "
                             "(bottom-up). Auto-resolves submodule pointer conflicts using the "
                             "already-merged child commits");
  opt(sub, "name", args->name, "NAME",
      "Branch to merge (e.g. master). Merges origin/<branch> into the current branch");
  sub->add_option("-r,--remote", args->remote, "Remote name")->type_name("REMOTE")->capture_default_str();
  sub->add_flag("--no-fetch", args->no_fetch, "Skip fetching from remote before merge");
  sub->add_flag("--abort", args->abort, "Abort an in-progress merge in all repos");
  choose(sub, choice, [args] {
    // NAME may be left out only with --abort.
    if (!args->abort && !args->name) throw CLI::RequiredError("NAME");
    return Commands{*args};
  });
}

void add_add(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Add>();
  CLI::App* sub =
      subcommand(app, "add", "a", "Stage files in the correct submodule (like git add, but submodule-aware)");
  sub->add_option("paths", args->paths, "Paths to stage (files or directories, resolved to the owning submodule)")
      ->type_name("PATHS");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_commit(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Commit>();
  CLI::App* sub =
      subcommand(app, "commit", "c", "Commit changes in all submodules first, then in the main repository");
  sub->add_option("-m,--message", args->message, "Commit message")->type_name("MESSAGE")->required();
  opt(sub, "-b,--branch", args->branch, "BRANCH", "Switch to this branch before committing (creates if needed)");
  sub->add_flag("-a,--all", args->all, "Stage all modified/deleted files before committing (like git commit -a)");
  sub->add_option("paths", args->paths,
                  "Paths to stage and commit (resolved to the owning submodule). If a path is "
                  "a submodule directory, all tracked changes in it are staged")
      ->type_name("PATHS");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_push(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Push>();
  CLI::App* sub =
      subcommand(app, "push", "p", "Push all submodules and main repository. With -m also commits before pushing");
  CLI::Option* message = opt(sub, "-m,--message", args->message, "MESSAGE",
                             "Commit message (if provided, commits before pushing; without it — push only)");
  opt(sub, "-b,--branch", args->branch, "BRANCH", "Branch name to create/switch to and push");
  sub->add_option("-r,--remote", args->remote, "Remote name")->type_name("REMOTE")->capture_default_str();
  sub->add_flag("-a,--all", args->all,
                "Stage all modified/deleted files before committing (like git commit -a, "
                "requires -m)")
      ->needs(message);
  sub->add_flag("-y,--yes", args->yes,
                "Confirm push to a protected branch (master/main). Does NOT do git push --force");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_status(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Status>();
  CLI::App* sub = subcommand(app, "status", "s", "Show recursive status of the project and all submodules");
  opt(sub, "submodule", args->submodule, "SUBMODULE", "Submodule path — show status for that subtree only");
  sub->add_flag("--json", args->json, "Write one JSON document (version 1) instead of text");
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_sync(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Sync>();
  CLI::App* sub = subcommand(app, "sync", nullptr,
                             "Align all duplicate submodules to the same commit (canonical = shallowest copy)");
  CLI::Option* dry_run =
      sub->add_flag("-n,--dry-run", args->dry_run, "Only show what would be done, don't change anything");
  sub->add_flag("--json", args->json, "With --dry-run: write one JSON document (version 1) instead of text")
      ->needs(dry_run);
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_check(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Check>();
  CLI::App* sub = subcommand(app, "check", nullptr,
                             "Check repository integrity: verify all submodule commits exist on their remotes");
  sub->add_flag("-f,--fetch", args->fetch, "Also fetch from remotes before checking (slower but more accurate)");
  CLI::Option* fix = sub->add_flag("--fix", args->fix,
                                   "Auto-fix submodules whose commits are missing on remotes: resets each to the "
                                   "latest valid remote commit on its branch");
  sub->add_flag("--json", args->json, "Write one JSON document (version 1) instead of text (not with --fix)")
      ->excludes(fix);
  choose(sub, choice, [args] { return Commands{*args}; });
}

void add_foreach(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Foreach>();
  auto keep_going = std::make_shared<bool>(false);  // the default either way
  CLI::App* sub = subcommand(app, "foreach", nullptr,
                             "Run a command in the root and every initialised submodule, in parallel (-j), "
                             "each repository's output shown as one block in tree order");
  // Everything from the first word that is no option of ours (or after "--")
  // is the command's own, options included.
  sub->positionals_at_end();
  sub->add_flag("--bottom-up", args->bottom_up,
                "Start a repository only after every submodule below it has finished (children first)");
  sub->add_option("--copies", args->copies,
                  "Duplicated repositories: run in every copy (all) or only in the canonical one (one)")
      ->type_name("all|one")
      ->check(CLI::IsMember(std::vector<std::string>{"all", "one"}))
      ->capture_default_str();
  CLI::Option* fail_fast =
      sub->add_flag("--fail-fast", args->fail_fast, "Start no further repository once the command has failed in one");
  sub->add_flag("--keep-going", *keep_going, "Run in every repository whatever fails (the default)")
      ->excludes(fail_fast);
  sub->add_flag("--json", args->json,
                "Write one JSON document (version 1) with each repository's exit status, output and "
                "duration instead of text");
  sub->add_option("command", args->command,
                  "The command and its arguments, run without a shell in each repository (sh -c '...' for one)")
      ->type_name("CMD [ARG...]")
      ->required();
  choose(sub, choice, [args, keep_going] { return Commands{*args}; });
}

void add_node_shell(CLI::App& node, Choice& choice) {
  auto args = std::make_shared<NodeShell>();
  CLI::App* sub = subcommand(node, "shell", nullptr, "Execute a shell command on remote nodes via SSH");
  sub->add_option("command", args->command, "Command to execute on remote hosts")->type_name("COMMAND")->required();
  opt(sub, "-I,--inventory", args->inventory, "INVENTORY", "Ansible inventory file (INI format)");
  opt(sub, "-g,--group", args->group, "GROUP", "Group from the inventory to target (default: all hosts)");
  sub->add_option("-H,--host", args->hosts, "Host(s) to connect to: [user@]address[:port] (can be repeated)")
      ->type_name("HOSTS")
      ->take_all()
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  opt(sub, "-u,--user", args->user, "USER", "Default SSH user (overridden by per-host or inventory settings)");
  opt(sub, "-i,--identity", args->identity, "IDENTITY", "Path to SSH private key file");
  auto timeout = std::make_shared<std::string>();
  sub->add_option("--timeout", *timeout,
                  "End a host's ssh after this long and count the host as failed (e.g. 30s, 500ms, 2m)")
      ->type_name("D")
      ->check(kDuration);
  choose(sub, choice, [args, timeout] {
    NodeShell shell = *args;
    if (!timeout->empty()) shell.timeout = parse_duration(*timeout);
    return Commands{Node{shell}};
  });
}

void add_node(CLI::App& app, Choice& choice) {
  CLI::App* node =
      subcommand(app, "node", "n", "Remote node management (SSH-based operations on infrastructure nodes)");
  node->require_subcommand(1);
  add_node_shell(*node, choice);
}

void add_config_set(CLI::App& config, Choice& choice) {
  auto args = std::make_shared<ConfigSet>();
  CLI::App* sub =
      subcommand(config, "set", nullptr, "Set a config value (project-local by default, --global for global)");
  sub->add_option("key", args->key, "Key in section.field format (e.g. gitlab.token)")->type_name("KEY")->required();
  sub->add_option("value", args->value, "Value to set")->type_name("VALUE")->required();
  sub->add_flag("-g,--global", args->global,
                "Save to global config (~/.config/velkran/config.toml) instead of project-local");
  choose(sub, choice, [args] { return Commands{Config{*args}}; });
}

void add_config_get(CLI::App& config, Choice& choice) {
  auto args = std::make_shared<ConfigGet>();
  CLI::App* sub = subcommand(config, "get", nullptr, "Get a config value (merged: local overrides global)");
  sub->add_option("key", args->key, "Key in section.field format")->type_name("KEY")->required();
  choose(sub, choice, [args] { return Commands{Config{*args}}; });
}

void add_config_list(CLI::App& config, Choice& choice) {
  CLI::App* sub = subcommand(config, "list", nullptr, "List all config values (merged) and the file each comes from");
  choose(sub, choice, [] { return Commands{Config{ConfigList{}}}; });
}

void add_config_unset(CLI::App& config, Choice& choice) {
  auto args = std::make_shared<ConfigUnset>();
  CLI::App* sub =
      subcommand(config, "unset", nullptr, "Remove a config value (project-local by default, --global for global)");
  sub->add_option("key", args->key, "Key in section.field format")->type_name("KEY")->required();
  sub->add_flag("-g,--global", args->global,
                "Remove from global config (~/.config/velkran/config.toml) instead of project-local");
  choose(sub, choice, [args] { return Commands{Config{*args}}; });
}

void add_config(CLI::App& app, Choice& choice) {
  CLI::App* config = subcommand(app, "config", nullptr, "Manage velkran configuration (API tokens, settings)");
  config->require_subcommand(1);
  add_config_set(*config, choice);
  add_config_get(*config, choice);
  add_config_list(*config, choice);
  add_config_unset(*config, choice);
}

void add_ci_list(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiList>();
  CLI::App* sub =
      subcommand(ci, "list", nullptr, "List pipelines (default: for current commit; --all/--branch: for branch)");
  opt(sub, "submodule", args->submodule, "SUBMODULE",
      "Submodule path — show CI for that submodule's project instead of root");
  sub->add_flag("-a,--all", args->all, "Show all pipelines for the current branch (same as --branch without a name)");
  CLI::Option* branch =
      sub->add_option("-b,--branch",
                      "Show all pipelines for a branch (current or specified) instead of current "
                      "commit only")
          ->type_name("BRANCH")
          ->expected(0, 1);
  sub->add_flag("-r,--recursive", args->recursive, "Show pipelines for all submodules (starting from root)");
  sub->add_option("-l,--limit", args->limit, "Number of pipelines to show per project")
      ->type_name("LIMIT")
      ->check(kUnsigned)
      ->capture_default_str();
  sub->add_flag("--json", args->json, "Write one JSON document (version 1) instead of text");
  sub->add_flag("-w,--wait", args->wait,
                "First wait until the pipelines of the HEAD commits have ended (exit status 1 if one did not "
                "succeed)");
  auto timeout = std::make_shared<std::string>();
  add_timeout(sub, *timeout, "With --wait: give up after this long (90, 90s, 15m, 2h; exit status 124)");
  choose(sub, choice, [args, branch, timeout] {
    CiList list = *args;
    if (!timeout->empty()) list.timeout_seconds = whole_seconds(*timeout);
    if (branch->count() > 0) {
      const auto& results = branch->results();
      if (results.empty() || results.front().empty()) {
        list.branch = std::optional<std::string>{};
      } else {
        list.branch = results.front();
      }
    }
    return Commands{Ci{list}};
  });
}

void add_ci_jobs(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiJobs>();
  CLI::App* sub =
      subcommand(ci, "jobs", nullptr, "List jobs in a pipeline (defaults to latest pipeline for current commit)");
  opt(sub, "-S,--sub", args->sub, "SUBMODULE", kSubHelp);
  opt(sub, "pipeline_id", args->pipeline_id, "PIPELINE_ID",
      "Pipeline ID (if omitted, uses the latest pipeline for current commit)")
      ->check(kUnsigned);
  sub->add_flag("--json", args->json, "Write one JSON document (version 1) instead of text");
  choose(sub, choice, [args] { return Commands{Ci{*args}}; });
}

void add_ci_log(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiLog>();
  CLI::App* sub = subcommand(ci, "log", nullptr, "Show job log: `ci log [submodule] [job_or_pipeline_id]`");
  sub->add_option("args", args->args,
                  "Submodule path and/or job/pipeline ID. One numeric arg = ID. One "
                  "non-numeric = submodule. Two args = submodule + ID")
      ->type_name("ARGS");
  sub->add_flag("--follow", args->follow, "Keep printing what a running job adds to its log until the job ends");
  choose(sub, choice, [args] { return Commands{Ci{*args}}; });
}

void add_ci_run(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiRun>();
  CLI::App* sub = subcommand(ci, "run", nullptr, "Trigger a new pipeline, or play/retry a specific job");
  opt(sub, "-S,--sub", args->sub, "SUBMODULE", kSubHelp);
  opt(sub, "-b,--branch", args->branch, "BRANCH", "Branch to trigger pipeline on (defaults to current branch)");
  CLI::Option* job =
      opt(sub, "-j,--job", args->job, "JOB", "Job ID to play/retry (instead of triggering a whole pipeline)")
          ->check(kUnsigned);
  auto variables = std::make_shared<std::vector<std::string>>();
  auto variable_files = std::make_shared<std::vector<std::string>>();
  sub->add_option("--variable", *variables, "CI/CD variable for the new pipeline (repeatable)")
      ->type_name("KEY=VALUE")
      ->check(kVariable)
      ->excludes(job);
  sub->add_option("--variable-file", *variable_files, "CI/CD variable whose value is the content of a file (repeatable)")
      ->type_name("KEY=PATH")
      ->check(kVariable)
      ->excludes(job);
  choose(sub, choice, [args, variables, variable_files] {
    CiRun run = *args;
    run.variables = variables_of(*variables);
    run.variable_files = variables_of(*variable_files);
    return Commands{Ci{run}};
  });
}

void add_ci_bump(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiBump>();
  CLI::App* sub = subcommand(ci, "bump", nullptr, "Retry all jobs in the latest pipeline for the current commit");
  opt(sub, "-S,--sub", args->sub, "SUBMODULE", kSubHelp);
  opt(sub, "pipeline_id", args->pipeline_id, "PIPELINE_ID",
      "Pipeline ID to retry (if omitted, uses the latest pipeline for current commit)")
      ->check(kUnsigned);
  choose(sub, choice, [args] { return Commands{Ci{*args}}; });
}

void add_ci_stop(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiStop>();
  CLI::App* sub = subcommand(ci, "stop", nullptr, "Cancel a running pipeline, or cancel a specific job");
  opt(sub, "-S,--sub", args->sub, "SUBMODULE", kSubHelp);
  opt(sub, "pipeline_id", args->pipeline_id, "PIPELINE_ID",
      "Pipeline ID to cancel (if omitted, cancels the latest running pipeline)")
      ->check(kUnsigned);
  opt(sub, "-j,--job", args->job, "JOB", "Job ID to cancel (instead of a whole pipeline)")->check(kUnsigned);
  choose(sub, choice, [args] { return Commands{Ci{*args}}; });
}

void add_ci_wait(CLI::App& ci, Choice& choice) {
  auto args = std::make_shared<CiWait>();
  CLI::App* sub =
      subcommand(ci, "wait", nullptr, "Wait until the pipelines of the HEAD commits have ended, then list them");
  opt(sub, "-S,--sub", args->sub, "SUBMODULE", kSubHelp);
  sub->add_flag("-r,--recursive", args->recursive, "Wait for every submodule project too (starting from root)");
  auto timeout = std::make_shared<std::string>();
  add_timeout(sub, *timeout, "Give up after this long (90, 90s, 15m, 2h; exit status 124)");
  choose(sub, choice, [args, timeout] {
    CiWait wait = *args;
    if (!timeout->empty()) wait.timeout_seconds = whole_seconds(*timeout);
    return Commands{Ci{wait}};
  });
}

void add_ci(CLI::App& app, Choice& choice) {
  CLI::App* ci = subcommand(app, "ci", nullptr, "Interact with GitLab CI/CD pipelines and jobs");
  ci->require_subcommand(1);
  add_ci_list(*ci, choice);
  add_ci_jobs(*ci, choice);
  add_ci_log(*ci, choice);
  add_ci_run(*ci, choice);
  add_ci_bump(*ci, choice);
  add_ci_stop(*ci, choice);
  add_ci_wait(*ci, choice);
}

void add_completion(CLI::App& app, Choice& choice) {
  auto args = std::make_shared<Completion>();
  CLI::App* sub =
      subcommand(app, "completion", nullptr, "Print a completion script for a shell (bash, zsh, fish or powershell)");
  sub->add_option("shell", args->shell, "Shell to write the script for")
      ->type_name("SHELL")
      ->required()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kShells), std::end(kShells))));
  choose(sub, choice, [args] { return Commands{*args}; });
}

// Hidden: never listed in help or offered by completion.
void add_complete_paths(CLI::App& app, Choice& choice) {
  CLI::App* sub = app.add_subcommand("__complete-paths", "")->group("");
  choose(sub, choice, [] { return Commands{CompletePaths{}}; });
}

// Hidden, like the paths above.
void add_man_page(CLI::App& app, Choice& choice) {
  CLI::App* sub = app.add_subcommand("__man-page", "")->group("");
  choose(sub, choice, [] { return Commands{ManPage{}}; });
}

void add_version(CLI::App& app, Choice& choice) {
  CLI::App* sub = subcommand(app, "version", nullptr, "Show version and build information");
  choose(sub, choice, [] { return Commands{Version{}}; });
}

// The subcommands in the order of the help listing.
constexpr void (*kSubcommands[])(CLI::App&, Choice&) = {
    add_init,  add_up,   add_branch, add_checkout, add_merge, add_add,        add_commit,
    add_push,  add_status, add_sync, add_check,    add_foreach, add_node,  add_config,     add_ci,
    add_completion, add_complete_paths, add_man_page, add_version};

CLI::App* visible_subcommand(CLI::App& parent, const std::string& word);

struct Grammar {
  CLI::App app{kDescription, "velkran"};
  Globals globals;
  Choice choice;
  CLI::App* s_help = nullptr;
  std::vector<std::string> help_topics;

  Grammar() {
    app.set_version_flag("-V,--version", std::string("velkran ") + VELKRAN_VERSION);
    app.fallthrough();
    app.require_subcommand(1);
    add_globals(app, globals);
    for (auto add : kSubcommands) add(app, choice);
    s_help = subcommand(app, "help", nullptr, "Print this message or the help of the given subcommand(s)");
    s_help->add_option("command", help_topics, "The subcommand whose help to print")->type_name("COMMAND");
  }

  // The command `help [COMMAND...]` names, or the first word that names none
  // with the command it was looked for under.
  struct Topic {
    CLI::App* command = nullptr;
    std::optional<std::string> unknown;
  };
  Topic help_topic() {
    Topic topic{&app, std::nullopt};
    for (const auto& word : help_topics) {
      CLI::App* next = visible_subcommand(*topic.command, word);
      if (next == nullptr) return Topic{topic.command, word};
      topic.command = next;
    }
    return topic;
  }
};

// The visible subcommand of `parent` called `word` (by name or alias), if any.
CLI::App* visible_subcommand(CLI::App& parent, const std::string& word) {
  for (CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_group().empty() && sub->check_name(word)) return sub;
  }
  return nullptr;
}

// The names of `command` and its parents from the top ("velkran ci").
std::string command_path(const CLI::App& command) {
  std::string out = command.get_name();
  for (const CLI::App* at = command.get_parent(); at != nullptr; at = at->get_parent()) {
    out = at->get_name() + " " + out;
  }
  return out;
}

// The help that `--help` prints for `command`.
std::string help_of(CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  return command.help(parent == nullptr ? "" : command_path(*parent));
}

// Edit distance (insertions, deletions, substitutions, swaps of neighbours).
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The visible subcommand of `parent` whose name is nearest to `word`, when it
// is near enough to be what was meant.
std::optional<std::string> nearest_command(const CLI::App& parent, const std::string& word) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;
    std::size_t d = distance(word, sub->get_name());
    if (sub->get_name().starts_with(word)) d = std::min<std::size_t>(d, 1);
    if (!best || d < best_distance) {
      best = sub->get_name();
      best_distance = d;
    }
  }
  const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
  if (best && best_distance <= allowed) return best;
  return std::nullopt;
}

std::string unknown_command_error(const CLI::App& parent, const std::string& word) {
  std::string out = fmt::format("error: unknown command '{}'\n", word);
  if (auto near = nearest_command(parent, word)) out += fmt::format("\n  did you mean '{}'?\n", *near);
  return out + fmt::format("\nUsage: {} [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n",
                           command_path(parent));
}

// Whether `word` is an option of `command` (or of a command above it, which
// it falls through to) that takes a value in the next word.
bool takes_next_word(const CLI::App& command, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  if (!word.starts_with("--") && word.size() > 2) return false;  // -Cdir
  for (const CLI::App* at = &command; at != nullptr; at = at->get_parent()) {
    const CLI::Option* option = at->get_option_no_throw(word);
    if (option != nullptr) return option->get_type_size_max() > 0;
  }
  return false;
}

// The first word of `args` that stands where a subcommand must and names
// none, with the command it was looked for under.
std::optional<std::pair<CLI::App*, std::string>> stray_command(CLI::App& top, const std::vector<std::string>& args) {
  CLI::App* at = &top;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    if (word.starts_with("-") && word.size() > 1) {
      if (takes_next_word(*at, word)) ++i;
      continue;
    }
    if (at->get_subcommands([](const CLI::App*) { return true; }).empty()) return std::nullopt;
    if (CLI::App* next = visible_subcommand(*at, word)) {
      at = next;
      continue;
    }
    if (word == "help" || word.starts_with("__")) return std::nullopt;
    return std::pair{at, word};
  }
  return std::nullopt;
}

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
  out.required = option.get_required();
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

std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + digits, number);
  if (ec != std::errc() || end != text.data() + digits || number == 0) return std::nullopt;
  const std::string_view unit = text.substr(digits);
  std::uint64_t scale = 0;
  if (unit == "ms") scale = 1;
  if (unit.empty() || unit == "s") scale = 1000;
  if (unit == "m") scale = 60'000;
  if (unit == "h") scale = 3'600'000;
  // At most a year: anything longer is no timeout anyone means.
  if (scale == 0 || number > 31'536'000'000ULL / scale) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(number * scale));
}

CommandOutline outline() {
  Grammar g;
  return command_outline(g.app);
}

std::variant<Cli, ParseExit> parse(const std::vector<std::string>& argv) {
  Grammar g;
  if (argv.size() <= 1) return ParseExit{2, "", g.app.help()};

  std::vector<std::string> reversed(argv.rbegin(), argv.rend() - 1);
  Cli cli;
  try {
    g.app.parse(reversed);
    if (!g.s_help->parsed()) cli.command = g.choice();
  } catch (const CLI::CallForHelp& e) {
    std::ostringstream out, err;
    g.app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::CallForAllHelp& e) {
    std::ostringstream out, err;
    g.app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::CallForVersion&) {
    // The same as the version command.
    cli.command = Version{};
  } catch (const CLI::ParseError& e) {
    if (auto stray = stray_command(g.app, argv)) {
      return ParseExit{2, "", unknown_command_error(*stray->first, stray->second)};
    }
    return ParseExit{2, "", usage_error(e)};
  }

  if (g.s_help->parsed()) {
    Grammar::Topic topic = g.help_topic();
    if (topic.unknown) return ParseExit{2, "", unknown_command_error(*topic.command, *topic.unknown)};
    g.app.clear();
    return ParseExit{0, help_of(*topic.command), ""};
  }

  cli.verbose = g.globals.verbose;
  if (!g.globals.path.empty()) cli.path = g.globals.path;
  cli.force = g.globals.force;
  cli.jobs = g.globals.jobs;
  cli.color = g.globals.color == "always" ? ColorWhen::Always
              : g.globals.color == "never" ? ColorWhen::Never
                                           : ColorWhen::Auto;
  return cli;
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
