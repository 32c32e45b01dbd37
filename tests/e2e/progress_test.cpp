// Progress of network walks: one updating line on a terminal's standard
// error, nothing when standard error is not a terminal.

#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

// Runs velkran with `args` in `cwd` under a pseudo-terminal (util-linux
// `script`); returns what the terminal received, both streams together.
RunResult on_terminal(const Sandbox& sandbox, const fs::path& cwd, const std::vector<std::string>& args) {
  std::string command = "'" + velkran_binary() + "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  return sandbox.run(cwd, "script", {"-qec", command, "/dev/null"});
}

TEST(Progress, NetworkWalksCountOnATerminalOnly) {
  SKIP_UNDER_WINE("the launcher pipes the exe's output, so it never sees a terminal");
  Sandbox sandbox;
  Project project = make_project(sandbox);
  struct Walk {
    std::vector<std::string> args;
    const char* last;  // the final count
  };
  // app, app/lib and libs/lib are cloned; up clones extra before its walk.
  const Walk walks[] = {{{"checkout", "main"}, "\r[3/3] "},
                        {{"checkout", "-f", "main"}, "\r[3/3] "},
                        {{"check", "--fetch"}, "\r[3/3] "},
                        {{"up"}, "\r[4/4] "}};
  for (const Walk& walk : walks) {
    const std::string name = walk.args[0] + " " + walk.args.back();
    RunResult terminal = on_terminal(sandbox, project.work, walk.args);
    EXPECT_EQ(terminal.status, 0) << name << terminal.out;
    EXPECT_HAS(terminal.out, "\r[1/") << name;
    EXPECT_HAS(terminal.out, walk.last) << name;

    RunResult piped = sandbox.velkran(project.work, walk.args);
    EXPECT_EQ(piped.status, 0) << name << piped.err;
    EXPECT_LACKS(piped.err, "[1/") << name;
    EXPECT_LACKS(piped.out, "[1/") << name;
  }
}

// init counts the root's submodules (each with its subtree under
// --recursive) and leaves the same tree initialised either way.
TEST(Progress, InitCountsTheRootsSubmodules) {
  SKIP_UNDER_WINE("the launcher pipes the exe's output, so it never sees a terminal");
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const std::vector<std::string> init = {"init", "--recursive"};

  fs::path on_tty = sandbox.clone(project.remotes["root"], "on_tty", false);
  RunResult terminal = on_terminal(sandbox, on_tty, init);
  EXPECT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_HAS(terminal.out, "\r[1/3] app");
  EXPECT_HAS(terminal.out, "\r[3/3] extra");
  EXPECT_HAS(terminal.out, "Submodules initialized");
  // git keeps the terminal for its progress meter, and says nothing else.
  EXPECT_LACKS(terminal.out, "Cloning into");
  EXPECT_LACKS(terminal.out, "Submodule path");
  EXPECT_LACKS(terminal.out, "registered for path");

  fs::path piped_work = sandbox.clone(project.remotes["root"], "piped", false);
  RunResult piped = sandbox.velkran(piped_work, init);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_LACKS(piped.err, "[1/");
  EXPECT_LACKS(piped.out, "[1/");

  // Every submodule is cloned on the commit its parent records.
  const std::pair<const char*, const char*> recorded_in[] = {
      {"", "app"}, {"", "libs/lib"}, {"", "extra"}, {"app", "lib"}};
  for (const fs::path& work : {on_tty, piped_work}) {
    for (const auto& [parent, path] : recorded_in) {
      const fs::path parent_dir = work / parent;
      EXPECT_EQ(head(sandbox, parent_dir / path), sandbox.git(parent_dir, {"rev-parse", std::string("HEAD:") + path}))
          << work << " " << parent << "/" << path;
    }
  }
}

}  // namespace
}  // namespace velkran::e2e
