#pragma once
// The parsed command line: global options and one record per subcommand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velkran::cli {

struct Init {
  std::optional<std::string> url;
  std::optional<std::string> directory;
  bool recursive = false;
  bool dedupe = false;
};

struct Up {
  std::optional<std::string> submodule;
  std::string remote = "origin";
  std::optional<std::string> branch;
  bool reset = false;
};

struct Branch {
  std::string name;
};

struct Checkout {
  std::string name;
  std::string remote = "origin";
  bool no_pull = false;
  bool force = false;  // the command's own -f / --force
};

struct Merge {
  std::optional<std::string> name;
  std::string remote = "origin";
  bool no_fetch = false;
  bool abort = false;
};

struct Add {
  std::vector<std::string> paths;
};

struct Commit {
  std::string message;
  std::optional<std::string> branch;
  bool all = false;
  std::vector<std::string> paths;
};

struct Push {
  std::optional<std::string> message;
  std::optional<std::string> branch;
  std::string remote = "origin";
  bool all = false;
  bool yes = false;
};

struct Status {
  std::optional<std::string> submodule;
  bool json = false;
};

struct Sync {
  bool dry_run = false;
  bool json = false;  // only with dry_run
};

struct Check {
  bool fetch = false;
  bool fix = false;
  bool json = false;  // never with fix
};

struct Foreach {
  std::vector<std::string> command;  // the program and its arguments, never empty
  bool bottom_up = false;
  std::string copies = "all";        // "all" or "one"
  bool fail_fast = false;            // else keep going (the default)
  bool json = false;
};

struct NodeShell {
  std::string command;
  std::optional<std::string> inventory;  // UTF-8, as given
  std::optional<std::string> group;
  std::vector<std::string> hosts;
  std::optional<std::string> user;
  std::optional<std::string> identity;   // UTF-8, handed to ssh as given
  std::optional<std::chrono::milliseconds> timeout;  // per host
};
using Node = std::variant<NodeShell>;

struct ConfigSet {
  std::string key;
  std::string value;
  bool global = false;
};
struct ConfigGet {
  std::string key;
};
struct ConfigList {};
struct ConfigUnset {
  std::string key;
  bool global = false;
};
using Config = std::variant<ConfigSet, ConfigGet, ConfigList, ConfigUnset>;

// An option whose value may be omitted: absent, present without a value
// (an empty inner optional), or present with a value.
using OptionalValue = std::optional<std::optional<std::string>>;

struct CiList {
  std::optional<std::string> submodule;
  bool all = false;
  OptionalValue branch;
  bool recursive = false;
  std::uint64_t limit = 20;
  bool json = false;
  bool wait = false;  // first wait for the pipelines of the HEAD commits to end
  std::optional<std::uint64_t> timeout_seconds;
};
struct CiJobs {
  std::optional<std::string> sub;
  std::optional<std::uint64_t> pipeline_id;
  bool json = false;
};
struct CiLog {
  std::vector<std::string> args;
  bool follow = false;
};
struct CiRun {
  std::optional<std::string> sub;
  std::optional<std::string> branch;
  std::optional<std::uint64_t> job;
  std::vector<std::pair<std::string, std::string>> variables;       // KEY, VALUE
  std::vector<std::pair<std::string, std::string>> variable_files;  // KEY, PATH of the value
};
struct CiBump {
  std::optional<std::string> sub;
  std::optional<std::uint64_t> pipeline_id;
};
struct CiStop {
  std::optional<std::string> sub;
  std::optional<std::uint64_t> pipeline_id;
  std::optional<std::uint64_t> job;
};
struct CiWait {
  std::optional<std::string> sub;
  bool recursive = false;
  std::optional<std::uint64_t> timeout_seconds;
};
using Ci = std::variant<CiList, CiJobs, CiLog, CiRun, CiBump, CiStop, CiWait>;

// A CI/CD variable as `ci run --variable` takes it, "KEY=VALUE" (KEY of
// letters, digits and "_"); nullopt when malformed.
std::optional<std::pair<std::string, std::string>> parse_variable(std::string_view text);

// The shells a completion script can be written for.
inline constexpr const char* kShells[] = {"bash", "zsh", "fish", "powershell"};

struct Completion {
  std::string shell;
};

// Hidden: prints the submodule paths of the tree, for completion scripts.
struct CompletePaths {};

// Hidden: prints the manual page (roff), for the build to install.
struct ManPage {};

struct Version {};

using Commands = std::variant<Init, Up, Branch, Checkout, Merge, Add, Commit, Push, Status, Sync,
                              Check, Foreach, Node, Config, Ci, Completion, CompletePaths, ManPage, Version>;

// --color: when escape sequences are written.
enum class ColorWhen { Auto, Always, Never };

struct Cli {
  bool verbose = false;
  ColorWhen color = ColorWhen::Auto;
  std::optional<std::string> path;  // -C: the top as given, UTF-8
  bool force = false;
  unsigned jobs = 0;       // -j: parallel git processes; 0 = hardware threads
  Commands command;
};

// What parsing produced: a command line to run, or an exit with text already
// decided (help, version, or a usage error).
struct ParseExit {
  int status = 0;       // 0 for help and version, 2 for usage errors
  std::string out;      // text for standard output
  std::string err;      // text for standard error
};

// One option or positional argument of the grammar.
struct OptionOutline {
  std::vector<std::string> names;  // "-r", "--remote"; empty for a positional
  std::string value_name;          // "REMOTE"; empty for a flag
  std::string help;
  bool repeats = false;            // a positional that takes every further word
  bool required = false;           // the parser refuses a command line without it
};

// One command of the grammar with everything a completion script offers.
struct CommandOutline {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
  std::vector<OptionOutline> options;      // named options, help included
  std::vector<OptionOutline> positionals;  // in order
  std::vector<CommandOutline> subcommands;
};

// The grammar as a tree: the top level (its options are the global ones) and
// every visible subcommand below it.
CommandOutline outline();

// Reads a duration: a whole number followed by "ms", "s", "m" or "h" (no
// unit: seconds); none when the text is no such duration or it is zero.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

// Parses the process arguments (argv[0] included) into a Cli, or the exit the
// parser decided on.
std::variant<Cli, ParseExit> parse(const std::vector<std::string>& argv);

}  // namespace velkran::cli
