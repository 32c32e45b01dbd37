#include <nlohmann/json.hpp>

#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string short_hash(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git(dir, {"rev-parse", "--short=10", "HEAD"});
}

// "date author subject" of the last commit, as the commit line shows it.
std::string commit_line(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git(dir, {"log", "-1", "--format=%ad %an", "--date=short"}) + " " +
         sandbox.git(dir, {"log", "-1", "--format=%s"});
}

// What git reports about a repository: HEAD, branch, index and work tree.
std::string snapshot(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git(dir, {"rev-parse", "HEAD"}) + "|" + sandbox.git_result(dir, {"symbolic-ref", "-q", "HEAD"}).out +
         "|" + sandbox.git(dir, {"ls-files", "--stage"}) + "|" + sandbox.git(dir, {"status", "--porcelain"});
}

TEST(Status, CleanTreeListsEachRepositoryUnderItsParent) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  RunResult result = sandbox.velkran(w, {"status"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string expected =
      "Building submodule tree...\n"
      "✔  root [main] " + short_hash(sandbox, w) + "\n"
      "   " + commit_line(sandbox, w) + "\n"
      "├─✔  app [DETACHED] " + short_hash(sandbox, w / "app") + "\n"
      "├─   " + commit_line(sandbox, w / "app") + "\n"
      "│ ├─✔  app/lib [DETACHED] " + short_hash(sandbox, w / "app/lib") + "\n"
      "│ ├─   " + commit_line(sandbox, w / "app/lib") + "\n"
      "├─·  extra [not initialized]\n"
      "├─✔  libs/lib [DETACHED] " + short_hash(sandbox, w / "libs/lib") + "\n"
      "├─   " + commit_line(sandbox, w / "libs/lib") + "\n"
      "\n"
      "ℹ 4 submodules (1 not initialized), 2 duplicates in 1 groups\n";
  EXPECT_EQ(result.out, expected);
}

TEST(Status, TreeWithoutSubmodulesEndsWithZeroCount) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  RunResult result = sandbox.velkran(work, {"status"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.ends_with(commit_line(sandbox, work) + "\n\nℹ 0 submodules\n")) << result.out;
}

TEST(Status, DirtyNestedTreeCountsEachColumnAndChangesNothing) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  // Root: only unstaged changes, so its porcelain text starts with a space.
  write_file(w / "root.txt", "changed\n");
  // app/lib: a file staged and changed again, and a new staged file.
  write_file(w / "app/lib/lib.txt", "staged\n");
  sandbox.git(w / "app/lib", {"add", "lib.txt"});
  write_file(w / "app/lib/lib.txt", "staged, then changed\n");
  write_file(w / "app/lib/new.txt", "new\n");
  sandbox.git(w / "app/lib", {"add", "new.txt"});
  // libs/lib: one untracked file only.
  write_file(w / "libs/lib/loose.txt", "loose\n");

  const std::vector<fs::path> repos = {w, w / "app", w / "app/lib", w / "libs/lib"};
  std::vector<std::string> before;
  for (const auto& dir : repos) before.push_back(snapshot(sandbox, dir));

  RunResult result = sandbox.velkran(w, {"status"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_TRUE(has(out, "✦  root [main] " + short_hash(sandbox, w) + " 3U\n"
                       "   " + commit_line(sandbox, w) + "\n"
                       "   unstaged: (3)\n"
                       "     M app\n"
                       "     M libs/lib\n"
                       "     M root.txt\n├─")) << out;
  EXPECT_TRUE(has(out, "├─✦  app [DETACHED] " + short_hash(sandbox, w / "app") + " 1U\n")) << out;
  EXPECT_TRUE(has(out, "├─✦  libs/lib [DETACHED] " + short_hash(sandbox, w / "libs/lib") + " 1?\n"
                       "├─   " + commit_line(sandbox, w / "libs/lib") + "\n"
                       "├─   untracked: (1)\n"
                       "├─     ? loose.txt\n")) << out;
  EXPECT_TRUE(has(out, "│ ├─✦  app/lib [DETACHED] " + short_hash(sandbox, w / "app/lib") + " 2S 1U\n"
                       "│ ├─   " + commit_line(sandbox, w / "app/lib") + "\n"
                       "│ ├─   staged: (2)\n"
                       "│ ├─     M lib.txt\n"
                       "│ ├─     A new.txt\n"
                       "│ ├─   unstaged: (1)\n"
                       "│ ├─     M lib.txt\n├─")) << out;

  for (std::size_t i = 0; i < repos.size(); ++i) EXPECT_EQ(snapshot(sandbox, repos[i]), before[i]) << repos[i];
}

TEST(Status, BranchAheadAndParentMarkers) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  const std::string recorded = sandbox.git(w, {"rev-parse", "HEAD:libs/lib"});
  // libs/lib on main tracking origin/main, one commit ahead of it, with a
  // subject whose 71-byte cut would split "é".
  sandbox.git(w / "libs/lib", {"checkout", "--quiet", "main"});
  write_file(w / "libs/lib/lib.txt", "ahead\n");
  const std::string subject = std::string(70, 's') + "é and more";
  sandbox.git(w / "libs/lib", {"commit", "--quiet", "-am", subject});
  // app/lib on a branch without upstream.
  sandbox.git(w / "app/lib", {"checkout", "--quiet", "-b", "topic"});

  RunResult result = sandbox.velkran(w, {"status"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(has(result.out, "├─✔  libs/lib [main] " + short_hash(sandbox, w / "libs/lib") + " ↑1 ⇡ parent expects " +
                                  recorded.substr(0, 10) + "\n"
                                  "├─   " + sandbox.git(w / "libs/lib", {"log", "-1", "--format=%ad %an", "--date=short"}) +
                                  " " + std::string(70, 's') + "…\n")) << result.out;
  EXPECT_TRUE(has(result.out, "│ ├─✔  app/lib [topic] " + short_hash(sandbox, w / "app/lib") + "\n")) << result.out;
  EXPECT_TRUE(has(result.out, "├─✔  app [DETACHED] " + short_hash(sandbox, w / "app") + "\n")) << result.out;
  EXPECT_EQ(count_of(result.out, "parent expects"), 1u) << result.out;
  EXPECT_EQ(count_of(result.out, "↑"), 1u) << result.out;
}

// A branch behind its upstream says by how much, beside ahead; a merge,
// rebase or cherry-pick stopped on a conflict says so and lists the
// unmerged file as a conflict, in text and in the document.
TEST(Status, BehindCountsAndPausedOperations) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  sandbox.git(w / "libs/lib", {"checkout", "--quiet", "main"});
  sandbox.commit_to_remote(project.remotes["lib"], {{"r1.txt", "1\n"}});
  sandbox.commit_to_remote(project.remotes["lib"], {{"r2.txt", "2\n"}});
  sandbox.git(w / "libs/lib", {"fetch", "--quiet"});
  RunResult behind = sandbox.velkran(w, {"status"});
  ASSERT_EQ(behind.status, 0) << behind.err;
  EXPECT_HAS(behind.out, "├─✔  libs/lib [main ↓2] " + short_hash(sandbox, w / "libs/lib") + "\n");
  write_file(w / "libs/lib/local.txt", "local\n");
  sandbox.git(w / "libs/lib", {"add", "local.txt"});
  sandbox.git(w / "libs/lib", {"commit", "--quiet", "-m", "local"});
  RunResult both = sandbox.velkran(w, {"status"});
  EXPECT_HAS(both.out, "├─✔  libs/lib [main ↓2] " + short_hash(sandbox, w / "libs/lib") + " ↑1 ⇡ parent expects");
  nlohmann::json document = nlohmann::json::parse(sandbox.velkran(w, {"status", "--json"}).out);
  for (const auto& repository : document["repositories"]) {
    SCOPED_TRACE(repository.dump());
    const bool lib = repository["path"] == "libs/lib";
    EXPECT_EQ(repository["ahead"], lib ? 1 : 0);
    EXPECT_EQ(repository["behind"], lib ? 2 : 0);
    EXPECT_EQ(repository["operation"], nullptr);
  }

  // app/lib (two levels down): "topic" and "other" change lib.txt each their own way.
  const fs::path lib = w / "app/lib";
  sandbox.git(lib, {"checkout", "--quiet", "-b", "other"});
  write_file(lib / "lib.txt", "other\n");
  sandbox.git(lib, {"commit", "--quiet", "-am", "other"});
  sandbox.git(lib, {"checkout", "--quiet", "-b", "topic", "HEAD~1"});
  write_file(lib / "lib.txt", "topic\n");
  sandbox.git(lib, {"commit", "--quiet", "-am", "topic"});
  write_file(lib / "loose.txt", "loose\n");
  struct Case {
    std::vector<std::string> start;
    std::string abort;
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {{"merge", "other"}, "merge", "merge in progress", "merge"},
      {{"rebase", "other"}, "rebase", "rebase in progress", "rebase"},
      {{"cherry-pick", "other"}, "cherry-pick", "cherry-pick in progress", "cherry-pick"},
      {{"revert", "--no-edit", "HEAD"}, "revert", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The revert applies cleanly: nothing is under way afterwards.
    RunResult started = sandbox.git_result(lib, c.start);
    RunResult result = sandbox.velkran(w, {"status", "app/lib"});
    ASSERT_EQ(result.status, 0) << result.err;
    if (c.text.empty()) {
      EXPECT_EQ(started.status, 0) << started.err;
      EXPECT_FALSE(has(result.out, "⚠")) << result.out;
      continue;
    }
    EXPECT_NE(started.status, 0);
    std::string head_line = result.out.substr(result.out.find("├─✦  app/lib ["));
    head_line = head_line.substr(0, head_line.find('\n'));
    EXPECT_HAS(head_line, "] " + short_hash(sandbox, lib) + " 1! 1? ");
    EXPECT_TRUE(head_line.ends_with(" ⚠ " + c.text)) << head_line;
    EXPECT_HAS(result.out, "├─   conflicts: (1)\n"
                           "│ ├─     UU lib.txt\n"
                           "│ ├─   untracked: (1)\n");
    EXPECT_FALSE(has(result.out, "unstaged:")) << result.out;
    nlohmann::json doc = nlohmann::json::parse(sandbox.velkran(w, {"status", "--json", "app/lib"}).out);
    const auto& repository = doc["repositories"][0];
    EXPECT_EQ(repository["operation"], c.name);
    EXPECT_EQ(repository["changes"][0], nlohmann::json::parse(
                                            R"({"path": "lib.txt", "state": "conflict", "kind": "both_modified"})"));
    sandbox.git(lib, {c.abort, "--abort"});
  }
}

TEST(Status, SubmoduleFilterSelectsASubtree) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  // A sibling whose path extends "libs/lib" must not be taken for it.
  sandbox.git(w, {"submodule", "add", "--quiet", project.remotes["app"].string(), "libs/lib2"});

  struct Case {
    std::string argument;
    std::vector<std::string> shown;
    std::string summary;
  };
  const Case cases[] = {
      {"libs/lib", {"libs/lib"}, "ℹ 1 submodules\n"},
      {"./libs/lib/", {"libs/lib"}, "ℹ 1 submodules\n"},
      {"libs/lib2", {"libs/lib2", "libs/lib2/lib"}, "ℹ 2 submodules\n"},
      {"app", {"app", "app/lib"}, "ℹ 2 submodules\n"},
      {"extra", {"extra"}, "ℹ 1 submodules\n"},
  };
  const std::vector<std::string> all = {"root", "app", "app/lib", "extra", "libs/lib", "libs/lib2", "libs/lib2/lib"};
  for (const auto& c : cases) {
    RunResult result = sandbox.velkran(w, {"status", c.argument});
    ASSERT_EQ(result.status, 0) << c.argument << result.err;
    EXPECT_TRUE(result.out.ends_with("\n\n" + c.summary)) << c.argument << "\n" << result.out;
    for (const auto& label : all) {
      bool expected = std::find(c.shown.begin(), c.shown.end(), label) != c.shown.end();
      EXPECT_EQ(has(result.out, "  " + label + " ["), expected) << c.argument << " / " << label << "\n" << result.out;
    }
  }

  for (const auto& [argument, normalised] : {std::pair{"libs/li", "libs/li"}, std::pair{"./nope/", "nope"}}) {
    RunResult result = sandbox.velkran(w, {"status", argument});
    EXPECT_EQ(result.status, 1) << argument;
    EXPECT_TRUE(has(result.err, std::string("Submodule '") + normalised + "' not found")) << result.err;
    EXPECT_FALSE(has(result.out, "ℹ")) << result.out;
  }
}

}  // namespace
}  // namespace velkran::e2e
