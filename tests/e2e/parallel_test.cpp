// Walks with several workers print exactly what the one-worker run prints:
// the same bytes on both streams, the same exit status, the same end state.

#include <functional>

#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

// Puts the submodule at `dir` on its remote's main branch.
void on_main(const Sandbox& sandbox, const fs::path& dir) {
  sandbox.git(dir, {"checkout", "--quiet", "-B", "main", "origin/main"});
}

struct Scenario {
  const char* name;
  std::function<void(Sandbox&, Project&)> setup;
  std::vector<std::vector<std::string>> commands;  // each run with -j 1 and -j 4
  const char* shows;  // a piece of the first command's output that proves the scenario took effect
  int status;         // the first command's exit status
};

// HEAD of every repository of the tree, as one text.
std::string heads(const Sandbox& sandbox, const fs::path& work) {
  std::string all;
  for (const char* dir : {".", "app", "app/lib", "libs/lib"}) {
    all += std::string(dir) + " " + branch_of(sandbox, work / dir) + " " + head(sandbox, work / dir) + "\n";
  }
  return all;
}

TEST(Parallel, SeveralWorkersPrintWhatOneWorkerPrints) {
  const Scenario scenarios[] = {
      {"clean", [](Sandbox&, Project&) {}, {{"-v", "check", "--fetch"}, {"check"}, {"checkout", "main"}, {"-v", "status"}},
       "  [3/3] fetched libs/lib\n", 0},
      {"remote ahead",
       [](Sandbox& sandbox, Project& project) {
         on_main(sandbox, project.work / "libs/lib");
         on_main(sandbox, project.work / "app");
         sandbox.commit_to_remote(project.remotes["lib"], {{"lib.txt", "lib 2\n"}}, "lib ahead");
         sandbox.commit_to_remote(project.remotes["app"], {{"app.txt", "app 2\n"}}, "app ahead");
         sandbox.commit_to_remote(project.remotes["lib"], {{"f.txt", "f\n"}}, "feature", "feature");
       },
       {{"up"}, {"-v", "checkout", "feature"}, {"checkout", "-f", "main"}}, "  ↓ libs/lib [main]\n", 0},
      {"fetch failing",
       [](Sandbox& sandbox, Project& project) {
         // libs/lib's remote is gone (until up syncs the URL back), app/lib
         // is on a branch its remote lacks.
         on_main(sandbox, project.work / "app");
         on_main(sandbox, project.work / "libs/lib");
         sandbox.git(project.work / "libs/lib", {"remote", "set-url", "origin", (sandbox.dir() / "gone.git").string()});
         sandbox.git(project.work / "app/lib", {"checkout", "--quiet", "-b", "topic"});
         sandbox.commit_to_remote(project.remotes["app"], {{"app.txt", "app 2\n"}}, "app ahead");
       },
       {{"-v", "up"}, {"check", "--fetch"}, {"-v", "checkout", "-f", "feature"}},
       "app/lib [topic] — branch not on remote, skipping", 0},
      {"nested",
       [](Sandbox& sandbox, Project& project) {
         // app and its lib on branches with news; the canonical lib stays detached
         // behind a pointer the root moves.
         on_main(sandbox, project.work / "app");
         on_main(sandbox, project.work / "app/lib");
         sandbox.commit_to_remote(project.remotes["lib"], {{"lib.txt", "lib 2\n"}}, "lib ahead");
         sandbox.git(project.work / "libs/lib", {"checkout", "--quiet", "--detach", "HEAD"});
         sandbox.git(project.work / "libs/lib", {"fetch", "--quiet"});
         sandbox.git(project.work / "libs/lib", {"checkout", "--quiet", "--detach", "origin/main"});
         sandbox.git(project.work, {"add", "libs/lib"});
         sandbox.git(project.work, {"commit", "--quiet", "-m", "move lib"});
         sandbox.git(project.work / "libs/lib", {"checkout", "--quiet", "--detach", "HEAD~1"});
       },
       {{"up"}, {"checkout", "main"}}, "Up to date: 2 pulled, 1 synced to parent", 0},
      {"walk ends at a failure",
       [](Sandbox& sandbox, Project& project) {
         // app records a commit of lib that exists nowhere, at a URL that
         // does not exist: moving app/lib to it fails and ends up's walk
         // before libs/lib.
         on_main(sandbox, project.work / "app");
         on_main(sandbox, project.work / "libs/lib");
         sandbox.commit_to_remote(project.remotes["lib"], {{"lib.txt", "lib 2\n"}}, "lib ahead");
         sandbox.git(project.work / "app", {"config", "--file", ".gitmodules", "submodule.lib.url",
                                            (sandbox.dir() / "gone.git").string()});
         sandbox.git(project.work / "app", {"add", ".gitmodules"});
         sandbox.git(project.work / "app", {"update-index", "--cacheinfo",
                                            "160000,0123456789abcdef0123456789abcdef01234567,lib"});
         sandbox.git(project.work / "app", {"commit", "--quiet", "-m", "bad pointer"});
       },
       {{"up"}}, "  ↓ app/lib → 0123456789 (parent pointer)\n", 1},
  };
  for (const Scenario& scenario : scenarios) {
    Sandbox sandbox;
    Project project = make_project(sandbox);
    scenario.setup(sandbox, project);
    const fs::path pristine = sandbox.dir() / "pristine";
    ASSERT_EQ(sandbox.run(sandbox.dir(), "cp", {"-a", project.work.string(), pristine.string()}).status, 0);

    for (const auto& command : scenario.commands) {
      std::string name = std::string(scenario.name) + ":";
      for (const auto& arg : command) name += " " + arg;
      RunResult runs[2];
      std::string ends[2];
      const char* jobs[2] = {"1", "4"};
      for (int i = 0; i < 2; ++i) {
        fs::remove_all(project.work);
        ASSERT_EQ(sandbox.run(sandbox.dir(), "cp", {"-a", pristine.string(), project.work.string()}).status, 0);
        std::vector<std::string> args = {"-j", jobs[i]};
        args.insert(args.end(), command.begin(), command.end());
        runs[i] = sandbox.velkran(project.work, args);
        ends[i] = heads(sandbox, project.work);
      }
      EXPECT_EQ(runs[0].status, runs[1].status) << name;
      EXPECT_EQ(runs[0].out, runs[1].out) << name;
      EXPECT_EQ(runs[0].err, runs[1].err) << name;
      EXPECT_EQ(ends[0], ends[1]) << name;
      if (command == scenario.commands.front()) {
        EXPECT_HAS(runs[0].out, scenario.shows) << name;
        EXPECT_EQ(runs[0].status, scenario.status) << name << runs[0].err;
      }
    }
  }
}

}  // namespace
}  // namespace velkran::e2e
