// sync, branch, checkout and up on real remotes: the tests look at what git
// reports afterwards (commits, branches, staged pointers, working files) as
// much as at the printed lines.

#include <algorithm>
#include <cctype>

#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

// Ten characters, the length at which the expected output lines show commits.
std::string short_id(const std::string& commit) { return commit.substr(0, 10); }

// The "mode commit" the index of `repo` holds for `path`.
std::string staged_entry(const Sandbox& sandbox, const fs::path& repo, const std::string& path) {
  const std::string listing = sandbox.git(repo, {"ls-files", "--stage", "--", path});
  // A listing line is "mode commit stage path", so the first two fields are enough. A path the
  // index does not hold gives no line, and the result is empty.
  auto fields = text::fields(listing);
  if (fields.size() < 2) return {};
  return std::string(fields[0]) + " " + std::string(fields[1]);
}

// The group key under which copies of `remote` are shown.
std::string group_key(const fs::path& remote) {
  // The remote's path must end in ".git", as four characters are cut off unchecked:
  // "/tmp/Box/lib.git" becomes "/tmp/box/lib".
  std::string key = remote.string();
  key.resize(key.size() - 4);  // ".git"
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII path bytes.
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

// Adds another copy of lib to the root at `path`, commits it, then removes
// its clone again so that only the parent's pointer is left.
void add_uncloned_lib_copy(Sandbox& sandbox, const Project& project, const std::string& path) {
  // The add records the commit the remote is on now, so a test that wants an outdated pointer must
  // call this before it moves the remote on.
  sandbox.git(project.work, {"submodule", "add", "--quiet", project.remotes.at("lib").string(), path});
  sandbox.git(project.work, {"commit", "--quiet", "-m", "add " + path});
  // deinit empties the working directory but leaves the gitlink in the index and the entry in
  // .gitmodules, which is the state of a copy that is declared and not cloned.
  sandbox.git(project.work, {"submodule", "deinit", "--quiet", "-f", path});
}

// Moves the checked-out copy at `dir` to the newest commit of origin/main.
void follow_remote(const Sandbox& sandbox, const fs::path& dir) {
  sandbox.git(dir, {"fetch", "--quiet", "origin"});
  // Checking out a remote-tracking branch detaches HEAD, and the parent's index is not touched:
  // the parent goes on recording the old commit until somebody stages the new one.
  sandbox.git(dir, {"checkout", "--quiet", "origin/main"});
}

// ---------------------------------------------------------------- sync

TEST(Sync, AlignsClonedAndUnclonedCopiesWithTheCanonicalOne) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  // Added before lib moves on, so that all three copies start from the same recorded commit and
  // the canonical one alone is moved ahead below.
  add_uncloned_lib_copy(sandbox, project, "vendor/lib");
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  const std::string old_commit = head(sandbox, app / "lib");
  // Read after the helper's own commit, so that the comparison at the end shows whether sync
  // itself committed anything in the root.
  const std::string root_before = head(sandbox, project.work);

  const std::string new_commit =
      sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}}, "lib moves on");
  follow_remote(sandbox, canonical);
  const std::string key = group_key(project.remotes["lib"]);

  // Dry run: reports both copies, changes nothing.
  RunResult dry = sandbox.velkran(project.work, {"sync", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_HAS(dry.out, "⚙ " + key + " (canonical: libs/lib @ " + short_id(new_commit) + " lib moves on)\n");
  EXPECT_HAS(dry.out, "  ▸ app/lib — would checkout " + short_id(old_commit) + " → " + short_id(new_commit) +
                          " (dry run)\n");
  EXPECT_HAS(dry.out, "  ▸ vendor/lib — would update pointer " + short_id(old_commit) + " → " +
                          short_id(new_commit) + " (not cloned, dry run)\n");
  // The number counts groups and not copies: two copies are behind, but they belong to one
  // repository.
  EXPECT_HAS(dry.out, "\nℹ 1 groups out of sync (dry run — no changes made)\n  Run velkran sync to apply changes\n");
  EXPECT_EQ(head(sandbox, app / "lib"), old_commit);
  EXPECT_EQ(staged_entry(sandbox, app, "lib"), "160000 " + old_commit);
  EXPECT_EQ(staged_entry(sandbox, project.work, "vendor/lib"), "160000 " + old_commit);

  RunResult run = sandbox.velkran(project.work, {"sync"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "  ▸ app/lib — " + short_id(old_commit) + " → " + short_id(new_commit) + "\n");
  EXPECT_HAS(run.out, "  ▸ vendor/lib — pointer " + short_id(old_commit) + " → " + short_id(new_commit) +
                          " (not cloned)\n");
  EXPECT_HAS(run.out, "\n✔ Synced 2 submodules across 1 groups\n"
                      "  Submodule pointers have been staged in parent repos.\n"
                      "  Review with velkran status and commit when ready.\n");
  // The cloned copy is on the canonical commit, detached; both parents have
  // the pointer staged, nothing is committed and the uncloned copy stays so.
  EXPECT_EQ(head(sandbox, app / "lib"), new_commit);
  // The helper gives an empty name for a detached HEAD.
  EXPECT_EQ(branch_of(sandbox, app / "lib"), "");
  // 160000 is the index mode of a gitlink, so this checks that the entry is still a submodule as
  // well as its commit.
  EXPECT_EQ(staged_entry(sandbox, app, "lib"), "160000 " + new_commit);
  EXPECT_EQ(staged_entry(sandbox, project.work, "vendor/lib"), "160000 " + new_commit);
  EXPECT_EQ(head(sandbox, project.work), root_before);
  EXPECT_FALSE(fs::exists(project.work / "vendor" / "lib" / ".git"));
  // libs/lib is missing from this list although its checkout is ahead of what the root records:
  // sync stages the pointers of the copies it aligns, not that of the canonical copy.
  EXPECT_EQ(sandbox.git(project.work, {"diff", "--cached", "--name-only"}), "vendor/lib");

  // A second run must find nothing to do. It compares against the staged pointer for vendor/lib,
  // which has no clone whose HEAD could be read.
  RunResult again = sandbox.velkran(project.work, {"sync"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_HAS(again.out, "\n✔ All duplicate submodules are already in sync!\n");
  EXPECT_LACKS(again.out, "▸");
}

TEST(Sync, FetchesACommitOnlyTheCanonicalCloneHas) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path canonical = project.work / "libs" / "lib";
  // A commit that exists in this one clone makes the fetch from origin unable to supply it, so the
  // copy in app can get it from the canonical clone alone.
  write_file(canonical / "local.txt", "never pushed\n");
  sandbox.git(canonical, {"add", "local.txt"});
  sandbox.git(canonical, {"commit", "--quiet", "-m", "local only"});
  const std::string local_commit = head(sandbox, canonical);

  // A root given as a relative path: the copy must still find the canonical
  // clone when fetching from it.
  RunResult run = sandbox.velkran(sandbox.dir(), {"-C", "work", "sync", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "commit " + short_id(local_commit) + " not found locally, fetching from origin…\n");
  // The full path is expected although the root was typed as "work": the fetch runs inside
  // app/lib, where a relative path would be resolved from the wrong directory.
  EXPECT_HAS(run.out, "    ↓ fetching from local canonical " + canonical.string() + "\n");
  EXPECT_HAS(run.out, "[lib] git fetch -- " + canonical.string() + " " + local_commit + "\n");
  EXPECT_EQ(head(sandbox, project.work / "app" / "lib"), local_commit);
  EXPECT_EQ(staged_entry(sandbox, project.work / "app", "lib"), "160000 " + local_commit);
}

TEST(Sync, LeavesAGroupAloneWhoseCanonicalCopyIsNotCloned) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  // Taken while both copies are still on their recorded commit; it is what the root's pointer to
  // libs/lib must still be at the end.
  const std::string recorded = head(sandbox, app / "lib");
  sandbox.git(project.work, {"submodule", "deinit", "--quiet", "-f", "libs/lib"});
  const std::string lib_new = sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}});
  // Puts app/lib ahead of the recorded commit. Without a real difference the group would count as
  // in sync anyway, and the test would not show that it was skipped.
  follow_remote(sandbox, app / "lib");

  RunResult run = sandbox.velkran(project.work, {"sync", "-v"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "  ⚠ " + group_key(project.remotes["lib"]) +
                          " — canonical copy not initialized, skipping group\n");
  // A skipped group is not counted as out of sync, so the closing line is the same as when nothing
  // differs.
  EXPECT_HAS(run.out, "\n✔ All duplicate submodules are already in sync!\n");
  EXPECT_EQ(head(sandbox, app / "lib"), lib_new);
  EXPECT_EQ(staged_entry(sandbox, project.work, "libs/lib"), "160000 " + recorded);
  EXPECT_EQ(sandbox.git(project.work, {"diff", "--cached", "--name-only"}), "");
}

// ---------------------------------------------------------------- branch

TEST(Branch, SwitchesEveryClonedRepositoryAndCounts) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  // Puts one copy on the branch beforehand, to reach the "already on it" case.
  sandbox.git(canonical, {"checkout", "--quiet", "-b", "feat"});
  // An older "feat" in app: the command moves it to app's current commit.
  const std::string app_commit = head(sandbox, app);
  sandbox.git(app, {"branch", "feat", "HEAD~1"});

  RunResult run = sandbox.velkran(project.work, {"branch", "feat", "-v"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "  ✔ root → feat\n");
  EXPECT_HAS(run.out, "  ✔ app → feat\n");
  EXPECT_HAS(run.out, "  ✔ app/lib → feat\n");
  EXPECT_HAS(run.out, "  · libs/lib — already on 'feat'\n");
  EXPECT_HAS(run.out, "  · extra — not initialized, skipping\n");
  // The five repositories add up as 3 switched (root, app, app/lib), 1 already there (libs/lib)
  // and 1 skipped (extra, which is not cloned).
  EXPECT_HAS(run.out, "\n✔ Switched 3 repo(s) to branch 'feat' (1 already on it, 1 skipped)\n");

  for (const fs::path& dir : {project.work, app, app / "lib", canonical}) {
    EXPECT_EQ(branch_of(sandbox, dir), "feat") << dir;
  }
  // Checking out the older "feat" as it stood would have put app one commit back; the branch has
  // to be moved to the commit app was on.
  EXPECT_EQ(head(sandbox, app), app_commit);
  EXPECT_FALSE(fs::exists(project.work / "extra" / ".git"));
}

// ---------------------------------------------------------------- checkout

TEST(Checkout, SwitchesWhereTheRemoteHasTheBranchAndReportsTheRest) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  // "feature" exists on the root's and lib's remotes only; app/lib holds a
  // local "feature" that has diverged, so its fast-forward fails.
  const std::string root_feature =
      sandbox.commit_to_remote(project.remotes["root"], {{"feature.txt", "f\n"}}, "root feature", "feature");
  const std::string lib_feature =
      sandbox.commit_to_remote(project.remotes["lib"], {{"feature.txt", "f\n"}}, "lib feature", "feature");
  const std::string app_before = head(sandbox, app);
  // The local branch starts from the recorded commit and gains its own commit, while the remote's
  // "feature" gains another. Neither contains the other, so a merge with --ff-only has to fail.
  sandbox.git(app / "lib", {"checkout", "--quiet", "-b", "feature"});
  write_file(app / "lib" / "mine.txt", "mine\n");
  sandbox.git(app / "lib", {"add", "mine.txt"});
  sandbox.git(app / "lib", {"commit", "--quiet", "-m", "a local subject that is quite a lot longer than fifty bytes"});
  const std::string diverged = head(sandbox, app / "lib");
  // Goes back to the commit before the local one, detached, so that the command really has to
  // switch this copy and does not find it on the branch already.
  sandbox.git(app / "lib", {"checkout", "--quiet", "--detach", "HEAD~1"});

  RunResult run = sandbox.velkran(project.work, {"co", "feature"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "\n→ root\n  ✔ → feature\n");
  EXPECT_HAS(run.out, "\nUpdating submodules...\n");
  EXPECT_HAS(run.out, "\n→ app\n  · branch not found on remote, skipping\n");
  EXPECT_HAS(run.out, "\n→ app/lib\n  ✔ → feature\n  ⚠ pull (ff-only) failed: git merge --ff-only origin/feature failed in ");
  EXPECT_HAS(run.out, "\n→ libs/lib\n  ✔ → feature\n");
  EXPECT_HAS(run.out, "\n⚠ Duplicate submodules on DIFFERENT commits:\n\n");
  // The subject is cut to 50 characters: 49 of its own, up to the "f" of "fifty", and the
  // ellipsis.
  EXPECT_HAS(run.out, "    · app/lib " + short_id(diverged) + " a local subject that is quite a lot longer than f…\n");
  EXPECT_HAS(run.out, "    ★ libs/lib " + short_id(lib_feature) + " lib feature\n");
  EXPECT_EQ(count_of(run.out, "Run `velkran sync` to align all copies to the canonical commit"), 1u);
  // The failed fast-forward does not undo the switch, so app/lib counts as switched along with
  // root and libs/lib. The two skipped are app, whose remote lacks the branch, and extra.
  EXPECT_HAS(run.out, "\n✔ Checked out 'feature': 3 switched, 0 already on it, 2 skipped\n");
  EXPECT_HAS(run.out, "\n⚠ Pull warnings (1):\n  · app/lib: git merge --ff-only origin/feature failed in ");

  EXPECT_EQ(branch_of(sandbox, project.work), "feature");
  EXPECT_EQ(upstream_of(sandbox, project.work), "origin/feature");
  EXPECT_EQ(head(sandbox, project.work), root_feature);
  EXPECT_EQ(branch_of(sandbox, app), "");
  EXPECT_EQ(head(sandbox, app), app_before);
  EXPECT_EQ(branch_of(sandbox, canonical), "feature");
  EXPECT_EQ(upstream_of(sandbox, canonical), "origin/feature");
  EXPECT_EQ(head(sandbox, canonical), lib_feature);
  EXPECT_EQ(branch_of(sandbox, app / "lib"), "feature");
  // The copy stays on its own commit: a failed fast-forward must neither merge nor drop local
  // work.
  EXPECT_EQ(head(sandbox, app / "lib"), diverged);

  // Again without pulling: everything that could switch already has, and
  // the root did not move, so the submodules are left alone.
  RunResult again = sandbox.velkran(project.work, {"checkout", "feature", "--no-pull"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_HAS(again.out, "\n→ root\n  · already on 'feature'\n");
  EXPECT_LACKS(again.out, "Updating submodules...");
  EXPECT_HAS(again.out, "\n✔ Checked out 'feature': 0 switched, 3 already on it, 2 skipped\n");
  // app/lib still differs from its remote branch, but with --no-pull no fast-forward is tried, so
  // there is nothing to warn about.
  EXPECT_LACKS(again.out, "Pull warnings");
}

TEST(Checkout, RootBranchMissingOnTheRemoteLeavesTheRootAsItIs) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const std::string lib_feature =
      sandbox.commit_to_remote(project.remotes["lib"], {{"feature.txt", "f\n"}}, "lib feature", "feature");
  const std::string root_before = head(sandbox, project.work);

  RunResult run = sandbox.velkran(project.work, {"checkout", "feature"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "\n→ root\n  · branch 'feature' not found on origin, leaving as-is\n");
  // The submodules are updated after the root has moved to another commit; here it stays on main,
  // so the step is left out.
  EXPECT_LACKS(run.out, "Updating submodules...");
  // Both lib copies fast-forward to the same remote commit, so they agree even though the root
  // does not record it.
  EXPECT_LACKS(run.out, "DIFFERENT commits");
  // Switched are the two lib copies; skipped are root, app and extra.
  EXPECT_HAS(run.out, "\n✔ Checked out 'feature': 2 switched, 0 already on it, 3 skipped\n");
  EXPECT_EQ(head(sandbox, project.work), root_before);
  EXPECT_EQ(branch_of(sandbox, project.work), "main");
  EXPECT_EQ(head(sandbox, project.work / "libs" / "lib"), lib_feature);
  EXPECT_EQ(head(sandbox, project.work / "app" / "lib"), lib_feature);
}

TEST(ForcedCheckout, DiscardsLocalChangesAndResetsToTheRemoteBranch) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  // The root and lib get the branch and app does not, so the run covers both a submodule that is
  // switched and one that is merely reset.
  const std::string root_release =
      sandbox.commit_to_remote(project.remotes["root"], {{"release.txt", "r\n"}}, "root release", "release");
  const std::string lib_release =
      sandbox.commit_to_remote(project.remotes["lib"], {{"release.txt", "r\n"}}, "lib release", "release");
  const std::string app_recorded = head(sandbox, app);

  // Changes to tracked files that the new branches do not touch: a plain
  // "checkout -B" would carry them over.
  write_file(project.work / "root.txt", "changed\n");
  write_file(app / "app.txt", "changed\n");
  write_file(app / "lib" / "lib.txt", "changed\n");
  write_file(canonical / "lib.txt", "changed\n");
  write_file(project.work / "untracked.txt", "stays\n");

  RunResult run = sandbox.velkran(project.work, {"-f", "checkout", "release"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "⚡ Force checkout: resetting everything to origin/release\n");
  EXPECT_HAS(run.out, "\n  ⚠ 4 repo(s) have uncommitted changes (will be discarded):\n"
                      "    · (root)\n    · app\n    · app/lib\n    · libs/lib\n\n");
  EXPECT_HAS(run.out, "  ✔ root → origin/release\n");
  EXPECT_HAS(run.out, "\nReinitializing submodules...\n");
  EXPECT_HAS(run.out, "  ✔ submodules reset to recorded commits\n");
  EXPECT_HAS(run.out, "  ✔ app/lib → release\n");
  EXPECT_HAS(run.out, "  ✔ libs/lib → release\n");
  EXPECT_HAS(run.out, "\nSyncing duplicate submodules...\n");
  EXPECT_HAS(run.out, "✔ All duplicate submodules are already in sync!\n");
  // These counts leave out the root, which has its own line above: the two lib copies are
  // switched, app and extra are skipped.
  EXPECT_HAS(run.out, "\n✔ Force checkout 'release': 2 switched, 2 skipped\n");

  EXPECT_EQ(branch_of(sandbox, project.work), "release");
  EXPECT_EQ(head(sandbox, project.work), root_release);
  EXPECT_EQ(read_file(project.work / "root.txt"), "root\n");
  // Discarding covers tracked files; an untracked file survives the forced checkout.
  EXPECT_EQ(read_file(project.work / "untracked.txt"), "stays\n");
  // Without the branch on its remote, app goes to the commit the root records, and its changed
  // file is restored all the same.
  EXPECT_EQ(head(sandbox, app), app_recorded);
  EXPECT_EQ(read_file(app / "app.txt"), "app\n");
  for (const fs::path& dir : {app / "lib", canonical}) {
    EXPECT_EQ(branch_of(sandbox, dir), "release") << dir;
    EXPECT_EQ(head(sandbox, dir), lib_release) << dir;
    EXPECT_EQ(read_file(dir / "lib.txt"), "lib\n") << dir;
    EXPECT_EQ(sandbox.git(dir, {"status", "--porcelain"}), "") << dir;
  }
}

// Every copy announced as discarded is discarded, also a nested one whose
// remote lacks the branch; a copy that is not cloned stays so.
TEST(ForcedCheckout, DiscardsNestedCopiesWithoutTheBranchAndClonesNothing) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path nested = app / "lib";
  const fs::path canonical = project.work / "libs" / "lib";
  sandbox.commit_to_remote(project.remotes["root"], {{"release.txt", "r\n"}}, "root release", "release");
  const std::string app_release =
      sandbox.commit_to_remote(project.remotes["app"], {{"release.txt", "r\n"}}, "app release", "release");
  const std::string lib_recorded = head(sandbox, nested);

  // The index gets one version of the file and the working directory another. Restoring the file
  // from the index would leave "changed", so the check for "lib" below passes only if both are
  // reset.
  write_file(nested / "lib.txt", "changed\n");
  sandbox.git(nested, {"add", "lib.txt"});
  write_file(nested / "lib.txt", "changed again\n");
  write_file(canonical / "lib.txt", "changed\n");

  RunResult run = sandbox.velkran(project.work, {"checkout", "-f", "release"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_HAS(run.out, "will be discarded):\n    · (root)\n    · app\n    · app/lib\n    · libs/lib\n\n");
  EXPECT_HAS(run.out, "  ✔ app → release\n");
  // app is the one switched; app/lib, libs/lib and extra are the three skipped. Being skipped for
  // lack of the branch does not spare the two lib copies from having their changes discarded.
  EXPECT_HAS(run.out, "\n✔ Force checkout 'release': 1 switched, 3 skipped\n");

  EXPECT_EQ(head(sandbox, app), app_release);
  // The root records the app of its own release commit, not app's release
  // tip: only that pointer may differ.
  for (const fs::path& dir : {project.work, app, nested, canonical}) {
    EXPECT_EQ(sandbox.git(dir, {"status", "--porcelain", "-uno", "--ignore-submodules=all"}), "") << dir;
  }
  // Submodules are not ignored here, so this also checks that app/lib sits on the commit app's
  // release records.
  EXPECT_EQ(sandbox.git(app, {"status", "--porcelain", "-uno"}), "");
  EXPECT_EQ(read_file(nested / "lib.txt"), "lib\n");
  EXPECT_EQ(head(sandbox, nested), lib_recorded);
  EXPECT_EQ(read_file(canonical / "lib.txt"), "lib\n");
  EXPECT_FALSE(fs::exists(project.work / "extra" / ".git"));
  // The directory of a submodule that is not cloned exists but must stay empty.
  EXPECT_TRUE(fs::is_empty(project.work / "extra"));
}

TEST(ForcedCheckout, StopsBeforeTouchingSubmodulesWhenTheBranchIsMissing) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path canonical = project.work / "libs" / "lib";
  write_file(canonical / "lib.txt", "changed\n");

  RunResult run = sandbox.velkran(project.work, {"checkout", "-f", "nowhere"});
  EXPECT_EQ(run.status, 1);
  // The root counts too: its submodule has modified content.
  EXPECT_HAS(run.out, "2 repo(s) have uncommitted changes (will be discarded):\n    · (root)\n    · libs/lib\n");
  EXPECT_HAS(run.err, "Error: Branch 'nowhere' not found on remote 'origin'");
  EXPECT_LACKS(run.out, "Reinitializing submodules...");
  // The list of changes to be discarded is printed before the branch is found to be missing, so
  // the announcement alone must not have cost the user anything.
  EXPECT_EQ(read_file(canonical / "lib.txt"), "changed\n");
  EXPECT_EQ(branch_of(sandbox, project.work), "main");
}

// ---------------------------------------------------------------- up

TEST(Up, PullsInitialisesFastForwardsAndMovesDetachedCopies) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  // On a branch, this copy takes the fast-forward route; app and app/lib stay detached and take
  // the route by their parent's pointer.
  sandbox.git(canonical, {"checkout", "--quiet", "main"});

  // Upstream: lib moves on; app records the new lib commit; the root records
  // that app commit and gains a new submodule "tools".
  const std::string lib_new = sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}});
  fs::path app_scratch = sandbox.scratch_clone(project.remotes["app"]);
  sandbox.git(app_scratch, {"submodule", "update", "--quiet", "--init"});
  // Moving the checkout is what changes the pointer: the "commit -am" that follows stages the
  // submodule's new HEAD as app's record.
  follow_remote(sandbox, app_scratch / "lib");
  sandbox.git(app_scratch, {"commit", "--quiet", "-am", "app takes new lib"});
  sandbox.git(app_scratch, {"push", "--quiet", "origin", "HEAD:main"});
  const std::string app_new = head(sandbox, app_scratch);
  fs::path tools = sandbox.make_remote("tools");
  fs::path root_scratch = sandbox.scratch_clone(project.remotes["root"]);
  // Clones app alone, since a submodule must be checked out before its new commit can be recorded;
  // the others keep their old pointers.
  sandbox.git(root_scratch, {"submodule", "update", "--quiet", "--init", "--", "app"});
  follow_remote(sandbox, root_scratch / "app");
  sandbox.git(root_scratch, {"submodule", "add", "--quiet", tools.string(), "tools"});
  sandbox.git(root_scratch, {"commit", "--quiet", "-am", "new app, tools"});
  sandbox.git(root_scratch, {"push", "--quiet", "origin", "HEAD:main"});
  const std::string root_new = head(sandbox, root_scratch);

  RunResult run = sandbox.velkran(project.work, {"up"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "→ main repository\n  Pulling latest changes...\n");
  EXPECT_HAS(run.out, "\nSyncing submodule URLs...\n");
  EXPECT_HAS(run.out, "Initializing new submodules...\n");
  EXPECT_HAS(run.out, "\nUpdating submodules...\n");
  EXPECT_HAS(run.out, "  ↓ app → " + short_id(app_new) + " (parent pointer)\n");
  // app's old commit records the old lib, so this holds only if app was moved before the pointer
  // for app/lib was read.
  EXPECT_HAS(run.out, "  ↓ app/lib → " + short_id(lib_new) + " (parent pointer)\n");
  EXPECT_HAS(run.out, "  ↓ libs/lib [main]\n");
  EXPECT_LACKS(run.out, "DIFFERENT commits");
  // Pulled is libs/lib, synced are app and app/lib. The two skipped are tools and extra, which
  // were cloned moments before at the commit their parent records.
  EXPECT_HAS(run.out, "\n✔ Up to date: 1 pulled, 2 synced to parent, 2 skipped\n");

  EXPECT_EQ(head(sandbox, project.work), root_new);
  EXPECT_EQ(head(sandbox, app), app_new);
  EXPECT_EQ(head(sandbox, app / "lib"), lib_new);
  EXPECT_EQ(branch_of(sandbox, canonical), "main");
  EXPECT_EQ(head(sandbox, canonical), lib_new);
  EXPECT_TRUE(fs::exists(project.work / "tools" / ".git"));
  EXPECT_TRUE(fs::exists(project.work / "extra" / ".git"));

  RunResult again = sandbox.velkran(project.work, {"up"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_LACKS(again.out, "Initializing new submodules...");
  // libs/lib counts as pulled again, because a fast-forward that succeeds is counted even when it
  // brings nothing new. The other four are detached and already at their pointers.
  EXPECT_HAS(again.out, "\n✔ Up to date: 1 pulled, 4 skipped\n");
}

TEST(Up, ResetPutsSubmodulesOfEveryDepthOnTheirRecordedCommits) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const fs::path canonical = project.work / "libs" / "lib";
  const std::string recorded = head(sandbox, canonical);
  const std::string lib_new = sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}});
  follow_remote(sandbox, canonical);
  follow_remote(sandbox, app / "lib");
  // A staged edit git can carry over stays, as it did before.
  write_file(app / "lib" / "notes.txt", "mine\n");
  // The update is run without --force, so git keeps a staged new file that does not clash with the
  // commit it checks out.
  sandbox.git(app / "lib", {"add", "notes.txt"});

  RunResult run = sandbox.velkran(project.work, {"up", "--reset", "-v"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_HAS(run.out, "Resetting submodules to recorded commits...\n");
  // Level by level, each URL checked before git sees it.
  EXPECT_HAS(run.out, "  ▸ [work] git submodule update --init -- app libs/lib extra\n");
  // A separate call inside app replaces git's own recursion; it can come only after the root's
  // call, which decides the commit of app whose .gitmodules is read.
  EXPECT_HAS(run.out, "  ▸ [app] git submodule update --init -- lib\n");
  EXPECT_LACKS(run.out, "Duplicate submodules on DIFFERENT commits");
  EXPECT_HAS(run.out, "\n✔ Submodules reset to recorded commits\n");
  EXPECT_LACKS(run.out, "Updating submodules...");

  EXPECT_EQ(head(sandbox, canonical), recorded);
  // "HEAD:lib" names the commit that app's HEAD records for lib, so the expected value comes from
  // app itself and not from the other copy.
  EXPECT_EQ(head(sandbox, app / "lib"), sandbox.git(app, {"rev-parse", "HEAD:lib"}));
  EXPECT_EQ(read_file(app / "lib" / "notes.txt"), "mine\n");
  EXPECT_TRUE(fs::exists(project.work / "extra" / ".git"));
}

TEST(Up, OneNestedSubmoduleByPathFromTheRootOrFromItsParent) {
  struct Case {
    std::vector<std::string> args;
    std::string closing;
  };
  // The same submodule is named by its path from the root and by its path in app. The closing line
  // repeats the name as typed, while the opening line gives the path from the root in all three
  // cases.
  const Case cases[] = {
      {{"up", "app/lib", "-v"}, "\n✔ app/lib updated: 1 synced to parent\n"},
      {{"up", "lib", "-v"}, "\n✔ lib updated: 1 synced to parent\n"},
      {{"up", "lib", "--reset", "-v"}, "\n✔ lib reset to recorded commit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::join(c.args, " "));
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path app = project.work / "app";
    const std::string old_lib = head(sandbox, app / "lib");
    // app records a newer lib commit than its clone is on; libs/lib moves on
    // too but lies outside the submodule asked for.
    const std::string lib_new = sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}});
    // Brings the new commit into the clone without checking it out, so HEAD stays behind the
    // pointer written next.
    sandbox.git(app / "lib", {"fetch", "--quiet", "origin"});
    // Writes the gitlink straight into app's index. Nothing is committed, so the update has to go
    // by the index and not by app's HEAD commit.
    sandbox.git(app, {"update-index", "--cacheinfo", "160000," + lib_new + ",lib"});
    // On a branch and behind its remote, this copy would be fast-forwarded if the update reached
    // beyond the submodule asked for; the checks below would then see its line and its new commit.
    sandbox.git(project.work / "libs" / "lib", {"checkout", "--quiet", "main"});

    RunResult run = sandbox.velkran(project.work, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_HAS(run.out, "→ Updating submodule: app/lib\n");
    EXPECT_HAS(run.out, "  ▸ [app] git submodule sync -- lib\n");
    EXPECT_HAS(run.out, c.closing);
    EXPECT_LACKS(run.out, "libs/lib [");
    EXPECT_EQ(head(sandbox, app / "lib"), lib_new);
    EXPECT_EQ(head(sandbox, project.work / "libs" / "lib"), old_lib);
  }
}

TEST(Up, NamesAnUnknownOrUnclonedSubmodule) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  struct Case {
    std::string name;
    std::string error;
  };
  // The list of available names follows discovery order, with app/lib right after app, and
  // includes extra although it is not cloned. Asking for extra then gives a different error from
  // an unknown name.
  const Case cases[] = {
      {"nope", "Error: Submodule 'nope' not found.\nAvailable submodules:\n  app\n  app/lib\n  libs/lib\n  extra\n"},
      {"extra", "Error: Submodule 'extra' is not initialized. Run `velkran init` first.\n"},
  };
  for (const auto& c : cases) {
    RunResult run = sandbox.velkran(project.work, {"up", c.name});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_HAS(run.err, c.error);
    // Both errors must come before the update is announced.
    EXPECT_LACKS(run.out, "Updating submodule");
  }
}

}  // namespace
}  // namespace velkran::e2e
