// merge across the standard project: the tests look at the commits, parents
// and recorded pointers git reports afterwards as much as at the output.

#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

// The parents of HEAD.
std::vector<std::string> parents(const Sandbox& sandbox, const fs::path& dir) {
  std::vector<std::string> all;
  const std::string listing = sandbox.git(dir, {"log", "-1", "--format=%P"});
  for (auto id : text::fields(listing)) all.emplace_back(id);
  return all;
}

// The commit HEAD of `repo` records for its submodule at `path`.
std::string recorded(const Sandbox& sandbox, const fs::path& repo, const std::string& path) {
  const std::string listing = sandbox.git(repo, {"ls-tree", "HEAD", "--", path});
  auto fields = text::fields(listing);
  return fields.size() >= 3 ? std::string(fields[2]) : std::string();
}

bool merging(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git_result(dir, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).status == 0;
}

// Tracked changes, staged or not.
std::string changes(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git(dir, {"status", "--porcelain", "-uno"});
}

// Makes `dir` (a submodule clone) follow main and commits `files` there.
std::string commit_locally(const Sandbox& sandbox, const fs::path& dir,
                           const std::map<std::string, std::string>& files, const std::string& message) {
  if (branch_of(sandbox, dir).empty()) sandbox.git(dir, {"checkout", "--quiet", "main"});
  for (const auto& [path, content] : files) write_file(dir / path, content);
  sandbox.git(dir, {"commit", "--quiet", "-am", message});
  return head(sandbox, dir);
}

struct MergeProject {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::path root = project.work;
  fs::path app = root / "app";
  fs::path app_lib = root / "app" / "lib";
  fs::path lib = root / "libs" / "lib";
};

TEST(Merge, MergesEveryRepositoryChildrenFirstAndRecordsTheMergedPointers) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  const std::string lib_feature = sandbox.commit_to_remote(p.project.remotes["lib"], {{"lf.txt", "lf\n"}}, "lib feature", "feature");
  const std::string app_feature = sandbox.commit_to_remote(p.project.remotes["app"], {{"af.txt", "af\n"}}, "app feature", "feature");
  const std::string root_feature = sandbox.commit_to_remote(p.project.remotes["root"], {{"rf.txt", "rf\n"}}, "root feature", "feature");
  const std::string root_before = head(sandbox, p.root);

  RunResult run = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // One fetch per repository: lib only in its canonical copy, the one merged.
  EXPECT_HAS(run.out, "\nFetching latest from remote...\n  ↓ root\n  ↓ app\n  ↓ libs/lib\n\n");
  EXPECT_LACKS(run.out, "↓ app/lib");
  // lib first, then app which holds a copy of it, the root last.
  const auto lib_at = run.out.find("→ libs/lib");
  const auto app_at = run.out.find("→ app\n");
  const auto root_at = run.out.find("→ root");
  ASSERT_NE(lib_at, std::string::npos);
  EXPECT_LT(lib_at, app_at);
  EXPECT_LT(app_at, root_at);
  EXPECT_LACKS(run.out, "→ app/lib");
  EXPECT_LACKS(run.out, "extra");
  EXPECT_HAS(run.out, "  ↻ re-attaching to 'main'\n");
  EXPECT_HAS(run.out, "  ⇄ merging origin/feature into main\n");
  EXPECT_HAS(run.out, "✔ Merged 'feature': 3 merged, 0 already up to date, 0 skipped\n");

  // lib fast-forwarded, its other copy moved along (detached).
  EXPECT_EQ(head(sandbox, p.lib), lib_feature);
  EXPECT_EQ(branch_of(sandbox, p.lib), "main");
  EXPECT_EQ(head(sandbox, p.app_lib), lib_feature);
  EXPECT_EQ(branch_of(sandbox, p.app_lib), "");
  // app first recorded its moved lib, then merged its feature branch.
  EXPECT_EQ(branch_of(sandbox, p.app), "main");
  const auto app_parents = parents(sandbox, p.app);
  ASSERT_EQ(app_parents.size(), 2u);
  EXPECT_EQ(app_parents[1], app_feature);
  EXPECT_EQ(sandbox.git(p.app, {"log", "-1", "--format=%s", app_parents[0]}), "Update submodule pointers after merge");
  EXPECT_EQ(recorded(sandbox, p.app, "lib"), lib_feature);
  // The root: pointer commit, then the merge of its feature branch.
  const auto root_parents = parents(sandbox, p.root);
  ASSERT_EQ(root_parents.size(), 2u);
  EXPECT_EQ(root_parents[1], root_feature);
  EXPECT_EQ(sandbox.git(p.root, {"rev-parse", root_parents[0] + "^"}), root_before);
  EXPECT_EQ(recorded(sandbox, p.root, "app"), head(sandbox, p.app));
  EXPECT_EQ(recorded(sandbox, p.root, "libs/lib"), lib_feature);
  EXPECT_EQ(changes(sandbox, p.root), "");
  EXPECT_EQ(changes(sandbox, p.app), "");

  // A second run finds everything merged and makes no commit.
  const std::string root_after = head(sandbox, p.root);
  RunResult again = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_HAS(again.out, "✔ Merged 'feature': 0 merged, 3 already up to date, 0 skipped\n");
  EXPECT_LACKS(again.out, "committing submodule pointer");
  EXPECT_EQ(head(sandbox, p.root), root_after);
}

// Two repositories that each hold a copy of the other have no order to be
// merged in: the run names them as skipped instead of summing up without them.
TEST(Merge, RepositoriesHoldingCopiesOfEachOtherAreReportedAsSkipped) {
  Sandbox sandbox;
  const fs::path a = sandbox.make_remote("a", {{"a.txt", "a\n"}});
  const fs::path b = sandbox.make_remote("b", {{"b.txt", "b\n"}});
  const fs::path top = sandbox.make_remote("top", {{"top.txt", "top\n"}});
  sandbox.add_submodule(a, b.string(), "b");
  sandbox.add_submodule(b, a.string(), "a");
  sandbox.add_submodule(top, a.string(), "a");
  sandbox.add_submodule(top, b.string(), "b");
  const fs::path root = sandbox.clone(top, "work", false);
  sandbox.git(root, {"submodule", "update", "--quiet", "--init"});
  sandbox.git(root / "a", {"submodule", "update", "--quiet", "--init"});
  sandbox.git(root / "b", {"submodule", "update", "--quiet", "--init"});
  const std::string a_feature = sandbox.commit_to_remote(a, {{"af.txt", "af\n"}}, "a feature", "feature");
  sandbox.commit_to_remote(top, {{"tf.txt", "tf\n"}}, "top feature", "feature");

  RunResult run = sandbox.velkran(root, {"merge", "feature"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* name : {"a", "b"}) {
    EXPECT_HAS(run.out, std::string("\n→ ") + name +
                            "\n  · not merged: it and another repository each hold a copy of the other\n");
  }
  EXPECT_HAS(run.out, "✔ Merged 'feature': 1 merged, 0 already up to date, 2 skipped\n");
  EXPECT_NE(head(sandbox, root / "a"), a_feature);
  EXPECT_FALSE(merging(sandbox, root / "a"));
}

TEST(Merge, NoFetchMergesWhatWasFetchedBefore) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  const std::string first = sandbox.commit_to_remote(p.project.remotes["lib"], {{"lf.txt", "1\n"}}, "first", "feature");
  sandbox.git(p.lib, {"fetch", "--quiet", "origin"});
  sandbox.commit_to_remote(p.project.remotes["lib"], {{"lf.txt", "2\n"}}, "second", "feature");

  RunResult run = sandbox.velkran(p.root, {"merge", "--no-fetch", "feature"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LACKS(run.out, "Fetching latest from remote...");
  EXPECT_LACKS(run.out, "↓");
  EXPECT_EQ(head(sandbox, p.lib), first);
  // app and the root have no such branch; their moved pointers are still recorded.
  EXPECT_EQ(count_of(run.out, "  · 'feature' not found on remote\n"), 2u) << run.out;
  EXPECT_HAS(run.out, "✔ Merged 'feature': 1 merged, 0 already up to date, 2 skipped\n");
  EXPECT_EQ(recorded(sandbox, p.app, "lib"), first);
  EXPECT_EQ(recorded(sandbox, p.root, "libs/lib"), first);
  EXPECT_EQ(recorded(sandbox, p.root, "app"), head(sandbox, p.app));
  EXPECT_EQ(sandbox.git(p.root, {"log", "-1", "--format=%s"}), "Update submodule pointers after merge");
}

TEST(Merge, ConflictsOnlyOnSubmodulePointersAreResolvedWithTheMergedChildCommits) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  auto& remotes = p.project.remotes;
  // lib's feature branch and a side commit that the root's feature branch records.
  const std::string lib_feature = sandbox.commit_to_remote(remotes["lib"], {{"lf.txt", "lf\n"}}, "lib feature", "feature");
  const std::string lib_side = sandbox.commit_to_remote(remotes["lib"], {{"ls.txt", "ls\n"}}, "lib side", "side");
  // extra is not cloned: both sides pin it to different commits.
  const std::string extra_ours = sandbox.commit_to_remote(remotes["extra"], {{"e.txt", "1\n"}}, "e1", "one");
  const std::string extra_theirs = sandbox.commit_to_remote(remotes["extra"], {{"e.txt", "2\n"}}, "e2", "two");

  fs::path scratch = sandbox.scratch_clone(remotes["root"]);
  sandbox.git(scratch, {"checkout", "--quiet", "-b", "feature"});
  sandbox.git(scratch, {"update-index", "--cacheinfo", "160000," + lib_side + ",libs/lib"});
  sandbox.git(scratch, {"update-index", "--cacheinfo", "160000," + extra_theirs + ",extra"});
  sandbox.git(scratch, {"commit", "--quiet", "-m", "feature pointers"});
  sandbox.git(scratch, {"push", "--quiet", "origin", "feature"});
  const std::string root_feature = head(sandbox, scratch);

  sandbox.git(p.root, {"update-index", "--cacheinfo", "160000," + extra_ours + ",extra"});
  sandbox.git(p.root, {"commit", "--quiet", "-m", "pin extra"});

  RunResult run = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_HAS(run.out, "  ⚙ auto-resolving 2 submodule pointer conflict(s)\n");
  EXPECT_HAS(run.out, "    ✔ libs/lib → " + lib_feature.substr(0, 10) + "\n");
  EXPECT_HAS(run.out, "    ✔ extra → " + extra_ours.substr(0, 10) + " (not cloned)\n");
  EXPECT_HAS(run.out, "  ✔ merge successful (submodule pointers auto-resolved)\n");
  EXPECT_HAS(run.out, "✔ Merged 'feature': 2 merged, 0 already up to date, 1 skipped\n");

  EXPECT_FALSE(merging(sandbox, p.root));
  const auto root_parents = parents(sandbox, p.root);
  ASSERT_EQ(root_parents.size(), 2u);
  EXPECT_EQ(root_parents[1], root_feature);
  EXPECT_EQ(recorded(sandbox, p.root, "libs/lib"), lib_feature);
  EXPECT_EQ(recorded(sandbox, p.root, "extra"), extra_ours);
  EXPECT_EQ(recorded(sandbox, p.root, "app"), head(sandbox, p.app));
  EXPECT_EQ(changes(sandbox, p.root), "");
}

TEST(Merge, UnclonedPointerConflictWithoutOurSideEndsTheRun) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  auto& remotes = p.project.remotes;
  const std::string extra_theirs = sandbox.commit_to_remote(remotes["extra"], {{"e.txt", "2\n"}}, "e2", "two");
  fs::path scratch = sandbox.scratch_clone(remotes["root"]);
  sandbox.git(scratch, {"checkout", "--quiet", "-b", "feature"});
  sandbox.git(scratch, {"update-index", "--cacheinfo", "160000," + extra_theirs + ",extra"});
  sandbox.git(scratch, {"commit", "--quiet", "-m", "move extra"});
  sandbox.git(scratch, {"push", "--quiet", "origin", "feature"});
  // Our side drops the submodule.
  sandbox.git(p.root, {"rm", "--quiet", "--cached", "extra"});
  sandbox.git(p.root, {"commit", "--quiet", "-m", "drop extra"});

  RunResult run = sandbox.velkran(p.root, {"merge", "feature"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_HAS(run.out, "    ⚠ extra — cannot resolve (not cloned, no ours version)\n");
  EXPECT_HAS(run.err, "Error: git commit --no-edit failed in");
  EXPECT_LACKS(run.out, "Merged 'feature'");
  EXPECT_TRUE(merging(sandbox, p.root));
}

TEST(Merge, FileConflictPausesTheRunAndTheSameCommandResumesIt) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  const std::string lib_feature = sandbox.commit_to_remote(p.project.remotes["lib"], {{"lib.txt", "feature\n"}}, "lib feature", "feature");
  const std::string local = commit_locally(sandbox, p.lib, {{"lib.txt", "local\n"}}, "local lib work");
  const std::string root_before = head(sandbox, p.root);

  RunResult run = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_HAS(run.err, "Error: Merge of 'feature' paused in libs/lib: resolve the conflicts and commit there, then "
                      "run `velkran merge feature` again; or run `velkran merge --abort` to undo the merges in "
                      "progress\n");
  EXPECT_HAS(run.out, "  ✗ Merge conflicts in 1 file(s):\n    · lib.txt\n\n  Resolve the conflicts, then:\n");
  EXPECT_HAS(run.out, "    3. Re-run velkran merge <branch> to continue with remaining repos\n");
  EXPECT_HAS(run.out, "\n⚠ Merge paused — resolve conflicts above, then re-run velkran merge feature\n");
  EXPECT_LACKS(run.out, "→ app");
  EXPECT_LACKS(run.out, "→ root");
  EXPECT_LACKS(run.out, "Syncing duplicate submodules");
  EXPECT_TRUE(merging(sandbox, p.lib));
  EXPECT_EQ(head(sandbox, p.root), root_before);

  // Still unresolved: the run stops at the same place.
  RunResult again = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(again.status, 1) << again.out << again.err;
  EXPECT_HAS(again.out, "→ libs/lib\n  ⚠ merge already in progress — resolve and commit, or run velkran merge --abort\n");
  EXPECT_HAS(again.out, "Merge paused");

  write_file(p.lib / "lib.txt", "both\n");
  sandbox.git(p.lib, {"add", "lib.txt"});
  sandbox.git(p.lib, {"commit", "--quiet", "--no-edit"});
  const std::string resolved = head(sandbox, p.lib);
  EXPECT_EQ(parents(sandbox, p.lib), (std::vector<std::string>{local, lib_feature}));

  RunResult resumed = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_HAS(resumed.out, "✔ Merged 'feature': 0 merged, 1 already up to date, 2 skipped\n");
  // The copy inside app is aligned by the sync and recorded by the pointer passes.
  EXPECT_EQ(head(sandbox, p.lib), resolved);
  EXPECT_EQ(head(sandbox, p.app_lib), resolved);
  EXPECT_EQ(recorded(sandbox, p.app, "lib"), resolved);
  EXPECT_EQ(recorded(sandbox, p.root, "libs/lib"), resolved);
  EXPECT_EQ(recorded(sandbox, p.root, "app"), head(sandbox, p.app));
  EXPECT_EQ(changes(sandbox, p.app), "");
  EXPECT_EQ(changes(sandbox, p.root), "");
}

TEST(Merge, AbortEndsTheMergesOfEveryCloneBottomUp) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  sandbox.commit_to_remote(p.project.remotes["lib"], {{"lib.txt", "feature\n"}}, "lib feature", "feature");
  std::map<fs::path, std::string> before;
  for (const fs::path& dir : {p.lib, p.app_lib}) {
    before[dir] = commit_locally(sandbox, dir, {{"lib.txt", "local\n"}}, "local work");
    sandbox.git(dir, {"fetch", "--quiet", "origin"});
    EXPECT_NE(sandbox.git_result(dir, {"merge", "origin/feature"}).status, 0);
    ASSERT_TRUE(merging(sandbox, dir));
  }

  RunResult run = sandbox.velkran(p.root, {"merge", "--abort"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_HAS(run.out, "Aborting in-progress merges...\n");
  EXPECT_HAS(run.out, "  ✔ app/lib — merge aborted\n  ✔ libs/lib — merge aborted\n\n✔ Aborted merge in 2 repo(s)\n");
  for (const auto& [dir, commit] : before) {
    EXPECT_FALSE(merging(sandbox, dir)) << dir;
    EXPECT_EQ(head(sandbox, dir), commit) << dir;
    EXPECT_EQ(changes(sandbox, dir), "") << dir;
  }

  RunResult nothing = sandbox.velkran(p.root, {"merge", "--abort"});
  ASSERT_EQ(nothing.status, 0) << nothing.out << nothing.err;
  EXPECT_HAS(nothing.out, "Aborting in-progress merges...\n");
  EXPECT_HAS(nothing.out, "\nℹ No merges in progress\n");
  EXPECT_LACKS(nothing.out, "merge aborted");
}

TEST(Merge, DetachedSubmodulesWhoseRootBranchIsNotOnTheRemoteAreSkipped) {
  MergeProject p;
  auto& sandbox = p.sandbox;
  sandbox.commit_to_remote(p.project.remotes["lib"], {{"lf.txt", "lf\n"}}, "lib feature", "feature");
  sandbox.git(p.root, {"checkout", "--quiet", "-b", "topic"});
  const std::string lib_before = head(sandbox, p.lib);

  RunResult run = sandbox.velkran(p.root, {"merge", "feature"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(count_of(run.out, "  · detached HEAD, 'topic' not found on remote\n"), 2u) << run.out;
  EXPECT_HAS(run.out, "→ root\n  · 'feature' not found on remote\n");
  EXPECT_HAS(run.out, "✔ Merged 'feature': 0 merged, 0 already up to date, 3 skipped\n");
  EXPECT_EQ(head(sandbox, p.lib), lib_before);
  EXPECT_EQ(branch_of(sandbox, p.lib), "");
}

// A branch no remote has merged nothing: a failure, not "Merged".
TEST(Merge, BranchThatNoRemoteHasFails) {
  MergeProject p;
  const std::string before = head(p.sandbox, p.root);
  RunResult run = p.sandbox.velkran(p.root, {"merge", "mistyped"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, "Error: Branch 'mistyped' not found on remote 'origin' in any repository\n");
  EXPECT_EQ(count_of(run.out, "  · 'mistyped' not found on remote\n"), 3u) << run.out;
  EXPECT_LACKS(run.out, "✔ Merged");
  EXPECT_EQ(head(p.sandbox, p.root), before);
}

TEST(Merge, RefusesToStart) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool detach_root;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"detached root", {"merge", "feature"}, true,
       "Error: Root repository is in detached HEAD state. Checkout a branch first.\n"},
      {"branch into itself", {"merge", "main"}, false,
       "Error: Already on 'main' — cannot merge a branch into itself\n"},
      {"remote read as an option", {"merge", "-r", "--upload-pack=touch pwned", "feature"}, false,
       "Error: Invalid remote name '--upload-pack=touch pwned'\n"},
  };
  for (const Case& c : cases) {
    MergeProject p;
    if (c.detach_root) p.sandbox.git(p.root, {"checkout", "--quiet", "--detach"});
    const std::string before = head(p.sandbox, p.root);
    RunResult run = p.sandbox.velkran(p.root, c.args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.error) << c.name;
    EXPECT_LACKS(run.out, "Building submodule tree") << c.name;
    EXPECT_EQ(head(p.sandbox, p.root), before) << c.name;
    EXPECT_FALSE(fs::exists(p.root / "pwned")) << c.name;
  }
}

}  // namespace
}  // namespace velkran::e2e
