// Nothing a user made is lost: every command that moves a copy, a branch or
// a pointer leaves each commit that was on a branch still on one, keeps
// edits unless it exists to discard them, and never publishes a parent that
// records a submodule commit its remote lacks.

#include <string>
#include <tuple>
#include <vector>

#include "console.hpp"
#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"
#include "tree/align.hpp"

namespace velkran::e2e {
namespace {

// Whether a local or remote-tracking branch of the clone at `dir` holds `commit`.
bool on_a_branch(const Sandbox& sandbox, const fs::path& dir, const std::string& commit) {
  RunResult refs = sandbox.git_result(
      dir, {"for-each-ref", "--format=%(refname)", "--contains", commit, "refs/heads", "refs/remotes"});
  return refs.status == 0 && !text::trim(refs.out).empty();
}

// Whether the bare repository `remote` holds `commit`.
bool remote_has(const Sandbox& sandbox, const fs::path& remote, const std::string& commit) {
  return sandbox.git_result(remote, {"cat-file", "-e", commit + "^{commit}"}).status == 0;
}

// The gitlink `branch` of bare repository `remote` records at `path`; empty when none.
std::string recorded_on_remote(const Sandbox& sandbox, const fs::path& remote, const std::string& branch,
                               const std::string& path) {
  RunResult entry = sandbox.git_result(remote, {"ls-tree", branch, "--", path});
  auto fields = text::fields(entry.out);
  if (entry.status != 0 || fields.size() < 3 || fields[0] != "160000") return {};
  return std::string(fields[2]);
}

// Every pointer the project's remotes hold on `branch` names a commit its
// submodule's remote has.
void expect_remotes_complete(const Sandbox& sandbox, Project& project, const std::string& branch) {
  const std::vector<std::tuple<std::string, std::string, std::string>> links = {
      {"root", "app", "app"}, {"root", "libs/lib", "lib"}, {"root", "extra", "extra"}, {"app", "lib", "lib"}};
  for (const auto& [parent, path, child] : links) {
    std::string commit = recorded_on_remote(sandbox, project.remotes[parent], branch, path);
    if (commit.empty()) continue;
    EXPECT_TRUE(remote_has(sandbox, project.remotes[child], commit))
        << parent << ".git " << branch << " records " << path << " at " << commit << ", missing from " << child
        << ".git";
  }
}

// Commits a new file in the clone at `dir`; returns the commit.
std::string commit_file(const Sandbox& sandbox, const fs::path& dir, const std::string& name,
                        const std::string& message) {
  write_file(dir / name, message + "\n");
  sandbox.git(dir, {"add", "--", name});
  sandbox.git(dir, {"commit", "--quiet", "-m", message});
  return head(sandbox, dir);
}

// Puts the root and every cloned submodule on a new branch `branch`.
void all_on_branch(const Sandbox& sandbox, const Project& project, const std::string& branch) {
  for (const char* dir : {"", "app", "app/lib", "libs/lib"}) {
    sandbox.git(project.work / dir, {"switch", "--quiet", "-c", branch});
  }
}

// ------------------------------------------------ a copy's own commit

struct OwnCommitCase {
  std::vector<std::string> command;
  std::string own;   // the copy with a commit of its own
  std::string edit;  // the copy with the edit committed by the command
};

TEST(KeepWork, ACopysOwnCommitStaysOnItsBranchWhenAnotherCopyCommits) {
  const std::vector<OwnCommitCase> cases = {
      {{"commit", "-a", "-m", "work"}, "app/lib", "libs/lib"},
      {{"commit", "-a", "-m", "work"}, "libs/lib", "app/lib"},
      {{"push", "-m", "work", "-a"}, "app/lib", "libs/lib"},
      {{"push", "-m", "work", "-a"}, "libs/lib", "app/lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0] + " own=" + c.own);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    all_on_branch(sandbox, project, "feat");
    const std::string own = commit_file(sandbox, project.work / c.own, "own.txt", "own work");
    write_file(project.work / c.edit / "lib.txt", "edited\n");

    RunResult run = sandbox.velkran(project.work, c.command);
    EXPECT_TRUE(on_a_branch(sandbox, project.work / c.own, own)) << run.out << run.err;
    EXPECT_HAS(run.out, "⚠ " + c.own + " — has commits not on feat, not synced");
    expect_remotes_complete(sandbox, project, "feat");
  }
}

// ------------------------------------------------ branches not moved off commits

TEST(KeepWork, AnExistingBranchWithItsOwnCommitsIsNotMoved) {
  const std::vector<std::vector<std::string>> commands = {
      {"branch", "feat"}, {"commit", "-b", "feat", "-m", "work"}, {"push", "-m", "work", "-b", "feat"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path lib = project.work / "libs/lib";
    sandbox.git(lib, {"switch", "--quiet", "-c", "feat"});
    const std::string own = commit_file(sandbox, lib, "own.txt", "own work");
    sandbox.git(lib, {"switch", "--quiet", "--detach", "HEAD~1"});

    RunResult run = sandbox.velkran(project.work, command);
    EXPECT_EQ(sandbox.git(lib, {"rev-parse", "refs/heads/feat"}), own) << run.out << run.err;
    EXPECT_HAS(run.out + run.err, "git -C libs/lib merge feat");
    if (command[0] == "push") {
      // Refused before anything moved.
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(branch_of(sandbox, project.work), "main");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(branch_of(sandbox, project.work), "feat");
      EXPECT_EQ(branch_of(sandbox, project.work / "app"), "feat");
    }
  }
}

// ------------------------------------------------ push order and completeness

TEST(KeepWork, PushNeverPublishesAParentAheadOfTheCommitsItRecords) {
  enum class Setup { NonCanonicalCopy, DetachedChild, ChildOnOtherBranch, CanonicalRejected };
  struct Case {
    const char* name;
    Setup setup;
    std::vector<std::string> command;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"non-canonical copy", Setup::NonCanonicalCopy, {"push"}, true},
      {"detached child", Setup::DetachedChild, {"push"}, false},
      {"child on another branch", Setup::ChildOnOtherBranch, {"push", "-b", "feat"}, true},
      {"canonical copy rejected", Setup::CanonicalRejected, {"push"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path app = project.work / "app";
    all_on_branch(sandbox, project, "feat");
    std::string child_commit;
    switch (c.setup) {
      case Setup::NonCanonicalCopy:
        child_commit = commit_file(sandbox, app / "lib", "x.txt", "in the duplicate");
        break;
      case Setup::DetachedChild:
        sandbox.git(app / "lib", {"switch", "--quiet", "--detach"});
        child_commit = commit_file(sandbox, app / "lib", "x.txt", "detached work");
        break;
      case Setup::ChildOnOtherBranch:
        sandbox.git(app / "lib", {"switch", "--quiet", "-c", "other"});
        child_commit = commit_file(sandbox, app / "lib", "x.txt", "on other");
        break;
      case Setup::CanonicalRejected: {
        const fs::path canonical = project.work / "libs/lib";
        child_commit = commit_file(sandbox, canonical, "x.txt", "canonical work");
        sandbox.git(app / "lib", {"fetch", "--quiet", canonical.string(), "feat"});
        sandbox.git(app / "lib", {"reset", "--quiet", "--hard", "FETCH_HEAD"});
        // Someone else's push makes the canonical copy's push a non-fast-forward.
        sandbox.commit_to_remote(project.remotes["lib"], {{"other.txt", "other\n"}}, "theirs", "feat");
        break;
      }
    }
    sandbox.git(app, {"add", "lib"});
    sandbox.git(app, {"commit", "--quiet", "-m", "record lib"});
    sandbox.git(project.work, {"add", "app", "libs/lib"});
    sandbox.git(project.work, {"commit", "--quiet", "-m", "record app"});

    RunResult run = sandbox.velkran(project.work, c.command);
    expect_remotes_complete(sandbox, project, "feat");
    if (c.succeeds) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_TRUE(remote_has(sandbox, project.remotes["lib"], child_commit));
      EXPECT_EQ(recorded_on_remote(sandbox, project.remotes["app"], "feat", "lib"), child_commit);
    } else {
      EXPECT_NE(run.status, 0) << run.out;
      EXPECT_EQ(recorded_on_remote(sandbox, project.remotes["app"], "feat", "lib"), "");
    }
  }
}

// ------------------------------------------------ merge's pointer commit

TEST(KeepWork, MergesPointerCommitLeavesOtherStagedWorkStaged) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  const std::string moved = sandbox.commit_to_remote(project.remotes["lib"], {{"more.txt", "more\n"}}, "lib moves");
  sandbox.git(app / "lib", {"fetch", "--quiet", "origin"});
  sandbox.git(app / "lib", {"checkout", "--quiet", moved});
  sandbox.git(app, {"switch", "--quiet", "main"});
  write_file(app / "note.txt", "mine\n");
  sandbox.git(app, {"add", "note.txt"});
  sandbox.commit_to_remote(project.remotes["root"], {{"topic.txt", "topic\n"}}, "topic work", "topic");

  RunResult run = sandbox.velkran(project.work, {"merge", "topic"});
  EXPECT_NE(sandbox.git_result(app, {"cat-file", "-e", "HEAD:note.txt"}).status, 0) << run.out << run.err;
  EXPECT_EQ(sandbox.git(app, {"diff", "--cached", "--name-only"}), "note.txt") << run.out << run.err;
  EXPECT_EQ(read_file(app / "note.txt"), "mine\n");
}

// ------------------------------------------------ intended discards keep a way back

TEST(KeepWork, CheckFixKeepsUnpushedCommitsOnASavedBranch) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path lib = project.work / "libs/lib";
  sandbox.git(lib, {"switch", "--quiet", "main"});
  const std::string local = commit_file(sandbox, lib, "local.txt", "never pushed");
  sandbox.git(project.work, {"add", "libs/lib"});
  sandbox.git(project.work, {"commit", "--quiet", "-m", "record lib"});

  RunResult run = sandbox.velkran(project.work, {"check", "--fix"});
  const std::string saved = "velkran/saved/" + local.substr(0, 10);
  EXPECT_HAS(run.out, saved);
  EXPECT_EQ(sandbox.git(lib, {"rev-parse", "refs/heads/" + saved}), local) << run.out << run.err;
  EXPECT_NE(head(sandbox, lib), local);
}

TEST(KeepWork, MovingADetachedCopyKeepsItsOwnCommitOnASavedBranch) {
  struct Case {
    std::vector<std::string> command;
    std::string copy;                 // "" for the root
    std::vector<std::string> feat_on;  // remotes that get a branch "feat" of their own
  };
  const std::vector<Case> cases = {
      {{"sync"}, "app/lib", {}},
      {{"up"}, "libs/lib", {}},
      {{"up", "--reset"}, "libs/lib", {}},
      {{"up", "--reset"}, "app/lib", {}},
      {{"checkout", "feat"}, "libs/lib", {"lib"}},
      // The root moves first, and the submodule update that follows moves the copy.
      {{"checkout", "feat"}, "libs/lib", {"root"}},
      {{"checkout", "-f", "feat"}, "libs/lib", {"root"}},
      {{"checkout", "-f", "feat"}, "app/lib", {"root"}},
      {{"checkout", "-f", "feat"}, "libs/lib", {"root", "lib"}},
      {{"init"}, "libs/lib", {}},
      {{"init", "-r"}, "app/lib", {}},
      {{"push", "-m", "work", "-a", "-b", "feat"}, "", {"root"}},
      {{"branch", "feat"}, "", {"root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::join(c.command, " ") + " in " + c.copy);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path copy = project.work / c.copy;
    if (c.copy.empty()) sandbox.git(copy, {"switch", "--quiet", "--detach"});
    const std::string own = commit_file(sandbox, copy, "own.txt", "detached work");
    if (c.command[0] == "sync") {
      const std::string next = sandbox.commit_to_remote(project.remotes["lib"], {{"n.txt", "n\n"}}, "next");
      sandbox.git(project.work / "libs/lib", {"fetch", "--quiet", "origin"});
      sandbox.git(project.work / "libs/lib", {"checkout", "--quiet", next});
    }
    for (const std::string& remote : c.feat_on) {
      sandbox.commit_to_remote(project.remotes[remote], {{"f.txt", "f\n"}}, "feat work", "feat");
    }
    // The root knows its remote's feat, which it switches to.
    if (c.copy.empty()) sandbox.git(copy, {"fetch", "--quiet", "origin"});

    RunResult run = sandbox.velkran(project.work, c.command);
    const std::string saved = "velkran/saved/" + own.substr(0, 10);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_HAS(run.out, saved);
    EXPECT_EQ(sandbox.git(copy, {"rev-parse", "refs/heads/" + saved}), own);
    EXPECT_NE(head(sandbox, copy), own);
  }
}

// ------------------------------------------------ the one keep-work step

TEST(KeepWork, TheStepBeforeEveryMoveKeepsRefusesOrWarnsAsAsked) {
  using Unsafe = tree::AlignPolicy::Unsafe;
  enum class State { DetachedOwn, DetachedPushed, BranchOwn, Edited };
  struct Case {
    std::string name;
    State state;
    tree::HeadMove move;  // target "origin/main" unless set
    Unsafe unsafe;
    std::string answer;   // "moves", "stays", or the start of the error
    bool saved;           // the own commit is on its saved branch afterwards
  };
  const std::vector<Case> cases = {
      {"detached own commit, saved", State::DetachedOwn, {}, Unsafe::SaveCommits, "moves", true},
      {"detached own commit, warned", State::DetachedOwn, {}, Unsafe::Warn, "stays", false},
      {"detached own commit, refused", State::DetachedOwn, {}, Unsafe::Refuse, "c has commits not on", false},
      {"detached on a pushed commit", State::DetachedPushed, {}, Unsafe::Refuse, "moves", false},
      {"branch reset off its commit", State::BranchOwn, {.current = "main", .resets_current = true},
       Unsafe::SaveCommits, "moves", true},
      {"branch put at the target", State::BranchOwn, {.current = "feat", .branch = "main"}, Unsafe::SaveCommits,
       "moves", true},
      {"branch left where it is", State::BranchOwn, {.current = "main"}, Unsafe::Refuse, "moves", false},
      {"edits missing from the target", State::Edited, {}, Unsafe::SaveCommits, "stays", false},
      {"edits missing from the target, refused", State::Edited, {}, Unsafe::Refuse, "c has uncommitted changes",
       false},
      {"edits the move discards", State::Edited, {.discards_edits = true}, Unsafe::Refuse, "moves", false},
      {"target unknown", State::DetachedOwn, {.target = "0123456789abcdef0123456789abcdef01234567"},
       Unsafe::Refuse, "moves", false},
      {"target unknown, fetched by the move",
       State::DetachedOwn,
       {.target = "0123456789abcdef0123456789abcdef01234567", .target_may_arrive = true},
       Unsafe::SaveCommits, "moves", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    const fs::path remote = sandbox.make_remote("lib", {{"lib.txt", "lib\n"}});
    const fs::path dir = sandbox.clone(remote, "c", false);
    std::string own;
    if (c.state == State::DetachedOwn) {
      sandbox.git(dir, {"switch", "--quiet", "--detach"});
      own = commit_file(sandbox, dir, "own.txt", "own");
    }
    if (c.state == State::DetachedPushed) sandbox.git(dir, {"switch", "--quiet", "--detach"});
    if (c.state == State::BranchOwn) own = commit_file(sandbox, dir, "own.txt", "own");
    if (c.state == State::Edited) write_file(dir / "lib.txt", "edited\n");
    tree::HeadMove move = c.move;
    if (move.target.empty()) move.target = "origin/main";
    if (c.state == State::BranchOwn && move.current == "feat") sandbox.git(dir, {"switch", "--quiet", "-c", "feat"});

    console::Transcript shown;
    Result<bool> answer = false;
    {
      console::CaptureScope capture(shown);
      answer = tree::keep_work(dir, "c", move, c.unsafe);
    }
    std::string text;
    for (const auto& [stream, chunk] : shown.chunks) text += chunk;
    if (c.answer == "moves" || c.answer == "stays") {
      ASSERT_TRUE(answer.has_value()) << answer.error().message;
      EXPECT_EQ(*answer, c.answer == "moves") << text;
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(answer.error().message.starts_with(c.answer)) << answer.error().message;
    }
    const std::string saved = own.empty() ? "" : "velkran/saved/" + own.substr(0, 10);
    const bool kept = !saved.empty() && sandbox.git_result(dir, {"rev-parse", "--verify", "-q", saved}).status == 0;
    EXPECT_EQ(kept, c.saved);
    if (c.saved) EXPECT_HAS(text, "⚠ c — " + own.substr(0, 10) + " kept on branch " + saved);
  }
}

// ------------------------------------------------ copies removed to save space

TEST(KeepWork, DedupeKeepsACopyHoldingWorkNoOtherCopyHas) {
  enum class Own { Commit, Edit, Nothing };
  for (Own own : {Own::Commit, Own::Edit, Own::Nothing}) {
    SCOPED_TRACE(static_cast<int>(own));
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path copy = project.work / "app/lib";
    if (own == Own::Commit) commit_file(sandbox, copy, "own.txt", "only here");
    if (own == Own::Edit) write_file(copy / "lib.txt", "edited\n");

    RunResult run = sandbox.velkran(project.work, {"init", "--dedupe"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    if (own == Own::Nothing) {
      EXPECT_HAS(run.out, "deinit duplicate: app/lib");
      EXPECT_FALSE(fs::exists(copy / ".git"));
    } else {
      EXPECT_HAS(run.out, "app/lib — holds commits or edits no other copy or remote has, kept");
      EXPECT_HAS(run.out, "No duplicate submodules to deinit");
      EXPECT_TRUE(fs::exists(copy / ".git"));
    }
  }
}

TEST(KeepWork, PushRefusesAParentRecordingACommitOnlyARemovedCopyHad) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path app = project.work / "app";
  // app records a commit of lib that only its copy held, then that copy goes.
  commit_file(sandbox, app / "lib", "own.txt", "only here");
  sandbox.git(app, {"add", "lib"});
  sandbox.git(app, {"commit", "--quiet", "-m", "record lib"});
  sandbox.git(app, {"submodule", "deinit", "--quiet", "-f", "lib"});

  RunResult run = sandbox.velkran(project.work, {"push", "-b", "feat"});
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_HAS(run.out + run.err, "app records app/lib at");
  expect_remotes_complete(sandbox, project, "feat");
}

TEST(KeepWork, ForcedCheckoutKeepsUnpushedBranchCommitsOnASavedBranch) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  all_on_branch(sandbox, project, "feat");
  for (const char* dir : {"", "app", "app/lib", "libs/lib"}) {
    sandbox.git(project.work / dir, {"push", "--quiet", "origin", "feat"});
  }
  // Commits of their own on feat, never pushed, in the root and in a submodule.
  const std::string in_lib = commit_file(sandbox, project.work / "libs/lib", "own.txt", "lib work");
  const std::string in_root = commit_file(sandbox, project.work, "own.txt", "root work");

  RunResult run = sandbox.velkran(project.work, {"checkout", "-f", "feat"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const auto& [dir, own] : {std::pair{"", in_root}, std::pair{"libs/lib", in_lib}}) {
    SCOPED_TRACE(dir);
    const std::string saved = "velkran/saved/" + own.substr(0, 10);
    EXPECT_HAS(run.out, saved);
    EXPECT_EQ(sandbox.git(project.work / dir, {"rev-parse", "refs/heads/" + saved}), own);
    EXPECT_EQ(head(sandbox, project.work / dir), sandbox.git(project.work / dir, {"rev-parse", "origin/feat"}));
  }
}

// ------------------------------------------------ branch names are never paths

TEST(KeepWork, BranchNamesThatArePathsNeverRestoreFiles) {
  struct Case {
    std::vector<std::string> command;
    std::string branch;
  };
  const std::vector<Case> cases = {
      {{"branch", "root.txt"}, "root.txt"},
      {{"commit", "-b", "docs", "-m", "docs work"}, "docs"},
      {{"push", "-m", "work", "-b", "root.txt"}, "root.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0]);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    write_file(project.work / "docs" / "guide.txt", "guide\n");
    sandbox.git(project.work, {"add", "docs"});
    sandbox.git(project.work, {"commit", "--quiet", "-m", "docs"});
    write_file(project.work / "root.txt", "edited\n");
    write_file(project.work / "docs" / "guide.txt", "edited guide\n");

    RunResult run = sandbox.velkran(project.work, c.command);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(branch_of(sandbox, project.work), c.branch);
    EXPECT_EQ(read_file(project.work / "root.txt"), "edited\n");
    EXPECT_EQ(read_file(project.work / "docs" / "guide.txt"), "edited guide\n");
  }
}

TEST(KeepWork, AnInvalidBranchNameMovesNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {"branch", "main~1"},
      {"checkout", "main~1"},
      {"checkout", "-f", "main~1"},
      {"merge", "main~1"},
      {"merge", "--no-fetch", "a..b"},
  };
  Sandbox sandbox;
  Project project = make_project(sandbox);
  write_file(project.work / "root.txt", "edited\n");
  const std::string head = sandbox.git(project.work, {"rev-parse", "HEAD"});
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + " " + command.back());
    RunResult run = sandbox.velkran(project.work, command);
    EXPECT_NE(run.status, 0);
    EXPECT_HAS(run.err, "'" + command.back() + "' is not a valid branch name");
    EXPECT_EQ(branch_of(sandbox, project.work), "main");
    EXPECT_EQ(sandbox.git(project.work, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(read_file(project.work / "root.txt"), "edited\n");
  }
}

// ------------------------------------------------ push order of the commit phase

TEST(KeepWork, PushCommitsTheSameEditInTwoCopiesBeforeTheParentHoldingOne) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  // app (holding the depth-2 copy) sorts before the canonical libs/lib.
  for (const char* copy : {"app/lib", "libs/lib"}) write_file(project.work / copy / "lib.txt", "same edit\n");

  RunResult run = sandbox.velkran(project.work, {"push", "-m", "same edit", "-a", "-b", "feat"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string lib_commit = sandbox.git(project.remotes["lib"], {"rev-parse", "feat"});
  EXPECT_EQ(sandbox.git(project.remotes["lib"], {"show", "feat:lib.txt"}), "same edit");
  EXPECT_EQ(recorded_on_remote(sandbox, project.remotes["app"], "feat", "lib"), lib_commit);
  EXPECT_EQ(recorded_on_remote(sandbox, project.remotes["root"], "feat", "libs/lib"), lib_commit);
}

TEST(KeepWork, PushYesWarnsOnceAboutAProtectedBranch) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  sandbox.git(project.work / "libs/lib", {"switch", "--quiet", "main"});
  commit_file(sandbox, project.work / "libs/lib", "x.txt", "lib work");
  sandbox.git(project.work, {"add", "libs/lib"});
  sandbox.git(project.work, {"commit", "--quiet", "-m", "record lib"});

  RunResult run = sandbox.velkran(project.work, {"push", "-b", "main", "--yes"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(count_of(run.err, "Pushing to protected branch 'main'"), 1u) << run.err;
}

}  // namespace
}  // namespace velkran::e2e
