#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

// What version prints: the platform is the one the binary under test was built for.
std::string version_text() {
  return std::string("velkran v0.1.0\nPlatform: ") + (under_wine() ? "windows" : "linux") + "/x86_64\n";
}

TEST(Entry, VersionPrintsTwoLines) {
  Sandbox sandbox;
  RunResult result = sandbox.velkran(sandbox.dir(), {"version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, version_text());
}

TEST(Entry, VersionOptionIsTheVersionCommand) {
  Sandbox sandbox;
  for (const auto& args : {std::vector<std::string>{"--version"}, {"-V"}, {"-v", "--version"}}) {
    RunResult result = sandbox.velkran(sandbox.dir(), args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, version_text()) << args.front();
  }
}

TEST(Entry, HelpCommandPrintsWhatHelpOptionPrints) {
  Sandbox sandbox;
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"help"}, {"--help"}},
      {{"help", "status"}, {"status", "--help"}},
      {{"help", "co"}, {"checkout", "--help"}},
      {{"help", "ci", "list"}, {"ci", "list", "--help"}},
  };
  for (const auto& [help, option] : cases) {
    RunResult by_command = sandbox.velkran(sandbox.dir(), help);
    RunResult by_option = sandbox.velkran(sandbox.dir(), option);
    EXPECT_EQ(by_command.status, 0);
    EXPECT_FALSE(by_command.out.empty());
    EXPECT_EQ(by_command.out, by_option.out) << ::testing::PrintToString(help);
  }
}

TEST(Entry, UnknownCommandSuggestsTheNearest) {
  Sandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    std::string says;
    std::string suggestion;  // empty: none
  };
  const Case cases[] = {
      {{"stauts"}, "unknown command 'stauts'", "did you mean 'status'?"},
      {{"-C", "somewhere", "chekc", "--fetch"}, "unknown command 'chekc'", "did you mean 'check'?"},
      {{"ci", "lsit"}, "unknown command 'lsit'", "did you mean 'list'?"},
      {{"help", "comit"}, "unknown command 'comit'", "did you mean 'commit'?"},
      {{"frobnicate"}, "unknown command 'frobnicate'", ""},
  };
  for (const Case& c : cases) {
    RunResult result = sandbox.velkran(sandbox.dir(), c.args);
    EXPECT_EQ(result.status, 2) << c.says;
    EXPECT_EQ(result.out, "");
    EXPECT_HAS(result.err, c.says);
    if (c.suggestion.empty()) {
      EXPECT_LACKS(result.err, "did you mean");
    } else {
      EXPECT_HAS(result.err, c.suggestion);
    }
  }
}

TEST(Entry, ColourFollowsTheOptionThenTheEnvironment) {
  Sandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    bool coloured;
  };
  const Case cases[] = {
      {{"version"}, {{"CLICOLOR_FORCE", "1"}}, true},
      {{"version"}, {{"CLICOLOR_FORCE", "0"}}, false},
      {{"version"}, {{"NO_COLOR", ""}}, false},  // not a terminal
      {{"--color=always", "version"}, {{"NO_COLOR", "1"}, {"TERM", "dumb"}}, true},
      {{"--color", "never", "version"}, {{"CLICOLOR_FORCE", "1"}}, false},
      {{"--color=auto", "version"}, {{"CLICOLOR_FORCE", "1"}}, true},
      {{"version", "--color=always"}, {}, true},  // accepted after the subcommand too
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& arg : c.args) label += arg + " ";
    RunResult result = sandbox.velkran(sandbox.dir(), c.args, c.env);
    EXPECT_EQ(result.status, 0) << label << result.err;
    EXPECT_HAS(result.out, "velkran");
    EXPECT_EQ(result.out.find("\x1b[") != std::string::npos, c.coloured) << label;
  }
  RunResult wrong = sandbox.velkran(sandbox.dir(), {"--color=sometimes", "version"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_HAS(wrong.err, "--color");
}

TEST(Entry, ExitStatuses) {
  Sandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 2},                          // no subcommand: help, status 2
      {{"frobnicate"}, 2},              // unknown subcommand
      {{"commit"}, 2},                  // missing required -m
      {{"ci", "jobs", "12x"}, 2},       // bad number
      {{"--help"}, 0},
      {{"help"}, 0},
      {{"help", "status"}, 0},
  };
  for (const auto& c : cases) {
    RunResult result = sandbox.velkran(sandbox.dir(), c.args);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << result.err;
    if (c.status == 2) EXPECT_FALSE(result.err.empty());
    if (c.status == 0) EXPECT_FALSE(result.out.empty());
  }
}

TEST(Entry, HelpListsSubcommandsWithAliases) {
  Sandbox sandbox;
  RunResult result = sandbox.velkran(sandbox.dir(), {"--help"});
  for (const char* piece : {"checkout, co", "status, s", "sync", "version"}) {
    EXPECT_NE(result.out.find(piece), std::string::npos) << piece;
  }
}

TEST(Entry, TreeCommandsNeedTheTopOfAWorkingCopy) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::create_directories(project.work / "docs" / "api");
  fs::path outside = sandbox.dir() / "outside";
  fs::create_directories(outside);
  // No git on the search path: the check must come before any git call.
  fs::path no_git = sandbox.dir() / "no-git";
  fs::create_directories(no_git);
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"check"}, {"sync"}, {"up"}, {"init"}, {"add", "x"}, {"commit", "-a", "-m", "m"},
      {"push"}, {"branch", "feature"}, {"checkout", "main"}, {"merge", "main"}, {"ci", "list"}};
  const std::string top = project.work.string();
  struct Case {
    std::string name;
    fs::path cwd;
    std::optional<std::string> path;  // the -C value
    std::string shown;                // the root as the message shows it
    std::string top;                  // the working copy above it, if any
  };
  const Case cases[] = {
      {"subdirectory by -C", project.work, "docs/api", "docs/api", top},
      {"missing directory inside a repository", project.work, "nope", "nope", top},
      {"directory outside any repository", outside, std::nullopt, outside.string(), ""},
      {"missing directory outside", sandbox.dir(), "missing/dir", "missing/dir", ""},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      SCOPED_TRACE(c.name + ": " + command[0]);
      std::vector<std::string> args = command;
      if (c.path) args.insert(args.begin(), {"-C", *c.path});
      RunResult result = sandbox.velkran(c.cwd, args, {{"PATH", no_git.string()}, {"GITLAB_TOKEN", "t"}});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      std::string expected = "Error: '" + c.shown + "' is not the top of a git working copy\n";
      if (!c.top.empty()) {
        expected += "\nCaused by:\n    the working copy's top is '" + c.top + "': run velkran there or pass -C\n";
      }
      EXPECT_EQ(result.err, expected);
    }
  }
  EXPECT_FALSE(fs::exists(project.work / "docs" / "api" / ".git"));
  EXPECT_EQ(sandbox.git(project.work, {"branch", "--list", "feature"}), "");

  // A submodule's .git is a file: its directory is a top of its own.
  RunResult submodule = sandbox.velkran(project.work, {"-C", "app", "status"});
  EXPECT_EQ(submodule.status, 0) << submodule.err;
  EXPECT_NE(submodule.out.find("root"), std::string::npos) << submodule.out;
  // A .git file found above names that directory as the top.
  RunResult below = sandbox.velkran(project.work, {"-C", "app/src", "status"});
  EXPECT_EQ(below.err, "Error: 'app/src' is not the top of a git working copy\n\nCaused by:\n"
                       "    the working copy's top is '" + (project.work / "app").string() +
                       "': run velkran there or pass -C\n");
}

}  // namespace
}  // namespace velkran::e2e
