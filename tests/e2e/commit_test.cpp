/*
 * End-to-end tests of the commit command, run against real git working copies. A typical test
 * builds a root with nested submodules, edits or stages files, runs the tool, then checks its exit
 * status, its output and the commits git reports. The library checked out at both libs/lib and
 * app/lib is central: a commit made in one copy has to reach the other, and the parents have to
 * record it. Commits therefore run from the submodules up to the root, and the refusal tests
 * compare heads taken before and after the run.
 */
#include "fixture.hpp"

#include <cctype>

namespace velkran::e2e {
namespace {

// What git reports about a working copy after a run.
struct Repo {
  // Held by reference, so the sandbox must outlive the Repo.
  const Sandbox& sandbox;
  fs::path dir;

  std::string head() const { return sandbox.git(dir, {"rev-parse", "HEAD"}); }
  std::string branch() const {
    // On a detached HEAD, -q makes symbolic-ref exit non-zero without a message, so the result is
    // an empty string. On a branch the raw output keeps its newline, which is why tests compare
    // with "feature\n" and not "feature".
    return sandbox.git_result(dir, {"symbolic-ref", "--short", "-q", "HEAD"}).out;
  }
  // The commit HEAD records for submodule `path`.
  std::string recorded(const std::string& path) const {
    // HEAD:path reads the committed tree, so a pointer that is only staged does not show up here.
    return sandbox.git(dir, {"rev-parse", "HEAD:" + path});
  }
  // Two status letters come before each path: the first for the index, the second for the working
  // tree. "M  x" is staged and " M x" is not.
  std::string porcelain() const { return sandbox.git(dir, {"status", "--porcelain"}); }
  std::string subject() const { return sandbox.git(dir, {"log", "-1", "--format=%s"}); }
  int commits() const { return std::stoi(sandbox.git(dir, {"rev-list", "--count", "HEAD"})); }
};

class CommitTest : public ::testing::Test {
 protected:
  // Declaration order matters: the project is built inside the sandbox, and the Repo members below
  // use both.
  Sandbox sandbox;
  Project project = make_project(sandbox);
  Repo root{sandbox, project.work};
  Repo app{sandbox, project.work / "app"};
  Repo app_lib{sandbox, project.work / "app" / "lib"};
  Repo libs_lib{sandbox, project.work / "libs" / "lib"};

  // Runs from `cwd` (the root by default) with the root given by --path.
  RunResult commit(const std::vector<std::string>& extra, const fs::path& cwd = {}) {
    // Extra arguments follow the message, so the same helper passes flags such as --all and paths
    // to commit. Since --path is absolute, changing cwd affects only how relative path arguments
    // resolve.
    std::vector<std::string> args = {"--path", project.work.string(), "commit", "-m", "feat: change"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sandbox.velkran(cwd.empty() ? project.work : cwd, args);
  }

  void edit(const Repo& repo, const std::string& file, const std::string& content, bool stage) {
    write_file(repo.dir / file, content);
    if (stage) sandbox.git(repo.dir, {"add", file});
  }

  bool printed(const RunResult& result, const std::string& piece) {
    return result.out.find(piece) != std::string::npos;
  }
};

TEST_F(CommitTest, CleanTreeCommitsNothing) {
  std::string before = root.head();
  RunResult result = commit({});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(printed(result, "· Nothing to commit — working tree clean\n"));
  EXPECT_TRUE(printed(result, "\n✔ Committed in 0 submodule(s) + root\n"));
  EXPECT_EQ(root.head(), before);
}

// Only app/lib is edited. The commit is made there, libs/lib is moved to it, then app and the root
// record it. The count of 2 is app/lib and app; the synced copy is not counted.
TEST_F(CommitTest, ChangeInNonCanonicalCopyMovesTheCanonicalOne) {
  std::string lib_before = libs_lib.head();
  edit(app_lib, "lib.txt", "changed deep\n", true);

  RunResult result = commit({});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(printed(result, "  ⚠ Changes in non-canonical copy 'app/lib' (canonical is 'libs/lib')\n"));
  EXPECT_TRUE(printed(result, "  → app/lib\n"));
  EXPECT_TRUE(printed(result, "  ↻ syncing duplicate: libs/lib\n"));
  EXPECT_TRUE(printed(result, "→ main repository\n"));
  EXPECT_TRUE(printed(result, "Committed in 2 submodule(s) + root"));

  // The new lib commit exists once, and both copies and every parent agree on it.
  std::string lib_commit = app_lib.head();
  EXPECT_NE(lib_commit, lib_before);
  // One new commit on top of the old head. Equal heads in the next check mean libs/lib received
  // this very commit and not a second one with the same content.
  EXPECT_EQ(sandbox.git(app_lib.dir, {"rev-parse", "HEAD~1"}), lib_before);
  EXPECT_EQ(libs_lib.head(), lib_commit);
  EXPECT_EQ(app.recorded("lib"), lib_commit);
  EXPECT_EQ(root.recorded("libs/lib"), lib_commit);
  EXPECT_EQ(root.recorded("app"), app.head());
  EXPECT_EQ(root.subject(), "feat: change");
  EXPECT_EQ(app.subject(), "feat: change");
  EXPECT_EQ(root.porcelain(), "");
}

TEST_F(CommitTest, IdenticalChangesInBothCopiesAreCommittedOnce) {
  // Unstaged in both copies; --all stages them in the copy that is committed.
  std::string lib_before = libs_lib.head();
  edit(libs_lib, "lib.txt", "same change\n", false);
  edit(app_lib, "lib.txt", "same change\n", false);

  RunResult result = commit({"--all"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_FALSE(printed(result, "non-canonical"));
  EXPECT_TRUE(printed(result, "→ libs/lib (canonical)\n"));
  EXPECT_TRUE(printed(result, "  ↻ syncing duplicate: app/lib\n"));
  EXPECT_TRUE(printed(result, "Committed in 2 submodule(s) + root"));

  EXPECT_EQ(sandbox.git(libs_lib.dir, {"rev-parse", "HEAD~1"}), lib_before);
  EXPECT_EQ(app_lib.head(), libs_lib.head());
  // The duplicate had the same edit uncommitted, so syncing must also leave its working tree
  // clean, not just move its head.
  EXPECT_EQ(app_lib.porcelain(), "");
  EXPECT_EQ(app.recorded("lib"), libs_lib.head());
  EXPECT_EQ(root.recorded("libs/lib"), libs_lib.head());
  EXPECT_EQ(root.recorded("app"), app.head());
  EXPECT_EQ(root.porcelain(), "");
}

TEST_F(CommitTest, DifferentChangesInCopiesAreRefusedBeforeAnyCommit) {
  edit(libs_lib, "lib.txt", "one way\n", true);
  edit(app_lib, "lib.txt", "another way\n", true);
  edit(app, "app.txt", "app change\n", true);
  // Hashes have a fixed length, so comparing the joined string checks all four heads at once. The
  // change staged in app has no conflict of its own, yet it must stay uncommitted too.
  std::string heads = root.head() + app.head() + app_lib.head() + libs_lib.head();

  RunResult result = commit({});
  EXPECT_EQ(result.status, 1);
  // The group key: the URL without ".git", lower-cased.
  std::string key = (project.remotes["lib"].parent_path() / "lib").string();
  // tolower is undefined for negative values, so a plain char goes through unsigned char first.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(result.err.find("✘ CONFLICT: different changes in duplicate copies of " + key + ":\n"
                            "  · app/lib\n  · libs/lib (canonical)\n\n"
                            "Resolve manually: keep changes in the canonical (shallowest) copy,\n"
                            "discard the others with `git checkout -- .` inside the duplicate,\n"
                            "then run `velkran commit` again."),
            std::string::npos)
      << key << "\n" << result.err;
  EXPECT_EQ(root.head() + app.head() + app_lib.head() + libs_lib.head(), heads);
}

TEST_F(CommitTest, CanonicalChangeCascadesThroughTheOtherCopysParent) {
  // On a new branch: the duplicate inside app moves, so app is committed in
  // the cascade and the root records both.
  edit(libs_lib, "lib.txt", "canonical change\n", true);

  RunResult result = commit({"-b", "feature"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(printed(result, "\n⚙ Switching to branch 'feature'...\n  ✔ root → feature\n"));
  EXPECT_TRUE(printed(result, "Committed in 2 submodule(s) + root"));
  // The synced copy is checked as well: it has to end up on the new branch, not on a detached HEAD
  // at the right commit.
  for (const Repo* repo : {&root, &app, &app_lib, &libs_lib}) {
    EXPECT_EQ(repo->branch(), "feature\n") << repo->dir;
    EXPECT_EQ(repo->porcelain(), "") << repo->dir;
  }
  EXPECT_EQ(app_lib.head(), libs_lib.head());
  EXPECT_EQ(app.recorded("lib"), libs_lib.head());
  EXPECT_EQ(app.subject(), "feat: change");
  EXPECT_EQ(root.recorded("app"), app.head());
  EXPECT_EQ(root.recorded("libs/lib"), libs_lib.head());
  // The uninitialised submodule stays as it was.
  EXPECT_FALSE(fs::exists(project.work / "extra" / ".git"));
}

TEST_F(CommitTest, DetachedSubmoduleFollowsTheRoot) {
  struct Case {
    bool root_detached;
    std::string message;
    std::string app_branch;  // afterwards
  };
  const Case cases[] = {
      {false, "  ⚠ app — detached HEAD, switching to branch 'main'\n", "main\n"},
      {true, "  ⚠ app — detached HEAD, root also detached — committing on detached HEAD\n", ""},
  };
  // Each case gets a fresh sandbox, because a run adds commits and may switch branches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Sandbox box;
    Project p = make_project(box);
    Repo r{box, p.work};
    Repo a{box, p.work / "app"};
    box.git(a.dir, {"checkout", "--quiet", "--detach"});
    if (c.root_detached) box.git(r.dir, {"checkout", "--quiet", "--detach"});
    write_file(a.dir / "app.txt", "detached change\n");
    box.git(a.dir, {"add", "app.txt"});

    RunResult result = box.velkran(p.work, {"commit", "-m", "on detached"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    // An empty branch means app stayed detached. In both cases the commit still lands in app and
    // the root records it.
    EXPECT_EQ(a.branch(), c.app_branch);
    EXPECT_EQ(a.subject(), "on detached");
    EXPECT_EQ(r.recorded("app"), a.head());
  }
}

// With nothing staged in app, git commit exits with 1 and the run ends there. The root comes after
// the submodules, so its step is never announced and root.txt stays staged.
TEST_F(CommitTest, UnstagedChangesWithoutAllStopTheCommand) {
  edit(app, "app.txt", "not staged\n", false);
  edit(root, "root.txt", "staged in root\n", true);
  std::string heads = root.head() + app.head();

  RunResult result = commit({});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: git commit -m feat: change failed in " + app.dir.string() + " (exit code: 1)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("main repository"), std::string::npos);
  EXPECT_EQ(root.head() + app.head(), heads);
  EXPECT_EQ(sandbox.git(root.dir, {"diff", "--cached", "--name-only"}), "root.txt");
}

TEST(CommitRootOnly, TreeWithoutSubmodules) {
  Sandbox sandbox;
  fs::path remote = sandbox.make_remote("solo", {{"a.txt", "a\n"}});
  fs::path work = sandbox.clone(remote, "solo");
  write_file(work / "a.txt", "b\n");
  sandbox.git(work, {"add", "a.txt"});

  // No --path here: the root is found from the working directory.
  RunResult result = sandbox.velkran(work, {"commit", "-m", "solo change"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Building submodule tree...\n"
                                     "ℹ No submodules found, committing root only\n"
                                     "→ main repository\n"))
      << result.out;
  EXPECT_NE(result.out.find("\n✔ Committed in 0 submodule(s) + root\n"), std::string::npos);
  EXPECT_EQ(sandbox.git(work, {"log", "-1", "--format=%s"}), "solo change");
}

TEST_F(CommitTest, PathModeStagesInTheOwningRepository) {
  edit(app, "app.txt", "staged by path\n", false);
  edit(app, "other.txt", "left alone\n", false);
  sandbox.git(app.dir, {"add", "other.txt"});
  sandbox.git(app.dir, {"commit", "--quiet", "-m", "other"});
  edit(app, "other.txt", "still unstaged\n", false);
  edit(libs_lib, "lib.txt", "whole submodule\n", false);
  edit(root, "root.txt", "root by path\n", false);

  // Relative paths given from inside a submodule directory.
  RunResult result = commit({"app.txt", "../libs/lib/", "../root.txt"}, app.dir);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(printed(result, "  → [app] staging app.txt\n"));
  EXPECT_TRUE(printed(result, "  → [libs/lib] staging all tracked changes\n"));
  EXPECT_TRUE(printed(result, "  → [root] staging root.txt\n"));
  // This count includes the root: app, libs/lib and root make 3. The synced app/lib is left out.
  EXPECT_TRUE(printed(result, "\n✔ Committed in 3 repo(s)\n"));

  EXPECT_EQ(app.subject(), "feat: change");
  // The new lib pointer is in the index only, while other.txt, which no argument named, remains an
  // unstaged edit.
  EXPECT_EQ(app.porcelain(), "M  lib\n M other.txt");
  EXPECT_EQ(libs_lib.subject(), "feat: change");
  EXPECT_EQ(libs_lib.porcelain(), "");
  // The duplicate inside app follows the canonical copy (committed after
  // app at the same depth); its pointer is staged in app, not committed.
  EXPECT_EQ(app_lib.head(), libs_lib.head());
  EXPECT_EQ(root.subject(), "feat: change");
  EXPECT_EQ(root.recorded("app"), app.head());
  EXPECT_EQ(root.recorded("libs/lib"), libs_lib.head());
  EXPECT_EQ(sandbox.git(root.dir, {"show", "HEAD:root.txt"}), "root by path");
}

// Syncing would move app/lib off its own work, so it is skipped in two situations: the copy has
// uncommitted changes, or it was itself committed in this run. In the second, the two copies end
// on different commits.
TEST(CommitPathMode, CopyWithItsOwnWorkIsNotSynced) {
  struct Case {
    std::vector<std::string> paths;
    std::string warning;
    bool other_committed;  // app/lib gets a commit of its own
  };
  const Case cases[] = {
      {{"libs/lib/lib.txt"}, "  ⚠ app/lib — has uncommitted changes, not synced\n", false},
      {{"app/lib/lib.txt", "libs/lib/lib.txt"}, "  ⚠ app/lib — committed on its own, not synced\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    Sandbox box;
    Project p = make_project(box);
    fs::path libs_lib = p.work / "libs" / "lib";
    fs::path app_lib = p.work / "app" / "lib";
    write_file(libs_lib / "lib.txt", "committed by path\n");
    write_file(app_lib / "lib.txt", "work of its own\n");
    std::string app_lib_before = box.git(app_lib, {"rev-parse", "HEAD"});

    std::vector<std::string> args = {"commit", "-m", "by path"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    RunResult result = box.velkran(p.work, args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(c.warning), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("syncing duplicate: app/lib"), std::string::npos);
    EXPECT_EQ(box.git(libs_lib, {"log", "-1", "--format=%s"}), "by path");
    EXPECT_EQ(box.git(p.work, {"rev-parse", "HEAD:libs/lib"}), box.git(libs_lib, {"rev-parse", "HEAD"}));
    // Nothing of the other copy's work is lost.
    EXPECT_EQ(read_file(app_lib / "lib.txt"), "work of its own\n");
    std::string app_lib_head = box.git(app_lib, {"rev-parse", "HEAD"});
    if (c.other_committed) {
      EXPECT_EQ(box.git(app_lib, {"rev-parse", "HEAD~1"}), app_lib_before);
      EXPECT_EQ(box.git(app_lib, {"log", "-1", "--format=%s"}), "by path");
      // The commit must be on main itself, so that it stays reachable from a branch.
      EXPECT_EQ(box.git(app_lib, {"rev-parse", "main"}), app_lib_head);
      // ":lib" reads the index entry, where recorded() would read the committed one.
      EXPECT_EQ(box.git(p.work / "app", {"rev-parse", ":lib"}), app_lib_head);  // staged in app
    } else {
      EXPECT_EQ(app_lib_head, app_lib_before);
    }
  }
}

TEST_F(CommitTest, RelativeRootStillFetchesFromTheCommittedCopy) {
  edit(app_lib, "lib.txt", "only in the deeper copy\n", false);
  // The root is given as the relative path "work". The new commit exists only in app/lib, so
  // libs/lib has to obtain it from there, and a path relative to the starting directory would not
  // resolve from inside libs/lib.
  RunResult result = sandbox.velkran(sandbox.dir(), {"-C", "work", "commit", "-m", "rel", "--all"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(libs_lib.head(), app_lib.head());
  EXPECT_EQ(root.recorded("libs/lib"), app_lib.head());
  EXPECT_EQ(root.recorded("app"), app.head());
}

// Paths are handled in order: app/app.txt is already staged when the second one is rejected. The
// failure prevents the commit but does not undo that staging.
TEST_F(CommitTest, PathOutsideTheRootStopsTheCommand) {
  edit(app, "app.txt", "would be staged\n", false);
  std::string before = app.head();
  RunResult result = commit({"app/app.txt", "../elsewhere.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Path '../elsewhere.txt' is outside the repository"), std::string::npos)
      << result.err;
  EXPECT_EQ(app.head(), before);
  EXPECT_EQ(app.porcelain(), "M  app.txt");  // staged by the first path, never committed
}

}  // namespace
}  // namespace velkran::e2e
