// foreach: a user's command in every repository of the tree, on -j workers,
// each repository's output one block in tree order.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.hpp"

namespace velkran::e2e {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Why a test whose command is an sh script does not run against velkran.exe.
constexpr const char* kShScript = "the command is an sh script; wine starts no host program for a Windows one";

class Foreach : public ::testing::Test {
 protected:
  void SetUp() override { project = make_project(sandbox); }

  RunResult foreach(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    std::vector<std::string> line = {"foreach"};
    line.insert(line.end(), args.begin(), args.end());
    return sandbox.velkran(project.work, line, env);
  }

  Sandbox sandbox;
  Project project;
};

// The root's blocks first, then the submodules in tree order, whatever order
// they finish in (the root takes longest, the deepest shortest); each block
// holds its own command's output and git's variables as git submodule
// foreach sets them.
TEST_F(Foreach, BlocksComeInTreeOrderWithTheRepositorysVariables) {
  SKIP_UNDER_WINE(kShScript);
  const std::string top = fs::canonical(project.work).string();
  const std::string script =
      "sleep 0.$((4 - VELKRAN_DEPTH)); "
      "echo \"$VELKRAN_PATH|$VELKRAN_DEPTH|$name|$sm_path|$displaypath|$toplevel|$VELKRAN_TOP|$(pwd -P)\"; "
      "echo \"warning from $VELKRAN_PATH\" >&2";
  const std::string expected = "Building submodule tree...\n"
                               "▸ .\n.|0||.|.|" + top + "|" + top + "|" + top + "\n"
                               "▸ app\napp|1|app|app|app|" + top + "|" + top + "|" + top + "/app\n"
                               "▸ app/lib\napp/lib|2|lib|lib|app/lib|" + top + "/app|" + top + "|" + top + "/app/lib\n"
                               "▸ libs/lib\nlibs/lib|1|libs/lib|libs/lib|libs/lib|" + top + "|" + top + "|" + top +
                               "/libs/lib\n"
                               "\n✔ 4 repositories\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    RunResult result = sandbox.velkran(project.work, {"-j", jobs, "foreach", "--", "sh", "-c", script});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "warning from .\nwarning from app\nwarning from app/lib\nwarning from libs/lib\n");
  }
}

// The command's own options stay its own: -v after `git` is git log's, not
// velkran's verbose mode.
TEST_F(Foreach, TheCommandsOptionsAreNotVelkrans) {
  RunResult result = foreach({"git", "log", "-v", "-n", "1", "--format=%s"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "Building submodule tree...\n"
                        "▸ .\nadd submodules\n"
                        "▸ app\nadd submodule lib\n"
                        "▸ app/lib\ninitial lib\n"
                        "▸ libs/lib\ninitial lib\n"
                        "\n✔ 4 repositories\n");
}

// --bottom-up: no repository starts before everything below it has ended,
// while unrelated ones run side by side; blocks come deepest first.
TEST_F(Foreach, BottomUpStartsAParentAfterEverythingBelowIt) {
  SKIP_UNDER_WINE(kShScript);
  fs::path stamps = sandbox.dir() / "stamps";
  fs::create_directories(stamps);
  const std::string script =
      "f=\"$STAMPS/$(echo \"$VELKRAN_PATH\" | tr / _)\"; date +%s%N > \"$f.start\"; sleep 1; "
      "date +%s%N > \"$f.end\"; echo done";
  RunResult result = sandbox.velkran(project.work, {"-j", "4", "foreach", "--bottom-up", "sh", "-c", script},
                                     {{"STAMPS", stamps.string()}});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "Building submodule tree...\n"
                        "▸ app/lib\ndone\n▸ app\ndone\n▸ libs/lib\ndone\n▸ .\ndone\n"
                        "\n✔ 4 repositories\n");
  auto stamp = [&](const std::string& name, const char* which) {
    return std::stoull(read_file(stamps / (name + "." + which)));
  };
  const std::map<std::string, std::vector<std::string>> below = {
      {".", {"app", "app_lib", "libs_lib"}}, {"app", {"app_lib"}}};
  for (const auto& [parent, children] : below) {
    for (const std::string& child : children) {
      EXPECT_GE(stamp(parent, "start"), stamp(child, "end")) << parent << " started before " << child << " ended";
    }
  }
  // libs/lib waits for nothing: it runs beside app/lib.
  EXPECT_LT(stamp("libs_lib", "start"), stamp("app_lib", "end"));
}

// --copies one runs in one copy of a duplicated repository: the canonical
// one, or the shallowest clone when the canonical copy is not cloned.
TEST_F(Foreach, CopiesOneRunsInOneCopyPerRepository) {
  SKIP_UNDER_WINE(kShScript);
  RunResult all = foreach({"--copies", "all", "git", "rev-parse", "--show-prefix"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(has(all.out, "▸ app/lib\n")) << all.out;

  RunResult one = foreach({"--copies", "one", "sh", "-c", "echo in \"$VELKRAN_PATH\""});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "Building submodule tree...\n"
                     "▸ .\nin .\n▸ app\nin app\n▸ libs/lib\nin libs/lib\n"
                     "\n✔ 3 repositories\n");

  sandbox.git(project.work, {"submodule", "deinit", "--quiet", "libs/lib"});
  RunResult clone_only = foreach({"--copies", "one", "sh", "-c", "echo in \"$VELKRAN_PATH\""});
  ASSERT_EQ(clone_only.status, 0) << clone_only.err;
  EXPECT_EQ(clone_only.out, "Building submodule tree...\n"
                            "▸ .\nin .\n▸ app\nin app\n▸ app/lib\nin app/lib\n"
                            "\n✔ 3 repositories\n");
}

// A failing command is named with how it ended, under its block and in the
// summary; the status is 1. --fail-fast starts nothing after a failure.
TEST_F(Foreach, FailuresAreSummarisedAndFailFastStops) {
  SKIP_UNDER_WINE(kShScript);
  const std::string script =
      "case \"$VELKRAN_PATH\" in app) echo broken; exit 3;; libs/lib) kill -KILL $$;; esac; echo fine";
  RunResult result = foreach({"sh", "-c", script});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(result.out, "Building submodule tree...\n"
                        "▸ .\nfine\n"
                        "▸ app\nbroken\n  ✘ exit 3\n"
                        "▸ app/lib\nfine\n"
                        "▸ libs/lib\n  ✘ signal 9\n"
                        "\n✔ 2 repositories, ✘ 2 failed: app (3), libs/lib (signal 9)\n");
  EXPECT_EQ(result.err, "");

  RunResult fast = sandbox.velkran(project.work, {"-j", "1", "foreach", "--fail-fast", "sh", "-c", script});
  EXPECT_EQ(fast.status, 1);
  EXPECT_EQ(fast.out, "Building submodule tree...\n"
                      "▸ .\nfine\n"
                      "▸ app\nbroken\n  ✘ exit 3\n"
                      "\n✔ 1 repository, ✘ 1 failed: app (3), · 2 not started\n");

  RunResult missing = foreach({"velkran-no-such-program", "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.out, "▸ app\n  ✘ not started: ")) << missing.out;
  EXPECT_TRUE(has(missing.out, "✔ 0 repositories, ✘ 4 failed: . (not started), app (not started), "
                               "app/lib (not started), libs/lib (not started)\n"))
      << missing.out;
}

// --json: one document on standard output with each repository's status,
// output and duration; the exit status as without it.
TEST_F(Foreach, JsonHoldsEveryRepositorysRun) {
  SKIP_UNDER_WINE(kShScript);
  RunResult result =
      foreach({"--json", "sh", "-c", "printf 'out %s\\n' \"$VELKRAN_PATH\"; echo err >&2; exit $VELKRAN_DEPTH"});
  EXPECT_EQ(result.status, 1) << result.err;
  ASSERT_TRUE(nlohmann::json::accept(result.out)) << result.out;
  nlohmann::json document = nlohmann::json::parse(result.out);
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["failed"], 3);
  EXPECT_EQ(document["command"][0], "sh");
  const std::vector<std::pair<std::string, int>> expected = {{".", 0}, {"app", 1}, {"app/lib", 2}, {"libs/lib", 1}};
  ASSERT_EQ(document["repositories"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json& repository = document["repositories"][i];
    EXPECT_EQ(repository["path"], expected[i].first);
    EXPECT_EQ(repository["exit_code"], expected[i].second);
    EXPECT_EQ(repository["stdout"], "out " + expected[i].first + "\n");
    EXPECT_EQ(repository["stderr"], "err\n");
    EXPECT_TRUE(repository["signal"].is_null());
    EXPECT_TRUE(repository["error"].is_null());
    EXPECT_EQ(repository["skipped"], false);
    EXPECT_TRUE(repository["duration"].is_number() && repository["duration"] >= 0);
  }
  EXPECT_TRUE(has(result.err, "Error: 3 of 4 repositories failed")) << result.err;
}

}  // namespace
}  // namespace velkran::e2e
