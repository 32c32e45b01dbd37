#include <string>
#include <vector>

#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

// Commits a new file in the clone at `dir` without pushing it; returns the commit.
std::string local_commit(Sandbox& sandbox, const fs::path& dir, const std::string& name) {
  write_file(dir / name, name + "\n");
  sandbox.git(dir, {"add", name});
  sandbox.git(dir, {"commit", "--quiet", "-m", "local " + name});
  return sandbox.git(dir, {"rev-parse", "HEAD"});
}

// The commit the index of `parent` holds for the submodule at `path`.
std::string staged_pointer(Sandbox& sandbox, const fs::path& parent, const std::string& path) {
  std::string listing = sandbox.git(parent, {"ls-files", "--stage", path});
  auto parts = text::fields(listing);
  return parts.size() >= 2 ? std::string(parts[1]) : "";
}

std::string short12(const std::string& commit) { return commit.substr(0, 12); }

TEST(Check, CleanTreePasses) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  RunResult result = sandbox.velkran(project.work, {"check"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("✔ app — .gitmodules: HTTPS ✔"), std::string::npos) << result.out;
  std::string lib = head(sandbox, project.work / "libs/lib");
  EXPECT_NE(result.out.find("✔ libs/lib — " + short12(lib) + " on origin/"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("· extra — not initialized"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("✔ All 4 submodule commits are present on their remotes"), std::string::npos);
  EXPECT_EQ(result.out.find("Fetching remotes"), std::string::npos);
}

TEST(Check, RootWithoutSubmodules) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("plain"), "plain");
  RunResult result = sandbox.velkran(work, {"check"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("· No submodules found"), std::string::npos) << result.out;
}

// A recorded commit on no remote branch: unpushed work when a local branch
// holds it (the advice is to push), lost otherwise (the advice is --fix).
TEST(Check, RecordedCommitOnNoRemoteFails) {
  struct Case {
    bool detached;
    std::string line_end;  // after "NOT FOUND on any remote"
    std::string advice;
    std::string other_advice;
  };
  const Case cases[] = {
      {false, " (unpushed, on local branch main)\n", "Run `velkran push` to publish the unpushed commits of libs/lib",
       "velkran check --fix"},
      {true, "\n", "Run `velkran check --fix` to auto-repair missing remote commits", "velkran push"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detached ? "detached" : "on a branch");
    Sandbox sandbox;
    Project project = make_project(sandbox);
    fs::path lib = project.work / "libs/lib";
    if (c.detached) {
      sandbox.git(lib, {"checkout", "--quiet", "--detach"});
    } else {
      sandbox.git(lib, {"checkout", "--quiet", "-B", "main"});
    }
    std::string stray = local_commit(sandbox, lib, "stray.txt");
    sandbox.git(project.work, {"add", "libs/lib"});

    RunResult result = sandbox.velkran(project.work, {"check"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("✘ libs/lib — " + short12(stray) + " is NOT FOUND on any remote" + c.line_end),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(c.advice), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(c.other_advice), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("• libs/lib: commit " + short12(stray) + " is NOT on any remote branch"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("Submodule integrity check failed"), std::string::npos) << result.err;
    // Without --fix nothing moves.
    EXPECT_EQ(head(sandbox, lib), stray);
    EXPECT_EQ(staged_pointer(sandbox, project.work, "libs/lib"), stray);
  }
}

// Two copies of lib record a commit only the canonical clone knows on its
// remote: the other copy borrows that verdict, whether it holds the commit
// without a remote branch or does not hold it at all.
TEST(Check, SiblingCopyVouchesForACommit) {
  for (bool copy_holds_commit : {true, false}) {
    SCOPED_TRACE(copy_holds_commit ? "not on remote" : "unknown locally");
    Sandbox sandbox;
    Project project = make_project(sandbox);
    std::string newer = sandbox.commit_to_remote(project.remotes["lib"], {{"new.txt", "new\n"}});
    fs::path canonical = project.work / "libs/lib";
    sandbox.git(canonical, {"fetch", "--quiet", "origin"});
    sandbox.git(canonical, {"checkout", "--quiet", newer});
    sandbox.git(project.work, {"add", "libs/lib"});

    fs::path app = project.work / "app";
    if (copy_holds_commit) {
      // Fetched by id from the other clone: no remote-tracking branch holds it.
      sandbox.git(app / "lib", {"fetch", "--quiet", canonical.string(), newer});
      sandbox.git(app / "lib", {"checkout", "--quiet", newer});
      sandbox.git(app, {"add", "lib"});
    } else {
      sandbox.git(app, {"update-index", "--cacheinfo", "160000," + newer + ",lib"});
    }

    RunResult result = sandbox.velkran(project.work, {"check"});
    EXPECT_NE(result.out.find("✔ app/lib — " + short12(newer) + " on remote (via sibling)"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("app/lib: commit"), std::string::npos) << result.out;
    if (copy_holds_commit) {
      EXPECT_EQ(result.status, 0) << result.out;
    } else {
      // The clone of app/lib still sits on the old commit: only the copies disagree.
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.out.find("Found 1 issue(s)"), std::string::npos) << result.out;
    }
  }
}

TEST(Check, GitmodulesUrlForms) {
  struct Case {
    std::string url;
    std::string line;  // expected report line for extra
    bool issue;
  };
  const std::vector<Case> cases = {
      {"git@gitlab.example.com:team/extra.git",
       "✘ extra — .gitmodules: git@gitlab.example.com:team/extra.git (absolute SSH — should be HTTPS or relative)",
       true},
      {"deploy@host:extra.git", "✘ extra — .gitmodules: deploy@host:extra.git (absolute SSH", true},
      {"git://host/extra.git", "✘ extra — .gitmodules: git://host/extra.git (absolute SSH", true},
      {"ssh://host/extra.git", "✘ extra — .gitmodules: ssh://host/extra.git (absolute SSH", true},
      {"https://user@gitlab.example.com/team/extra.git", "✔ extra — .gitmodules: HTTPS ✔", false},
      {"../extra.git", "✔ extra — relative URL (../extra.git) ✔", false},
  };
  Sandbox sandbox;
  Project project = make_project(sandbox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    sandbox.git(project.work, {"config", "--file", ".gitmodules", "submodule.extra.url", c.url});
    RunResult result = sandbox.velkran(project.work, {"check"});
    EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    bool has_issue = result.out.find("extra: .gitmodules has absolute SSH URL: ") != std::string::npos;
    EXPECT_EQ(has_issue, c.issue) << result.out;
    EXPECT_EQ(result.status, c.issue ? 1 : 0) << result.out;
  }

  // A password inside the URL never reaches the report.
  sandbox.git(project.work, {"config", "--file", ".gitmodules", "submodule.extra.url",
                             "ssh://deploy:s3cret@host/extra.git"});
  RunResult result = sandbox.velkran(project.work, {"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out.find("s3cret"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("extra: .gitmodules has absolute SSH URL: ssh://host/extra.git (should be HTTPS or "
                            "relative)"),
            std::string::npos)
      << result.out;
}

// check.allow_ssh_urls = true, in the project or the global file, accepts
// an SSH URL; any other value keeps the rule.
TEST(Check, SshUrlsAllowedByConfiguration) {
  struct Case {
    std::string name;
    std::string value;  // empty: key not set
    bool global;
    bool allowed;
  };
  const Case cases[] = {
      {"unset", "", false, false},
      {"project", "true", false, true},
      {"global", "true", true, true},
      {"false", "false", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    sandbox.git(project.work, {"config", "--file", ".gitmodules", "submodule.extra.url", "git@host:team/extra.git"});
    if (!c.value.empty()) {
      std::vector<std::string> set = {"config", "set", "check.allow_ssh_urls", c.value};
      if (c.global) set.push_back("--global");
      RunResult configured = sandbox.velkran(project.work, set);
      ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    }
    RunResult result = sandbox.velkran(project.work, {"check"});
    EXPECT_EQ(result.status, c.allowed ? 0 : 1) << result.out;
    EXPECT_EQ(result.out.find("✔ extra — .gitmodules: SSH ✔ (allowed by check.allow_ssh_urls)") != std::string::npos,
              c.allowed)
        << result.out;
    EXPECT_EQ(result.out.find("extra: .gitmodules has absolute SSH URL") != std::string::npos, !c.allowed)
        << result.out;
  }
}

TEST(Check, LocalSshOriginIsOnlyInformation) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  sandbox.git(project.work / "app", {"remote", "set-url", "origin", "git@host:team/app.git"});
  // Leave the commits resolvable through the remote-tracking branches already fetched.
  RunResult result = sandbox.velkran(project.work, {"check"});
  EXPECT_NE(result.out.find("ℹ 1 submodule(s) have SSH origin locally"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("· app → git@host:team/app.git"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0) << result.out;
}

TEST(Check, DivergingDuplicatesAreOneIssue) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  std::string old_lib = head(sandbox, project.work / "libs/lib");
  std::string newer = sandbox.commit_to_remote(project.remotes["lib"], {{"new.txt", "new\n"}}, "newer lib");
  fs::path copy = project.work / "app/lib";
  sandbox.git(copy, {"fetch", "--quiet", "origin"});
  sandbox.git(copy, {"checkout", "--quiet", newer});
  sandbox.git(project.work / "app", {"add", "lib"});

  RunResult result = sandbox.velkran(project.work, {"check"});
  EXPECT_EQ(result.status, 1) << result.out;
  std::string key = text::to_lower(project.remotes["lib"].string());
  key = key.substr(0, key.size() - 4);  // without ".git"
  EXPECT_NE(result.out.find("⚠ Duplicate submodules on DIFFERENT commits:"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  repo: " + key + "\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("    · app/lib " + newer.substr(0, 10) + " newer lib\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("    ★ libs/lib " + old_lib.substr(0, 10) + " initial lib\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("run `velkran sync` to align all copies to the canonical commit (★ " +
                            old_lib.substr(0, 10) + " libs/lib)"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Found 1 issue(s):\n  • duplicate group " + key + " — copies on different commits"),
            std::string::npos)
      << result.out;
}

TEST(Check, FetchFindsCommitsPushedSinceTheClone) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  std::string newer = sandbox.commit_to_remote(project.remotes["lib"], {{"new.txt", "new\n"}});
  sandbox.git(project.work, {"update-index", "--cacheinfo", "160000," + newer + ",libs/lib"});

  RunResult before = sandbox.velkran(project.work, {"check"});
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.out.find("⚠ libs/lib — " + short12(newer) + " unknown locally (try --fetch)"), std::string::npos)
      << before.out;
  EXPECT_NE(before.out.find("libs/lib: commit " + short12(newer) +
                            " is unknown locally (try `velkran check --fetch`)"),
            std::string::npos);
  EXPECT_EQ(before.out.find("Run `velkran check --fix`"), std::string::npos);

  RunResult after = sandbox.velkran(project.work, {"-v", "check", "--fetch"});
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_NE(after.out.find("Fetching remotes (parallel)..."), std::string::npos);
  EXPECT_NE(after.out.find("[3/3] fetched "), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("✔ Fetched 3 submodule(s)"), std::string::npos);
  EXPECT_NE(after.out.find("✔ libs/lib — " + short12(newer) + " on origin/"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("branch -r --contains: exit=exit code: 0"), std::string::npos) << after.out;
}

// --fix resets the copy holding an unpushed commit to its remote branch tip,
// moves the other copy after it and stages both pointers, committing nothing.
TEST(CheckFix, ResetsToRemoteTipAndAlignsCopies) {
  struct Case {
    std::string stray_copy;  // the copy holding the unpushed commit
    std::string other_copy;
    std::string other_parent;
    std::string kind;
  };
  const Case cases[] = {
      {"libs/lib", "app/lib", "app", "canonical"},
      {"app/lib", "libs/lib", "", "fixed instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stray_copy);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    std::string tip = sandbox.commit_to_remote(project.remotes["lib"], {{"new.txt", "new\n"}});
    fs::path stray_dir = project.work / c.stray_copy;
    std::string stray = local_commit(sandbox, stray_dir, "stray.txt");
    fs::path stray_parent = stray_dir.parent_path();
    sandbox.git(stray_parent, {"add", "lib"});
    std::string root_head = head(sandbox, project.work);

    RunResult result = sandbox.velkran(project.work, {"check", "--fix"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("✔ " + c.stray_copy + " — " + stray.substr(0, 10) + " → " + tip.substr(0, 10) +
                              " (reset to origin/main)"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("✔ " + c.other_copy + " → " + tip.substr(0, 10) + " (aligned to " + c.kind + ")"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("✔ Fixed 1 submodule(s). Pointers staged in parent repos."), std::string::npos);
    EXPECT_NE(result.out.find("Review with velkran status then: velkran commit -m \"fix submodule pointers\" + "
                              "velkran push"),
              std::string::npos)
        << result.out;

    // Both copies on the tip, on the local branch main, and the pointers staged.
    fs::path other_dir = project.work / c.other_copy;
    EXPECT_EQ(head(sandbox, stray_dir), tip);
    EXPECT_EQ(head(sandbox, other_dir), tip);
    EXPECT_EQ(sandbox.git(stray_dir, {"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(sandbox.git(other_dir, {"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(staged_pointer(sandbox, project.work, "libs/lib"), tip);
    EXPECT_EQ(staged_pointer(sandbox, project.work / "app", "lib"), tip);
    EXPECT_EQ(head(sandbox, project.work), root_head);
    EXPECT_EQ(sandbox.git(project.work / "app", {"diff", "--cached", "--name-only"}), "lib");
  }
}

TEST(CheckFix, BranchChoice) {
  struct Case {
    std::string name;
    bool detach_root;
    std::string submodule_branch;  // empty: detached
    std::string expected;          // report piece
    std::string local_branch;      // branch after the fix; empty: left alone
  };
  const Case cases[] = {
      {"detached takes the root's branch", false, "", "(reset to origin/main)", "main"},
      {"feature without remote falls back to main", false, "feature", "(reset to origin/main)", "main"},
      {"nothing to go by", true, "", "⚠ libs/lib — cannot fix: no branch to reset to", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    fs::path lib = project.work / "libs/lib";
    std::string original = head(sandbox, lib);
    if (!c.submodule_branch.empty()) sandbox.git(lib, {"checkout", "--quiet", "-b", c.submodule_branch});
    std::string stray = local_commit(sandbox, lib, "stray.txt");
    sandbox.git(project.work, {"add", "libs/lib"});
    if (c.detach_root) sandbox.git(project.work, {"checkout", "--quiet", "--detach"});

    RunResult result = sandbox.velkran(project.work, {"check", "--fix"});
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    if (c.local_branch.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out.find("Fixed"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("• libs/lib: commit " + short12(stray) + " is NOT on any remote branch"),
                std::string::npos)
          << result.out;
      EXPECT_EQ(head(sandbox, lib), stray);
    } else {
      EXPECT_EQ(head(sandbox, lib), original);
      EXPECT_EQ(sandbox.git(lib, {"symbolic-ref", "--short", "HEAD"}), c.local_branch);
      EXPECT_EQ(staged_pointer(sandbox, project.work, "libs/lib"), original);
    }
  }
}

// A submodule that cannot be reset keeps its finding even when another one
// was fixed, so the check still fails.
TEST(CheckFix, UnfixedFindingSurvivesAPartialRepair) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  // app's origin now only has a branch "trunk" holding an unrelated history.
  fs::path other = sandbox.make_remote("other");
  sandbox.git(other, {"branch", "-m", "main", "trunk"});
  fs::path app = project.work / "app";
  sandbox.git(app, {"remote", "set-url", "origin", other.string()});
  sandbox.git(app, {"update-ref", "-d", "refs/remotes/origin/main"});
  sandbox.git(app, {"update-ref", "-d", "refs/remotes/origin/HEAD"});
  std::string app_commit = head(sandbox, app);

  fs::path lib = project.work / "libs/lib";
  std::string original = head(sandbox, lib);
  local_commit(sandbox, lib, "stray.txt");
  sandbox.git(project.work, {"add", "libs/lib"});

  RunResult result = sandbox.velkran(project.work, {"check", "--fix"});
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find("⚠ app — cannot fix: no valid remote branch found"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("✔ Fixed 1 submodule(s)."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Found 1 issue(s):\n  • app: commit " + short12(app_commit) +
                            " is NOT on any remote branch"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(head(sandbox, lib), original);
  EXPECT_EQ(head(sandbox, app), app_commit);
}

}  // namespace
}  // namespace velkran::e2e
