// completion: the scripts are written from the grammar, and the bash one is
// driven through bash's own completion machinery against a real tree.

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "cli.hpp"
#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

// Every subcommand name, alias and option name of the grammar.
void collect(const cli::CommandOutline& command, std::set<std::string>& commands,
             std::set<std::string>& options) {
  for (const auto& option : command.options) options.insert(option.names.begin(), option.names.end());
  for (const auto& sub : command.subcommands) {
    commands.insert(sub.name);
    commands.insert(sub.aliases.begin(), sub.aliases.end());
    collect(sub, commands, options);
  }
}

// How `name` shows in a script for `shell`: fish writes "-l remote" and "-s r".
std::string spelled(const std::string& shell, const std::string& name) {
  if (shell != "fish") return name;
  return name.starts_with("--") ? "-l " + name.substr(2) : "-s " + name.substr(1);
}

TEST(Completion, EveryScriptNamesEveryCommandAndOption) {
  Sandbox sandbox;
  std::set<std::string> commands, options;
  collect(cli::outline(), commands, options);
  ASSERT_TRUE(commands.contains("co"));
  ASSERT_TRUE(options.contains("--no-pull"));
  for (const char* shell : cli::kShells) {
    RunResult run = sandbox.velkran(sandbox.dir(), {"completion", shell});
    ASSERT_EQ(run.status, 0) << shell << run.err;
    for (const auto& command : commands) EXPECT_HAS(run.out, command) << shell;
    for (const auto& option : options) EXPECT_HAS(run.out, spelled(shell, option)) << shell;
    EXPECT_LACKS(run.out, "__complete-paths\"") << shell;  // hidden: called, never offered
  }
  RunResult unknown = sandbox.velkran(sandbox.dir(), {"completion", "tcsh"});
  EXPECT_EQ(unknown.status, 2);
}

// The candidates bash offers for `words` (the last one being completed).
std::vector<std::string> complete(const Sandbox& sandbox, const fs::path& script, const fs::path& cwd,
                                  std::vector<std::string> words) {
  words.insert(words.begin(), VELKRAN_BINARY);
  std::string array;
  for (const auto& word : words) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    array += quoted + "' ";
  }
  const std::string program = "source '" + script.string() + "'\nCOMP_WORDS=(" + array +
                              ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                              "\n_velkran\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  RunResult run = sandbox.run(cwd, "bash", {"--norc", "--noprofile", "-c", program});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(line);
  }
  std::ranges::sort(out);
  return out;
}

using Words = std::vector<std::string>;

TEST(Completion, BashOffersWhatTheGrammarAndTheTreeHold) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path script = sandbox.dir() / "velkran.bash";
  write_file(script, sandbox.velkran(sandbox.dir(), {"completion", "bash"}).out);
  const std::string root = project.work.string();

  struct Case {
    const char* name;
    fs::path cwd;
    Words words;
    Words expected;  // exactly these, sorted
  };
  const Case cases[] = {
      {"commands with aliases", project.work, {"c"},
       {"c", "check", "checkout", "ci", "co", "commit", "completion", "config"}},
      {"alias reaches its command's options", project.work, {"co", "--"},
       {"--force", "--help", "--jobs", "--no-pull", "--path", "--remote", "--verbose"}},
      {"a command's own -f wins over the global one", project.work, {"check", "-f"}, {"-f"}},
      {"nested subcommands", project.work, {"ci", "j"}, {"jobs"}},
      {"nested options", project.work, {"-v", "ci", "list", "--l"}, {"--limit"}},
      {"submodule paths of the tree", project.work, {"status", ""}, {"app", "app/lib", "extra", "libs/lib"}},
      {"paths by prefix", project.work, {"up", "app/"}, {"app/lib"}},
      {"an option taking a submodule", project.work, {"ci", "jobs", "-S", "li"}, {"libs/lib"}},
      {"the tree named by -C", sandbox.dir(), {"-C", root, "s", "l"}, {"libs/lib"}},
      {"a value with nothing to offer", project.work, {"up", "--remote", ""}, {}},
      {"after the option's value, paths again", project.work, {"up", "--remote", "origin", "e"}, {"extra"}},
      {"shells", project.work, {"completion", ""}, {"bash", "fish", "powershell", "zsh"}},
      {"no tree here: no paths, no noise", sandbox.dir(), {"status", ""}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(complete(sandbox, script, c.cwd, c.words), c.expected) << c.name;
  }

  RunResult registered =
      sandbox.run(project.work, "bash", {"--norc", "-c", "source '" + script.string() + "'; complete -p velkran"});
  EXPECT_EQ(registered.out, "complete -o filenames -F _velkran velkran\n");
}

}  // namespace
}  // namespace velkran::e2e
