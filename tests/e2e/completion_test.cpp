// completion: the scripts are written from the grammar, and the bash one is
// driven through bash's own completion machinery against a real tree.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "cli.hpp"
#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

// Every subcommand name, alias and option name of the grammar.
void collect(const cli::CommandOutline& command, std::set<std::string>& commands,
             std::set<std::string>& options) {
  // Sets merge names that several commands share, so each is looked up once later. The name of the
  // command passed in first is left out, because just the subcommand names are inserted.
  for (const auto& option : command.options) options.insert(option.names.begin(), option.names.end());
  for (const auto& sub : command.subcommands) {
    commands.insert(sub.name);
    commands.insert(sub.aliases.begin(), sub.aliases.end());
    // The same two sets go down the recursion, so nested commands such as "ci list" add to the one
    // result.
    collect(sub, commands, options);
  }
}

// How `name` shows in a script for `shell`: fish writes "-l remote" and "-s r".
std::string spelled(const std::string& shell, const std::string& name) {
  if (shell != "fish") return name;
  // The "--" test has to come first, since a long name also starts with a single dash: the other
  // branch would turn "--remote" into "-s -remote".
  return name.starts_with("--") ? "-l " + name.substr(2) : "-s " + name.substr(1);
}

// The expected names come from cli::outline() at run time, so a command or option added to the
// grammar is checked here without touching the test.
TEST(Completion, EveryScriptNamesEveryCommandAndOption) {
  Sandbox sandbox;
  std::set<std::string> commands, options;
  collect(cli::outline(), commands, options);
  // Loops over empty sets would pass without checking a thing. These two show that the walk
  // reached an alias and a long option.
  ASSERT_TRUE(commands.contains("co"));
  ASSERT_TRUE(options.contains("--no-pull"));
  for (const char* shell : cli::kShells) {
    RunResult run = sandbox.velkran(sandbox.dir(), {"completion", shell});
    ASSERT_EQ(run.status, 0) << shell << run.err;
    for (const auto& command : commands) EXPECT_HAS(run.out, command) << shell;
    for (const auto& option : options) EXPECT_HAS(run.out, spelled(shell, option)) << shell;
    // The needle ends in a double quote, so a script may call the helper as a bare word but not
    // list it as a quoted candidate.
    EXPECT_LACKS(run.out, "__complete-paths\"") << shell;  // hidden: called, never offered
  }
  // A shell name that is not accepted ends with status 2, not with an empty script and success.
  RunResult unknown = sandbox.velkran(sandbox.dir(), {"completion", "tcsh"});
  EXPECT_EQ(unknown.status, 2);
}

TEST(ManPage, NamesEveryCommandAndOptionAndFormatsCleanly) {
  Sandbox sandbox;
  const fs::path page = fs::path(VELKRAN_BUILD_DIR) / "docs" / "velkran.1";
  // The page in the build directory must equal what the binary prints now, so a stale page fails
  // before it is rendered.
  ASSERT_EQ(read_file(page), sandbox.velkran(sandbox.dir(), {"__man-page"}).out);

  // "-l" makes man read this very file instead of searching for an installed page. The width of
  // 200 keeps long lines whole for the lookups below, and cat as pager keeps man from waiting at a
  // terminal.
  RunResult rendered = sandbox.run(sandbox.dir(), "man", {"--warnings", "-l", page.string()},
                                   {{"MANWIDTH", "200"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
  EXPECT_EQ(rendered.status, 0);
  EXPECT_EQ(rendered.err, "");  // groff's warnings
  std::set<std::string> commands, options;
  collect(cli::outline(), commands, options);
  for (const auto& command : commands) EXPECT_HAS(rendered.out, command);
  for (const auto& option : options) EXPECT_HAS(rendered.out, option);
  // Headings, configuration keys and variables are not part of what collect() gathers, so they are
  // listed by hand.
  for (const char* section : {"SYNOPSIS", "OPTIONS", "COMMANDS", "CONFIGURATION", "gitlab.token", "ENVIRONMENT",
                              "GITLAB_TOKEN", "EXIT STATUS", "FILES", ".velkran.toml", "Alias: co"}) {
    EXPECT_HAS(rendered.out, section);
  }
  // The newline in the needle pins the end of the synopsis: a required argument stands bare, an
  // optional one in brackets, a repeatable one with dots.
  EXPECT_HAS(rendered.out, "velkran checkout [OPTIONS] NAME\n");
  EXPECT_HAS(rendered.out, "velkran add [OPTIONS] [PATHS...]\n");
  EXPECT_LACKS(rendered.out, "__complete-paths");

  // lexgrog reads the NAME section as the whatis index does, so a page that renders well can still
  // fail here.
  RunResult index = sandbox.run(sandbox.dir(), "lexgrog", {page.string()});
  EXPECT_EQ(index.status, 0) << index.out << index.err;
  EXPECT_HAS(index.out, "velkran - Cross-platform CLI tool");
}

// The candidates bash offers for `words` (the last one being completed).
std::vector<std::string> complete(const Sandbox& sandbox, const fs::path& script, const fs::path& cwd,
                                  std::vector<std::string> words) {
  // Bash keeps the command itself in word 0. With it inserted, the index of the last word is
  // size() - 1: {"ci", "j"} becomes three words and COMP_CWORD is 2.
  words.insert(words.begin(), velkran_binary());
  std::string array;
  for (const auto& word : words) {
    std::string quoted = "'";
    // Inside single quotes bash expands nothing, and a quote in the word is closed, escaped and
    // reopened: a'b becomes 'a'\''b'. An empty word becomes '' and still counts as an array
    // element.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    array += quoted + "' ";
  }
  // The two variables are what bash sets on Tab, and _velkran leaves its answer in COMPREPLY. For
  // an empty array printf still writes one blank line, which the loop below drops.
  const std::string program = "source '" + script.string() + "'\nCOMP_WORDS=(" + array +
                              ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                              "\n_velkran\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // Startup files are skipped so that the user's own bash settings cannot change the result.
  RunResult run = sandbox.run(cwd, "bash", {"--norc", "--noprofile", "-c", program});
  EXPECT_EQ(run.status, 0) << run.err;
  // On a real Tab, text on stderr would land in the middle of the user's prompt.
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
  // The words are what has been typed up to the cursor, and an empty last word means Tab after a
  // space. The "-C" row runs in the sandbox directory, where the last row finds no paths, so its
  // "libs/lib" must come from the tree at root.
  const Case cases[] = {
      {"commands with aliases", project.work, {"c"},
       {"c", "check", "checkout", "ci", "co", "commit", "completion", "config"}},
      {"alias reaches its command's options", project.work, {"co", "--"},
       {"--color", "--force", "--help", "--jobs", "--no-pull", "--path", "--remote", "--verbose"}},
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

  // The cases above call _velkran directly and would pass even if the script never registered it.
  // "-o filenames" has readline treat candidates as file names, which includes quoting special
  // characters on insertion.
  RunResult registered =
      sandbox.run(project.work, "bash", {"--norc", "-c", "source '" + script.string() + "'; complete -p velkran"});
  EXPECT_EQ(registered.out, "complete -o filenames -F _velkran velkran\n");
}

// A repository made with plain git whose gitlinks carry shell code, glob
// characters and terminal control bytes in their paths.
const std::vector<std::string> kHostilePaths = {
    "vendor/$(touch${IFS}pwned-dollar)", "vendor/`touch pwned-tick`", "vendor/(touch pwned-fish)",
    "vendor/[ab]",  "vendor/a b;touch pwned-semicolon", "vendor/esc\x1b]0;title\x07",
    "vendor/tab\tx"};
// What may be offered of them: everything but the control characters, literally.
const std::vector<std::string> kOffered = {
    "vendor/$(touch${IFS}pwned-dollar)", "vendor/(touch pwned-fish)", "vendor/[ab]",
    "vendor/`touch pwned-tick`", "vendor/a b;touch pwned-semicolon"};

fs::path make_hostile_tree(Sandbox& sandbox) {
  fs::path work = sandbox.dir() / "hostile";
  sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
  write_file(work / "README", "readme\n");
  sandbox.git(work, {"add", "README"});
  for (std::size_t i = 0; i < kHostilePaths.size(); ++i) {
    // Plain names s0, s1 and so on leave the path as the one odd part of each entry.
    const std::string name = "s" + std::to_string(i);
    // Git writes the entry itself, so quotes, backslashes and control bytes are escaped the way it
    // reads them back.
    sandbox.git(work, {"config", "--file", ".gitmodules", "submodule." + name + ".path", kHostilePaths[i]});
    sandbox.git(work, {"config", "--file", ".gitmodules", "submodule." + name + ".url",
                       "https://example.com/" + name + ".git"});
    // Mode 160000 marks a gitlink. Git accepts one whose commit the repository does not hold, so
    // the path enters the index without a clone or a directory on disk.
    sandbox.git(work, {"update-index", "--add", "--cacheinfo",
                       "160000,2222222222222222222222222222222222222222," + kHostilePaths[i]});
  }
  sandbox.git(work, {"add", ".gitmodules"});
  sandbox.git(work, {"commit", "-q", "-m", "hostile paths"});
  return work;
}

// The lines of `text`, sorted, empty ones dropped.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(line);
  }
  // Sorting goes by bytes, and kOffered is written in that order: after "vendor/" come $ (0x24), (
  // (0x28), [ (0x5b), ` (0x60) and a (0x61).
  std::ranges::sort(out);
  return out;
}

// No file that a hostile path would have created exists.
void expect_nothing_ran(const fs::path& dir, const std::string& shell) {
  // The touch commands in the paths use relative names, so a shell running in `dir` would leave
  // the file directly there and no recursion is needed.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << shell << ": " << entry.path();
  }
}

TEST(Completion, PathsFromTheTreeAreOfferedLiterallyAndNeverRun) {
  Sandbox sandbox;
  const fs::path work = make_hostile_tree(sandbox);

  // The hidden command is checked before the shells: of seven paths, the two with control bytes
  // are held back and five are printed.
  RunResult listed = sandbox.velkran(work, {"__complete-paths"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(sorted_lines(listed.out), kOffered);

  // bash: the function bash calls on Tab, as `complete -p` registers it.
  const fs::path bash_script = sandbox.dir() / "velkran.bash";
  write_file(bash_script, sandbox.velkran(sandbox.dir(), {"completion", "bash"}).out);
  for (const Words& words : {Words{"status", "vendor/"}, Words{"up", ""}, Words{"add", "vendor/"}}) {
    std::vector<std::string> offered = complete(sandbox, bash_script, work, words);
    for (const auto& path : kOffered) {
      // Only presence is checked, so other candidates may stand beside the paths. The next loop
      // then holds every candidate to having no control characters.
      EXPECT_NE(std::ranges::find(offered, path), offered.end()) << words.front() << ": " << path;
    }
    for (const auto& path : offered) EXPECT_FALSE(text::has_control_char(path)) << path;
  }
  expect_nothing_ran(work, "bash");

  // zsh: its completion system's compadd stands in, printing what it is given.
  const fs::path zsh_script = sandbox.dir() / "_velkran";
  write_file(zsh_script, sandbox.velkran(sandbox.dir(), {"completion", "zsh"}).out);
  // The compadd function drops its arguments up to "--" and prints the rest raw, one per line. Zsh
  // arrays start at 1, so CURRENT=3 points at "vendor/".
  const std::string zsh_program =
      "compdef() { :; }\n_files() { :; }\n"
      "compadd() { while [[ $1 != -- ]]; do shift; done; shift; print -rl -- \"$@\"; }\n"
      "source '" + zsh_script.string() + "'\n"
      "words=('" + velkran_binary() + "' status vendor/)\nCURRENT=3\n_velkran\n";
  RunResult zsh = sandbox.run(work, "zsh", {"-f", "-c", zsh_program});
  EXPECT_EQ(zsh.status, 0) << zsh.err;
  EXPECT_EQ(zsh.err, "");
  EXPECT_EQ(sorted_lines(zsh.out), kOffered);
  expect_nothing_ran(work, "zsh");

  // fish: its own completion engine, with velkran found on the search path.
  const fs::path bin = sandbox.dir() / "bin";
  fs::create_directories(bin);
  // The link gives the binary the plain name "velkran" that the completed command line uses.
  fs::create_symlink(velkran_binary(), bin / "velkran");
  const fs::path fish_script = sandbox.dir() / "velkran.fish";
  write_file(fish_script, sandbox.velkran(sandbox.dir(), {"completion", "fish"}).out);
  // "complete -C" prints the candidates for the given command line. The new directory goes first
  // in PATH and the old entries stay behind it, so other tools are still found.
  RunResult fish = sandbox.run(
      work, "fish",
      {"--no-config", "-c", "source '" + fish_script.string() + "'; complete -C 'velkran status vendor/'"},
      {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
  EXPECT_EQ(fish.status, 0) << fish.err;
  EXPECT_EQ(sorted_lines(fish.out), kOffered);
  expect_nothing_ran(work, "fish");

  // Both also offer what the grammar holds: a command's own and the global options.
  RunResult fish_options = sandbox.run(
      work, "fish", {"--no-config", "-c", "source '" + fish_script.string() + "'; complete -C 'velkran ci list --j'"},
      {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
  // Fish separates a candidate from its description with a tab, so the match covers the whole end
  // of the name.
  EXPECT_HAS(fish_options.out, "--json\t");
  EXPECT_HAS(fish_options.out, "--jobs\t");
  // This compadd drops just its first argument and may print more than candidates, so the output
  // is searched and not compared. CURRENT=4 is the "--j" word.
  RunResult zsh_options = sandbox.run(
      work, "zsh",
      {"-f", "-c", "compdef() { :; }\ncompadd() { shift; print -rl -- \"$@\"; }\nsource '" + zsh_script.string() +
                       "'\nwords=(velkran ci list --j)\nCURRENT=4\n_velkran\n"});
  EXPECT_HAS(zsh_options.out, "--json\n");
  EXPECT_HAS(zsh_options.out, "--jobs\n");
}

}  // namespace
}  // namespace velkran::e2e
