// A developer's everyday loop on a small product with one library checked
// out twice: branch, edit, add, push, a teammate's push, up, merge; run from
// wherever the developer happens to be, and never claiming a success that
// was not reached.

#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

//   app (root)
//   ├─ libs/net            net.git
//   │  └─ deps/shared      shared.git, second copy
//   └─ libs/shared         shared.git, canonical copy
class DailyLoop : public ::testing::Test {
 protected:
  Sandbox sandbox;
  fs::path shared_remote = sandbox.make_remote("shared", {{"shared.txt", "shared\n"}});
  fs::path net_remote = sandbox.make_remote("net", {{"net.txt", "net\n"}});
  fs::path app_remote = sandbox.make_remote("app", {{"app.txt", "app\n"}});
  fs::path work = make_tree();
  fs::path net = work / "libs" / "net";
  fs::path deps_shared = net / "deps" / "shared";
  fs::path shared = work / "libs" / "shared";

  fs::path make_tree() {
    sandbox.add_submodule(net_remote, shared_remote.string(), "deps/shared");
    fs::path scratch = sandbox.scratch_clone(app_remote);
    sandbox.git(scratch, {"submodule", "add", "--quiet", net_remote.string(), "libs/net"});
    sandbox.git(scratch, {"submodule", "add", "--quiet", shared_remote.string(), "libs/shared"});
    sandbox.git(scratch, {"commit", "--quiet", "-m", "add libraries"});
    sandbox.git(scratch, {"push", "--quiet", "origin", "HEAD"});
    return sandbox.clone(app_remote, "app");
  }

  RunResult velkran(const std::vector<std::string>& args) const { return sandbox.velkran(work, args); }
  RunResult velkran_in(const fs::path& cwd, const std::vector<std::string>& args) const {
    return sandbox.velkran(cwd, args);
  }
  std::string head_of(const fs::path& dir) const { return head(sandbox, dir); }
  // The commit `branch` points at in a bare remote; empty when absent.
  std::string remote_tip(const fs::path& bare, const std::string& branch) const {
    RunResult result = sandbox.git_result(bare, {"rev-parse", "-q", "--verify", "refs/heads/" + branch});
    return result.status == 0 ? std::string(text::trim(result.out)) : "";
  }
  // The index's changes against HEAD, as "X path" lines.
  std::string staged(const fs::path& dir) const {
    return sandbox.git(dir, {"diff", "--cached", "--name-status", "--no-renames"});
  }
  void commit_here(const fs::path& dir, const std::string& file, const std::string& message) const {
    write_file(dir / file, message + "\n");
    sandbox.git(dir, {"add", file});
    sandbox.git(dir, {"commit", "--quiet", "-m", message});
  }
};

TEST_F(DailyLoop, PushedBranchesTrackTheirRemoteSoUpPullsATeammatesWork) {
  ASSERT_EQ(velkran({"branch", "feature"}).status, 0);
  write_file(shared / "shared.txt", "mine\n");
  write_file(net / "net.txt", "mine\n");
  RunResult pushed = velkran({"push", "-m", "my work", "-a"});
  ASSERT_EQ(pushed.status, 0) << pushed.out << pushed.err;
  for (const fs::path& dir : {work, net, shared}) {
    EXPECT_EQ(upstream_of(sandbox, dir), "origin/feature") << dir;
  }

  const std::string their_app = sandbox.commit_to_remote(app_remote, {{"notes.txt", "theirs\n"}}, "their app",
                                                         "feature");
  const std::string their_shared =
      sandbox.commit_to_remote(shared_remote, {{"more.txt", "theirs\n"}}, "their shared", "feature");
  RunResult up = velkran({"up"});
  ASSERT_EQ(up.status, 0) << up.out << up.err;
  EXPECT_HAS(up.out, "✔ Up to date");
  EXPECT_EQ(head_of(work), their_app);
  EXPECT_EQ(head_of(shared), their_shared);
  EXPECT_EQ(head_of(deps_shared), their_shared);

  // Push without a message: a branch made by hand gets its upstream as well.
  sandbox.git(net, {"switch", "--quiet", "-c", "topic"});
  commit_here(net, "topic.txt", "topic work");
  RunResult only = velkran({"push"});
  ASSERT_EQ(only.status, 0) << only.out << only.err;
  EXPECT_EQ(remote_tip(net_remote, "topic"), head_of(net));
  EXPECT_EQ(upstream_of(sandbox, net), "origin/topic");
}

TEST_F(DailyLoop, UpOnABranchWithoutUpstream) {
  // A branch the remote lacks: nothing to pull for the root, and up goes on.
  sandbox.git(work, {"switch", "--quiet", "-c", "solo"});
  const std::string before = head_of(work);
  RunResult alone = velkran({"up"});
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
  EXPECT_HAS(alone.out, "  ℹ root [solo] — not on 'origin', nothing to pull\n");
  EXPECT_HAS(alone.out, "✔ Up to date");
  EXPECT_LACKS(alone.err, "git pull");
  EXPECT_EQ(head_of(work), before);

  // A teammate's branch taken by name without tracking it: up pulls it.
  const std::string theirs = sandbox.commit_to_remote(app_remote, {{"notes.txt", "theirs\n"}}, "theirs", "review");
  sandbox.git(work, {"switch", "--quiet", "-c", "review", "main"});
  RunResult pulled = velkran({"up"});
  ASSERT_EQ(pulled.status, 0) << pulled.out << pulled.err;
  EXPECT_EQ(head_of(work), theirs);
}

TEST_F(DailyLoop, AddStagesEverythingUnderAPathInTheRepositoryThatOwnsIt) {
  write_file(work / "docs" / "guide.md", "new in the root\n");
  write_file(net / "net.txt", "changed\n");
  write_file(net / "src" / "socket.c", "new in net\n");
  fs::remove(deps_shared / "shared.txt");
  write_file(shared / "extra.txt", "new in shared\n");
  // A commit made inside libs/shared moves its HEAD: its pointer in the root
  // is staged only when a path names libs/shared itself.
  commit_here(shared, "local.txt", "local commit");
  const std::string all_net = "M\tnet.txt\nA\tsrc/socket.c";

  struct Case {
    std::string name;
    fs::path cwd;
    std::vector<std::string> paths;
    std::string root, net, deps, shared;  // what each index then holds
  };
  const Case cases[] = {
      {"the whole tree", work, {"."}, "A\tdocs/guide.md", all_net, "D\tshared.txt", "A\textra.txt"},
      {"a directory holding submodules, typed from a subdirectory", work / "docs", {"../libs"}, "", all_net,
       "D\tshared.txt", "A\textra.txt"},
      {"the subdirectory itself", work / "docs", {"."}, "A\tdocs/guide.md", "", "", ""},
      {"a submodule by name", work, {"libs/shared"}, "M\tlibs/shared", "", "", "A\textra.txt"},
      {"a directory inside a submodule", work, {"libs/net/src"}, "", "A\tsrc/socket.c", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& dir : {work, net, deps_shared, shared}) sandbox.git(dir, {"reset", "--quiet"});
    std::vector<std::string> args = {"add"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    RunResult result = velkran_in(c.cwd, args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_HAS(result.out, "✔ Staged 1 path(s)");
    EXPECT_EQ(staged(work), c.root);
    EXPECT_EQ(staged(net), c.net);
    EXPECT_EQ(staged(deps_shared), c.deps);
    EXPECT_EQ(staged(shared), c.shared);
  }
}

TEST_F(DailyLoop, RunsFromAnywhereInsideTheTree) {
  fs::create_directories(work / "docs" / "api");
  RunResult whole = velkran_in(work / "docs" / "api", {"branch", "feature"});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  EXPECT_LACKS(whole.err, "is a submodule of");
  for (const fs::path& dir : {work, net, deps_shared, shared}) EXPECT_EQ(branch_of(sandbox, dir), "feature") << dir;

  // Inside a submodule's working copy: that submodule alone, said once.
  const std::string top = fs::canonical(work).string();
  const auto notice = [&](const std::string& path) {
    return "ℹ " + path + " is a submodule of " + top + ": working on it alone; run velkran in " + top +
           " for the whole project\n";
  };
  fs::create_directories(net / "src");
  struct Case {
    fs::path cwd;
    std::string path;
  };
  const Case cases[] = {{net, "libs/net"}, {net / "src", "libs/net"}, {deps_shared, "libs/net/deps/shared"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd.string());
    RunResult status = velkran_in(c.cwd, {"status"});
    ASSERT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_EQ(status.err, notice(c.path));
  }
  RunResult part = velkran_in(net / "src", {"branch", "topic"});
  ASSERT_EQ(part.status, 0) << part.out << part.err;
  EXPECT_EQ(branch_of(sandbox, net), "topic");
  EXPECT_EQ(branch_of(sandbox, deps_shared), "topic");
  EXPECT_EQ(branch_of(sandbox, work), "feature");
  EXPECT_EQ(branch_of(sandbox, shared), "feature");
}

TEST_F(DailyLoop, MergePausedOnAConflictFails) {
  sandbox.git(work, {"switch", "--quiet", "-c", "feature"});
  commit_here(work, "app.txt", "mine");
  sandbox.commit_to_remote(app_remote, {{"app.txt", "theirs\n"}}, "theirs");
  RunResult merge = velkran({"merge", "main"});
  EXPECT_EQ(merge.status, 1) << merge.out << merge.err;
  EXPECT_HAS(merge.out, "Merge paused");
  EXPECT_HAS(merge.err, "Error: Merge of 'main' paused in root");
  EXPECT_HAS(merge.err, "velkran merge --abort");
  EXPECT_EQ(sandbox.git_result(work, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).status, 0);

  RunResult abort = velkran({"merge", "--abort"});
  ASSERT_EQ(abort.status, 0) << abort.out << abort.err;
  EXPECT_NE(sandbox.git_result(work, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).status, 0);
}

TEST_F(DailyLoop, UpNamesTheRepositoriesItCouldNotUpdate) {
  sandbox.git(shared, {"switch", "--quiet", "main"});
  commit_here(shared, "mine.txt", "mine");
  const std::string mine = head_of(shared);
  sandbox.commit_to_remote(shared_remote, {{"theirs.txt", "theirs\n"}}, "theirs");
  const std::string their_app = sandbox.commit_to_remote(app_remote, {{"notes.txt", "theirs\n"}}, "their app");

  RunResult up = velkran({"up"});
  EXPECT_EQ(up.status, 1) << up.out << up.err;
  EXPECT_HAS(up.out, "merge failed (non-fatal)");
  EXPECT_HAS(up.out, "; not updated: libs/shared\n");
  EXPECT_LACKS(up.out, "✔ Up to date");
  EXPECT_HAS(up.err, "Error: Could not fast-forward libs/shared");
  // The rest was done, and nothing of the developer's was touched.
  EXPECT_EQ(head_of(work), their_app);
  EXPECT_EQ(head_of(shared), mine);
}

TEST_F(DailyLoop, GitSaysWhatItDidOnlyWithVerbose) {
  // What git prints when it succeeds, in any of the repositories.
  const char* const chatter[] = {"Switched to", "Already on", "Synchronizing submodule url", "Your branch is",
                                 "Submodule path", "HEAD is now at", "Fast-forward", "Already up to date", "Cloning into",
                                 "Reset branch"};
  const auto quiet = [&](const std::vector<std::string>& args) {
    RunResult run = velkran(args);
    EXPECT_EQ(run.status, 0) << args[0] << run.out << run.err;
    for (const char* line : chatter) EXPECT_LACKS(run.out + run.err, line) << args[0];
  };
  const auto loud = [&](std::vector<std::string> args, const std::string& line) {
    args.push_back("-v");
    RunResult run = velkran(args);
    EXPECT_EQ(run.status, 0) << args[0] << run.out << run.err;
    EXPECT_HAS(run.out + run.err, line) << args[0];
  };
  const auto all_on = [&](const std::string& branch) {
    for (const fs::path& dir : {work, net, deps_shared, shared}) EXPECT_EQ(branch_of(sandbox, dir), branch) << dir;
  };

  quiet({"branch", "topic"});
  all_on("topic");
  loud({"branch", "other"}, "Switched to a new branch 'other'");
  all_on("other");

  quiet({"checkout", "main"});
  all_on("main");
  quiet({"branch", "topic"});
  loud({"checkout", "main"}, "Already up to date.");
  all_on("main");

  const std::string their_app = sandbox.commit_to_remote(app_remote, {{"notes.txt", "theirs\n"}}, "their app");
  const std::string their_shared = sandbox.commit_to_remote(shared_remote, {{"more.txt", "theirs\n"}}, "theirs");
  quiet({"up"});
  EXPECT_EQ(head_of(work), their_app);
  EXPECT_EQ(head_of(shared), their_shared);
  loud({"up"}, "Synchronizing submodule url for 'libs/net'");
}

TEST_F(DailyLoop, WhatGitSaysWhenItFailsIsShownWithoutVerbose) {
  sandbox.git(shared, {"switch", "--quiet", "main"});
  commit_here(shared, "mine.txt", "mine");
  sandbox.commit_to_remote(shared_remote, {{"theirs.txt", "theirs\n"}}, "theirs");
  RunResult up = velkran({"up"});
  EXPECT_EQ(up.status, 1) << up.out << up.err;
  EXPECT_HAS(up.err, "fatal: Not possible to fast-forward, aborting.\n");

  RunResult add = velkran({"add", "libs/net/no-such-file"});
  EXPECT_EQ(add.status, 1) << add.out << add.err;
  EXPECT_HAS(add.err, "fatal: pathspec 'no-such-file' did not match any files\n");
}

TEST_F(DailyLoop, CheckoutOfABranchThatExistsReportsWhyTheSwitchFailed) {
  // libs/shared has its own main, one commit ahead, but sits detached with
  // an edit to the file that commit changes: the switch fails for the edit,
  // and creating the branch anew is not what went wrong.
  sandbox.git(shared, {"switch", "--quiet", "main"});
  commit_here(shared, "shared.txt", "mine");
  sandbox.git(shared, {"switch", "--quiet", "--detach", "HEAD~1"});
  write_file(shared / "shared.txt", "edited\n");
  RunResult checkout = velkran({"checkout", "main", "--no-pull"});
  EXPECT_HAS(checkout.out + checkout.err, "Your local changes to the following files would be overwritten")
      << checkout.out << checkout.err;
  EXPECT_LACKS(checkout.out + checkout.err, "already exists");
  EXPECT_EQ(branch_of(sandbox, shared), "");
  EXPECT_EQ(read_file(shared / "shared.txt"), "edited\n");
}

TEST_F(DailyLoop, InitSaysHowManyNestedSubmodulesAFlatInitLeftOut) {
  const auto nested = "  ℹ 1 nested submodule(s) left uninitialized: run velkran init -r to clone them\n";
  const fs::path fresh = sandbox.clone(app_remote, "fresh", false);
  RunResult flat = velkran_in(fresh, {"init"});
  ASSERT_EQ(flat.status, 0) << flat.out << flat.err;
  EXPECT_HAS(flat.out, std::string("✔ Submodules initialized\n") + nested);
  EXPECT_TRUE(fs::exists(fresh / "libs/net/.git"));
  EXPECT_FALSE(fs::exists(fresh / "libs/net/deps/shared/.git"));

  RunResult deep = velkran_in(fresh, {"init", "-r"});
  ASSERT_EQ(deep.status, 0) << deep.out << deep.err;
  EXPECT_LACKS(deep.out, "nested submodule");
  EXPECT_EQ(head_of(fresh / "libs/net/deps/shared"),
            sandbox.git(fresh / "libs/net", {"rev-parse", "HEAD:deps/shared"}));
}

TEST_F(DailyLoop, PushNamesCommitsLeftOnADetachedHead) {
  sandbox.git(shared, {"switch", "--quiet", "--detach"});
  commit_here(shared, "lost.txt", "detached work");
  const std::string warning =
      "  ⚠ libs/shared — detached HEAD with commits not on 'origin', not pushed: put them on a branch "
      "(git -C libs/shared switch -c <branch>) and push again\n";

  RunResult nothing = velkran({"push"});
  EXPECT_EQ(nothing.status, 1) << nothing.out << nothing.err;
  EXPECT_HAS(nothing.err, warning);
  EXPECT_HAS(nothing.out, "Pushed 0 repo(s); not pushed (detached HEAD): libs/shared\n");
  EXPECT_HAS(nothing.err, "Error: Nothing pushed: the commits of libs/shared are on a detached HEAD only");

  // Something else asked for was pushed: a warning, not a failure.
  sandbox.git(net, {"switch", "--quiet", "-c", "topic"});
  commit_here(net, "topic.txt", "topic work");
  RunResult some = velkran({"push"});
  EXPECT_EQ(some.status, 0) << some.out << some.err;
  EXPECT_HAS(some.err, warning);
  EXPECT_EQ(remote_tip(net_remote, "topic"), head_of(net));
  EXPECT_NE(sandbox.git_result(shared_remote, {"cat-file", "-e", head_of(shared)}).status, 0);

  // -a stages for a commit, so it needs the message.
  RunResult usage = velkran({"push", "-a"});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace velkran::e2e
