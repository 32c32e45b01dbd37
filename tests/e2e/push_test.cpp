#include "fixture.hpp"

#include "git/push.hpp"

namespace velkran::e2e {
namespace {

// Installs an executable hook script in a bare remote.
void install_hook(const fs::path& bare, const std::string& name, const std::string& body) {
  fs::path hook = bare / "hooks" / name;
  write_file(hook, "#!/bin/sh\n" + body);
  fs::permissions(hook, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

// A hook printing a merge-request link the way a hosting server does.
std::string link_hook(const std::string& project) {
  return "read old new ref\n"
         "branch=${ref#refs/heads/}\n"
         "echo \"\" >&2\n"
         "echo \"To create a merge request for $branch, visit:\" >&2\n"
         "echo \"  https://git.example.com/" + project +
         "/-/merge_requests/new?merge_request%5Bsource_branch%5D=$branch\" >&2\n";
}

class PushTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::path work = project.work;

  RunResult velkran(const std::vector<std::string>& args) { return sandbox.velkran(work, args); }

  // The commit `branch` points at in bare remote `name`; empty when absent.
  std::string remote_branch(const std::string& name, const std::string& branch) {
    RunResult result =
        sandbox.git_result(project.remotes[name], {"rev-parse", "-q", "--verify", "refs/heads/" + branch});
    return result.status == 0 ? result.out.substr(0, result.out.find('\n')) : "";
  }
  std::string head(const fs::path& dir) { return sandbox.git(dir, {"rev-parse", "HEAD"}); }
  // The commit that `commit` in bare remote `name` records for submodule `path`.
  std::string recorded_in_remote(const std::string& name, const std::string& commit, const std::string& path) {
    return sandbox.git(project.remotes[name], {"rev-parse", commit + ":" + path});
  }
  // Every branch of every bare remote with its commit.
  std::string all_remote_refs() {
    std::string refs;
    for (const auto& [name, bare] : project.remotes) {
      refs += name + ":\n" + sandbox.git(bare, {"for-each-ref", "--format=%(refname) %(objectname)"}) + "\n";
    }
    return refs;
  }
};

TEST_F(PushTest, DepthTwoChangeIsCommittedAndPushedAtEveryLevel) {
  install_hook(project.remotes["app"], "post-receive", link_hook("group/app"));
  install_hook(project.remotes["root"], "post-receive", link_hook("group/root"));
  fs::path app = work / "app";
  fs::path app_lib = app / "lib";
  fs::path libs_lib = work / "libs" / "lib";
  write_file(app_lib / "lib.txt", "deep change\n");

  RunResult result = velkran({"--verbose", "push", "-b", "feature", "-m", "feat: deep", "--all"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  // Each level was pushed with the commit its parent records; main is untouched.
  std::string lib_commit = remote_branch("lib", "feature");
  std::string app_commit = remote_branch("app", "feature");
  std::string root_commit = remote_branch("root", "feature");
  EXPECT_EQ(lib_commit, head(app_lib));
  EXPECT_EQ(app_commit, head(app));
  EXPECT_EQ(root_commit, head(work));
  EXPECT_EQ(recorded_in_remote("app", app_commit, "lib"), lib_commit);
  EXPECT_EQ(recorded_in_remote("root", root_commit, "app"), app_commit);
  EXPECT_EQ(recorded_in_remote("root", root_commit, "libs/lib"), lib_commit);
  EXPECT_EQ(sandbox.git(project.remotes["root"], {"log", "-1", "--format=%s", "feature"}), "feat: deep");
  EXPECT_EQ(remote_branch("extra", "feature"), "");
  EXPECT_EQ(sandbox.git(project.remotes["lib"], {"rev-list", "--count", "feature"}), "2");
  // The canonical copy was realigned to the pushed branch.
  EXPECT_EQ(head(libs_lib), lib_commit);
  EXPECT_EQ(sandbox.git(libs_lib, {"symbolic-ref", "--short", "HEAD"}), "feature");
  EXPECT_EQ(sandbox.git(work, {"status", "--porcelain"}), "");

  const std::string& out = result.out;
  EXPECT_NE(out.find("ℹ Target branch: feature\n"), std::string::npos);
  EXPECT_NE(out.find("  ⚠ Changes in non-canonical copy 'app/lib' (canonical is 'libs/lib')\n"), std::string::npos);
  std::size_t lib_line = out.find("  → app/lib\n");
  std::size_t app_line = out.find("→ app\n");
  std::size_t root_line = out.find("→ main repository\n");
  ASSERT_NE(lib_line, std::string::npos) << out;
  EXPECT_LT(lib_line, app_line);
  EXPECT_LT(app_line, root_line);
  EXPECT_NE(out.find("  ↻ syncing duplicate: libs/lib\n"), std::string::npos);
  EXPECT_NE(out.find("  · Cascade settled after 1 iteration(s)\n"), std::string::npos);
  EXPECT_NE(out.find("\n✔ Push complete: 2 repo(s) committed on branch 'feature'\n"
                     "\n  Merge requests:\n"
                     "  → app: https://git.example.com/group/app/-/merge_requests/new"
                     "?merge_request%5Bsource_branch%5D=feature\n"
                     "  → root: https://git.example.com/group/root/-/merge_requests/new"
                     "?merge_request%5Bsource_branch%5D=feature\n"),
            std::string::npos)
      << out;
  // Verbose: the server's other lines are shown, the links only once at the end.
  EXPECT_NE(result.err.find("remote: To create a merge request for feature, visit:"), std::string::npos);
  EXPECT_EQ(result.err.find("merge_requests/new"), std::string::npos) << result.err;
}

TEST_F(PushTest, NothingChangedPushesNothing) {
  std::string before = all_remote_refs();
  RunResult result = velkran({"push", "-b", "feature", "-m", "nothing"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Phase 3"), std::string::npos);
  EXPECT_NE(result.out.find("  · Nothing to push — working tree clean\n"), std::string::npos);
  EXPECT_NE(result.out.find("Push complete: 0 repo(s) committed on branch 'feature'"), std::string::npos);
  EXPECT_EQ(all_remote_refs(), before);
}

TEST_F(PushTest, CommitsMadeBeforeTheRunArePushedToo) {
  // A submodule commit and the root commit recording it, both made by hand.
  fs::path libs_lib = work / "libs" / "lib";
  sandbox.git(libs_lib, {"checkout", "-q", "-b", "feature"});
  write_file(libs_lib / "lib.txt", "committed by hand\n");
  sandbox.git(libs_lib, {"commit", "-qam", "by hand"});
  sandbox.git(work, {"checkout", "-q", "-b", "feature"});
  write_file(work / "root.txt", "committed by hand\n");
  sandbox.git(work, {"commit", "-qam", "by hand"});
  RunResult result = velkran({"push", "-m", "nothing new"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("  → libs/lib [feature] (previously uncommitted)\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  → root [feature] (previously uncommitted)\n"), std::string::npos) << result.out;
  EXPECT_EQ(remote_branch("lib", "feature"), head(libs_lib));
  EXPECT_EQ(recorded_in_remote("root", "feature", "libs/lib"), head(libs_lib));
  // app only got a local branch at a commit its remote already holds.
  EXPECT_EQ(remote_branch("app", "feature"), "");
  EXPECT_EQ(result.out.find("Nothing to push"), std::string::npos);
  EXPECT_EQ(remote_branch("root", "feature"), head(work));
  EXPECT_NE(result.out.find("Push complete: 0 repo(s) committed on branch 'feature'"), std::string::npos);
}

TEST_F(PushTest, ProtectedBranchesAreRefusedBeforeAnything) {
  // The root remote's default branch becomes develop.
  sandbox.commit_to_remote(project.remotes["root"], {{"dev.txt", "dev\n"}}, "dev", "develop");
  sandbox.git(work, {"fetch", "--quiet", "origin"});
  sandbox.git(work, {"remote", "set-head", "origin", "develop"});
  write_file(work / "app" / "app.txt", "would be committed\n");
  std::string before = all_remote_refs();
  std::string app_head = head(work / "app");

  struct Case {
    std::vector<std::string> args;
    std::string branch;
    std::string suggestion;
  };
  const Case cases[] = {
      {{"push", "-m", "msg", "--all"}, "main", ""},  // the root's current branch
      {{"push", "-b", "develop", "-m", "msg", "--all"}, "develop", "-b develop"},
      {{"push", "-b", "develop"}, "develop", "-b develop"},
      {{"push", "-b", "master"}, "master", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult result = velkran(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.find("Building submodule tree..."), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("Error: Refusing to push to protected branch '" + c.branch + "'.\n\n"
                              "Branch '" + c.branch + "' is a default/protected branch (master, main, or "
                              "remote HEAD).\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("    velkran push --yes " + c.suggestion + "\n"), std::string::npos);
  }
  EXPECT_EQ(all_remote_refs(), before);
  EXPECT_EQ(head(work / "app"), app_head);
  EXPECT_EQ(sandbox.git(work, {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST_F(PushTest, MasterWithYesWarnsAndPushes) {
  write_file(work / "app" / "app.txt", "on master\n");
  RunResult result = velkran({"push", "-b", "master", "-m", "to master", "--all", "--yes"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(result.err.starts_with("\n  ⚠ WARNING: Pushing to protected branch 'master' (--yes override)\n"
                                     "  ⚠ You are pushing directly to a default/protected branch.\n"
                                     "  ⚠ This affects ALL submodules and the root repository.\n\n"))
      << result.err;
  std::string app_commit = remote_branch("app", "master");
  EXPECT_EQ(app_commit, head(work / "app"));
  EXPECT_EQ(recorded_in_remote("root", "master", "app"), app_commit);
  EXPECT_EQ(remote_branch("lib", "master"), "");  // nothing changed there
}

TEST_F(PushTest, PushOnlySkipsNonCanonicalCopiesAndDetachedRepositories) {
  fs::path app_lib = work / "app" / "lib";
  fs::path libs_lib = work / "libs" / "lib";
  for (const fs::path& copy : {app_lib, libs_lib}) {
    sandbox.git(copy, {"checkout", "--quiet", "-b", "feature"});
    write_file(copy / "lib.txt", "from " + copy.parent_path().filename().string() + "\n");
    sandbox.git(copy, {"commit", "--quiet", "-am", "local"});
  }

  RunResult result = velkran({"--verbose", "push"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("ℹ Pushing each repo on its own current branch to 'origin'\n"), std::string::npos);
  EXPECT_NE(out.find("  · app/lib [feature] — non-canonical duplicate, skipping\n"), std::string::npos);
  EXPECT_NE(out.find("  · app — detached HEAD, skipping\n"), std::string::npos);
  EXPECT_NE(out.find("  → libs/lib [feature]\n"), std::string::npos);
  EXPECT_NE(out.find("  · root [main] — up to date\n"), std::string::npos);
  EXPECT_NE(out.find("\n✔ Pushed 1 repo(s)\n"), std::string::npos);
  EXPECT_EQ(remote_branch("lib", "feature"), head(libs_lib));
  EXPECT_EQ(remote_branch("app", "feature"), "");
}

TEST_F(PushTest, RejectedPushStopsWithTheServersMessage) {
  install_hook(project.remotes["app"], "pre-receive",
               "echo 'policy: pushes to app are closed' >&2\n"
               "echo 'https://git.example.com/app/-/merge_requests/1' >&2\nexit 1\n");
  write_file(work / "app" / "app.txt", "rejected\n");
  RunResult result = velkran({"push", "-b", "feature", "-m", "rejected", "--all"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(count_of(result.err, "remote: policy: pushes to app are closed"), 1u) << result.err;
  EXPECT_EQ(result.err.find("merge_requests/1"), std::string::npos);
  // A new branch is pushed with its upstream set ("-u").
  EXPECT_NE(result.err.find("Error: git push -u origin feature failed in " + (work / "app").string() +
                            " (exit code: 1)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("Merge requests:"), std::string::npos);
  EXPECT_EQ(result.out.find("Phase 5"), std::string::npos);
  EXPECT_EQ(remote_branch("app", "feature"), "");
  EXPECT_EQ(remote_branch("root", "feature"), "");
  // The local commit stays.
  EXPECT_EQ(sandbox.git(work / "app", {"log", "-1", "--format=%s"}), "rejected");
}

TEST_F(PushTest, ForcePushesRewrittenHistory) {
  fs::path app = work / "app";
  sandbox.git(app, {"checkout", "--quiet", "-b", "topic"});
  write_file(app / "app.txt", "first take\n");
  sandbox.git(app, {"commit", "--quiet", "-am", "take"});
  sandbox.git(app, {"push", "--quiet", "origin", "topic"});
  write_file(app / "app.txt", "second take\n");
  sandbox.git(app, {"commit", "--quiet", "--amend", "-am", "take again"});
  std::string rewritten = head(app);

  RunResult plain = velkran({"push", "-b", "topic"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("Error: git push -u origin topic failed in "), std::string::npos) << plain.err;
  EXPECT_NE(remote_branch("app", "topic"), rewritten);

  RunResult forced = velkran({"--force", "push", "-b", "topic"});
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_EQ(count_of(forced.err, "  ⚠ WARNING: --force is active: git push --force will be used\n"), 1u);
  EXPECT_NE(forced.out.find("  → app [topic]\n"), std::string::npos);
  EXPECT_NE(forced.out.find("\n✔ Pushed 1 repo(s)\n"), std::string::npos) << forced.out;
  EXPECT_EQ(remote_branch("app", "topic"), rewritten);
}

TEST_F(PushTest, DetachedRootNeedsABranch) {
  sandbox.git(work, {"checkout", "--quiet", "--detach"});
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"push", "-m", "msg"},
       "Error: Root repository is in detached HEAD state. Use -b <branch> to specify a branch.\n"},
      {{"push"}, "Error: Root is in detached HEAD. Use -b <branch> to specify a branch.\n"},
  };
  for (const auto& c : cases) {
    RunResult result = velkran(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.error);
  }
}

TEST(PushPrimitives, NeedsPushAnswersPerBranchState) {
  Sandbox sandbox;
  fs::path remote = sandbox.make_remote("repo");
  fs::path work = sandbox.clone(remote, "work");
  sandbox.git(work, {"branch", "contained"});  // on origin/main, unknown to the remote
  sandbox.git(work, {"checkout", "-q", "-b", "pushed"});
  write_file(work / "a.txt", "pushed\n");
  sandbox.git(work, {"add", "a.txt"});
  sandbox.git(work, {"commit", "-qm", "pushed"});
  sandbox.git(work, {"push", "-q", "origin", "pushed"});
  sandbox.git(work, {"checkout", "-q", "-b", "ahead"});
  sandbox.git(work, {"push", "-q", "origin", "ahead"});
  write_file(work / "a.txt", "ahead\n");
  sandbox.git(work, {"commit", "-qam", "ahead"});
  sandbox.git(work, {"checkout", "-q", "-b", "fresh"});
  write_file(work / "a.txt", "fresh\n");
  sandbox.git(work, {"commit", "-qam", "fresh"});

  struct Case {
    std::string branch;
    bool expected;
  };
  const Case cases[] = {
      {"missing", false},    // no local branch
      {"main", false},       // equal to its remote-tracking branch
      {"pushed", false},
      {"ahead", true},       // remote-tracking branch behind
      {"contained", false},  // remote does not know it, but holds its commit
      {"fresh", true},       // neither the branch nor its commit is on the remote
  };
  for (const auto& c : cases) {
    auto answer = git::needs_push(work, "origin", c.branch);
    ASSERT_TRUE(answer.has_value()) << c.branch;
    EXPECT_EQ(*answer, c.expected) << c.branch;
  }
}

TEST(PushPrimitives, ProtectedBranchFollowsTheRemoteHead) {
  Sandbox sandbox;
  fs::path remote = sandbox.make_remote("repo");
  sandbox.commit_to_remote(remote, {{"d.txt", "d\n"}}, "dev", "develop");
  fs::path work = sandbox.clone(remote, "work");
  fs::path nowhere = sandbox.dir() / "missing";  // git cannot run there

  auto refused = [](const fs::path& dir, const std::string& branch) {
    return !git::check_protected_branch(dir, branch, "origin", false).has_value();
  };
  // main and master need no git at all.
  EXPECT_TRUE(refused(nowhere, "main"));
  EXPECT_TRUE(refused(nowhere, "master"));
  EXPECT_FALSE(refused(nowhere, "develop"));
  EXPECT_FALSE(refused(work, "develop"));  // origin/HEAD points at main
  sandbox.git(work, {"remote", "set-head", "origin", "develop"});
  EXPECT_TRUE(refused(work, "develop"));
  EXPECT_FALSE(refused(work, "feature"));
  EXPECT_FALSE(refused(work, "origin/develop"));
  sandbox.git(work, {"remote", "set-head", "origin", "-d"});
  EXPECT_FALSE(refused(work, "develop"));
  EXPECT_TRUE(refused(work, "main"));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(git::check_protected_branch(work, "main", "origin", true).has_value());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Pushing to protected branch 'main' (--yes override)"),
            std::string::npos);
}

}  // namespace
}  // namespace velkran::e2e
