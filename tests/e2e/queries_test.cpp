#include "fixture.hpp"
#include "repo_state.hpp"

#include "git/operations.hpp"
#include "git/queries.hpp"

namespace velkran::e2e {
namespace {

TEST(Queries, BranchesAndRemotes) {
  Sandbox sandbox;
  fs::path remote = sandbox.make_remote("repo");
  sandbox.commit_to_remote(remote, {{"d.txt", "d\n"}}, "develop work", "develop");
  sandbox.git(remote, {"symbolic-ref", "HEAD", "refs/heads/develop"});
  fs::path work = sandbox.clone(remote, "work");

  EXPECT_EQ(git::current_branch(work).value(), "develop");
  EXPECT_EQ(git::head_commit(work).value(), sandbox.git(work, {"rev-parse", "HEAD"}));
  EXPECT_EQ(git::remote_url(work), remote.string());
  EXPECT_EQ(git::remote_default_branch(work, "origin"), "develop");
  EXPECT_EQ(git::remote_default_branch(work, "nowhere"), "");
  EXPECT_TRUE(git::remote_branch_exists(work, "origin", "main"));
  EXPECT_FALSE(git::remote_branch_exists(work, "origin", "missing"));
  EXPECT_FALSE(git::remote_branch_exists(work, "nowhere", "main"));
  EXPECT_FALSE(git::merge_in_progress(work));

  // A repository without any commit has no HEAD commit.
  fs::path unborn = sandbox.dir() / "unborn";
  sandbox.git(sandbox.dir(), {"init", "-q", unborn.string()});
  EXPECT_EQ(git::head_commit(unborn).value(), "");

  // Already on the branch: nothing happens, nothing is printed.
  ASSERT_TRUE(git::switch_branch(work, "develop").has_value());
  // A branch that only the remote has is checked out tracking it.
  ASSERT_TRUE(git::switch_branch(work, "main").has_value());
  EXPECT_EQ(git::current_branch(work).value(), "main");
  EXPECT_EQ(sandbox.git(work, {"rev-parse", "--abbrev-ref", "main@{u}"}), "origin/main");
  // A new name is created at the current commit.
  std::string head = git::head_commit(work).value();
  ASSERT_TRUE(git::switch_branch(work, "feature").has_value());
  EXPECT_EQ(git::current_branch(work).value(), "feature");
  EXPECT_EQ(git::head_commit(work).value(), head);

  // Detached HEAD: no branch name; git failing is an error, not a detached HEAD.
  sandbox.git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(git::current_branch(work).value(), std::nullopt);
  EXPECT_FALSE(git::current_branch(sandbox.dir() / "missing").has_value());
  EXPECT_FALSE(git::head_commit(sandbox.dir() / "missing").has_value());

  ASSERT_TRUE(git::checkout_tracking(work, "develop", "origin").has_value());
  EXPECT_EQ(git::current_branch(work).value(), "develop");
  EXPECT_FALSE(git::checkout_tracking(work, "missing", "origin").has_value());
}

TEST(Queries, TrackedChangesAndRecordedCommits) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::path app = project.work / "app";

  EXPECT_FALSE(git::has_tracked_changes(project.work).value());
  write_file(project.work / "untracked.txt", "x\n");
  EXPECT_FALSE(git::has_tracked_changes(project.work).value());
  write_file(project.work / "root.txt", "changed\n");
  EXPECT_TRUE(git::has_tracked_changes(project.work).value());
  EXPECT_FALSE(git::has_tracked_changes(project.work / "missing").has_value());

  std::string recorded = sandbox.git(project.work, {"rev-parse", "HEAD:app"});
  EXPECT_EQ(git::recorded_commit(project.work, "app").value(), recorded);

  // A staged pointer counts before it is committed.
  write_file(app / "app.txt", "new\n");
  sandbox.git(app, {"commit", "-qam", "move"});
  sandbox.git(project.work, {"add", "app"});
  EXPECT_EQ(git::recorded_commit(project.work, "app").value(), git::head_commit(app).value());

  auto missing = git::recorded_commit(project.work, "nothing-here");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "Could not parse submodule commit for 'nothing-here' in " + project.work.string());

  // Moving a copy to `commit` loses its edits unless the commit holds them.
  fs::path lib = project.work / "libs/lib";
  sandbox.git(lib, {"checkout", "-q", "-b", "edited"});
  write_file(lib / "lib.txt", "edited\n");
  sandbox.git(lib, {"commit", "-qam", "edited"});
  const std::string edited = head(sandbox, lib);
  sandbox.git(lib, {"checkout", "-q", "--detach", "HEAD~1"});
  struct EditCase {
    const char* content;  // of lib.txt; nullptr leaves the copy clean
    bool kept;
  };
  for (const EditCase& c : {EditCase{nullptr, true}, EditCase{"edited\n", true}, EditCase{"other\n", false}}) {
    SCOPED_TRACE(c.content ? c.content : "clean");
    sandbox.git(lib, {"checkout", "-q", "--", "."});
    if (c.content) write_file(lib / "lib.txt", c.content);
    EXPECT_EQ(git::edits_in_commit(lib, edited).value(), c.kept);
  }
  sandbox.git(lib, {"checkout", "-q", "--", "."});
  // A moved submodule pointer is an edit too, the only one here.
  fs::path app_dir = project.work / "app";
  sandbox.git(app_dir, {"reset", "-q", "--hard"});
  sandbox.git(app_dir, {"update-index", "--cacheinfo", "160000," + std::string(40, '2') + ",lib"});
  EXPECT_FALSE(git::edits_in_commit(app_dir, head(sandbox, app_dir)).value());

  EXPECT_TRUE(git::has_ref(project.work, "HEAD").value());
  EXPECT_FALSE(git::has_ref(project.work, "refs/heads/missing").value());

  // A repository git cannot read is an error for every change check, never clean.
  fs::path broken = project.work / "libs/lib";
  write_file(broken / "lib.txt", "edit\n");
  write_file(broken / ".git", "gitdir: ../nowhere\n");
  EXPECT_FALSE(git::has_tracked_changes(broken).has_value());
  EXPECT_FALSE(git::has_staged_changes(broken).has_value());
  EXPECT_FALSE(git::has_unstaged_changes(broken).has_value());
  EXPECT_FALSE(git::has_ref(broken, "HEAD").has_value());
}

}  // namespace
}  // namespace velkran::e2e
