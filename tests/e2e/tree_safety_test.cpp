// Discovery on repositories written by someone else: only gitlinks the parent
// records are submodules, never through a symbolic link, each directory once;
// .gitmodules values are read whole; a git that fails is never "nothing".

#include "fixture.hpp"
#include "repo_state.hpp"

#include "tree/tree.hpp"

namespace velkran::e2e {
namespace {

// A repository with one commit and an uncommitted edit, outside the tree.
fs::path make_outside(Sandbox& sandbox) {
  // The repository sits beside the "host" work tree in the same sandbox directory, so a link in
  // the host can lead to it although it is no part of the host.
  fs::path outside = sandbox.dir() / "outside";
  sandbox.git(sandbox.dir(), {"init", "-q", outside.string()});
  write_file(outside / "keep.txt", "committed\n");
  sandbox.git(outside, {"add", "keep.txt"});
  sandbox.git(outside, {"commit", "-q", "-m", "outside"});
  // Writing over the tracked file after the commit leaves the repository dirty. The test reads
  // this text back at the end, so anything that restored the file by way of a link would show.
  write_file(outside / "keep.txt", "uncommitted edit\n");
  return outside;
}

// Mode 160000 is git's mode for a gitlink. With --cacheinfo the entry goes straight into the
// index, so neither the commit of that id nor a directory at the path has to exist, and --add is
// needed because the path is new to the index.
void gitlink(const Sandbox& sandbox, const fs::path& work, const std::string& path) {
  sandbox.git(work, {"update-index", "--add", "--cacheinfo", "160000,2222222222222222222222222222222222222222," + path});
}

struct HostileCase {
  const char* name;
  const char* gitmodules;
  // Runs once .gitmodules is written and "real" is recorded. A plain function pointer takes only
  // lambdas that capture nothing, so all a case needs comes in through the parameters.
  void (*setup)(Sandbox&, const fs::path& work, const fs::path& outside);
  const char* warning;  // expected on standard error
};

TEST(TreeSafety, OnlyRecordedGitlinksOutsideAnyLinkAreSubmodules) {
  const HostileCase cases[] = {
      {"a committed link named as a submodule",
       "[submodule \"ext\"]\n\tpath = ext\n\turl = https://example.com/ext.git\n",
       [](Sandbox& s, const fs::path& w, const fs::path& outside) {
         // git add stores the link itself, as an entry of mode 120000. The index therefore knows
         // "ext", but not as a gitlink.
         fs::create_directory_symlink(outside, w / "ext");
         s.git(w, {"add", "ext"});
       },
       "⚠ skipping submodule 'ext': unsafe path 'ext'\n"},
      {"links back to the repository itself",
       "[submodule \"a\"]\n\tpath = self1\n\turl = https://example.com/a.git\n"
       "[submodule \"b\"]\n\tpath = self2/self1\n\turl = https://example.com/b.git\n",
       [](Sandbox& s, const fs::path& w, const fs::path&) {
         // The target "." resolves against the directory holding the link, so self1, self2 and
         // self2/self1 all lead back to the work tree. A walk that followed them would meet the
         // same .gitmodules again and again.
         fs::create_directory_symlink(".", w / "self1");
         fs::create_directory_symlink(".", w / "self2");
         s.git(w, {"add", "self1", "self2"});
       },
       "⚠ skipping submodule 'a': unsafe path 'self1'\n⚠ skipping submodule 'b': unsafe path 'self2/self1'\n"},
      {"a gitlink reached through a linked directory",
       "[submodule \"sub\"]\n\tpath = d/sub\n\turl = https://example.com/sub.git\n",
       [](Sandbox& s, const fs::path& w, const fs::path& outside) {
         // Here the index does hold a gitlink for the declared path, so looking only there would
         // accept it. What rules it out is the way to it: d leads to holder, and holder/sub leads
         // to the outside repository.
         gitlink(s, w, "d/sub");
         fs::create_directory(outside.parent_path() / "holder");
         fs::create_directory_symlink(outside, outside.parent_path() / "holder" / "sub");
         fs::create_directory_symlink(outside.parent_path() / "holder", w / "d");
       },
       "⚠ skipping submodule 'sub': unsafe path 'd/sub'\n"},
      {"a newline inside a path value",
       "[submodule \"x\"]\n\tpath = \"x\\nsubmodule.injected.path injected\"\n\turl = https://example.com/x.git\n",
       [](Sandbox& s, const fs::path& w, const fs::path&) { gitlink(s, w, "injected"); },
       "⚠ skipping submodule 'x': unsafe path '\"x\\nsubmodule.injected.path injected\"'\n"},
      {"a path without a gitlink",
       "[submodule \"plain\"]\n\tpath = plain\n\turl = https://example.com/plain.git\n",
       [](Sandbox&, const fs::path& w, const fs::path&) { write_file(w / "plain/file.txt", "x\n"); },
       "⚠ skipping submodule 'plain': unsafe path 'plain'\n"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    fs::path outside = make_outside(sandbox);
    fs::path work = sandbox.dir() / "host";
    sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
    // Every case also declares "real", a good submodule. It shows that a refusal drops one entry
    // and the rest of the file still counts.
    write_file(work / ".gitmodules", std::string(c.gitmodules) +
                                         "[submodule \"real\"]\n\tpath = real\n\turl = https://example.com/real.git\n");
    // Only the index learns of "real" and no checkout is made, which is why its node is expected
    // to be uninitialized.
    gitlink(sandbox, work, "real");
    c.setup(sandbox, work, outside);

    ::testing::internal::CaptureStderr();
    auto tree = tree::discover(work, false);
    std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tree.has_value()) << tree.error().message;
    // This has to be an ASSERT, because the lines below index nodes[0].
    ASSERT_EQ(tree->nodes.size(), 1u);
    EXPECT_EQ(tree->nodes[0].rel_path, "real");
    EXPECT_FALSE(tree->nodes[0].initialized);
    // The whole of standard error is compared, so an extra warning, such as one about "real",
    // fails as surely as a missing one.
    EXPECT_EQ(warnings, c.warning);
    EXPECT_EQ(read_file(outside / "keep.txt"), "uncommitted edit\n");
  }
}

TEST(TreeSafety, ACheckoutNamedTwiceIsVisitedOnce) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  // Adds a second name for the path "app" at the end of the file. The earlier entry keeps the
  // path, and the warning names the later one.
  write_file(project.work / ".gitmodules", read_file(project.work / ".gitmodules") +
                                               "[submodule \"again\"]\n\tpath = app\n\turl = ../app.git\n");

  ::testing::internal::CaptureStderr();
  auto tree = tree::discover(project.work, false);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  std::vector<std::string> paths;
  for (const auto& node : tree->nodes) paths.push_back(node.rel_path);
  // The comparison fixes the order too: a parent comes before its children, and app/lib follows
  // app before the walk goes on to libs/lib.
  EXPECT_EQ(paths, (std::vector<std::string>{"app", "app/lib", "libs/lib", "extra"}));
  EXPECT_EQ(warnings, "⚠ skipping submodule 'again': unsafe path 'app'\n");
}

// "lib" and "Lib" are two directories on Linux and one on Windows: velkran
// names both and walks neither, on every platform.
TEST(TreeSafety, PathsDifferingOnlyInCaseAreBothRefused) {
  Sandbox sandbox;
  fs::path lib = sandbox.make_remote("lib", {{"lib.txt", "lib\n"}});
  fs::path root = sandbox.make_remote("root");
  fs::path scratch = sandbox.scratch_clone(root);
  // "keep" clashes with neither of the others, so it shows that only the pair is refused, not
  // every submodule of the root.
  for (const char* path : {"lib", "Lib", "keep"}) {
    sandbox.git(scratch, {"submodule", "add", "--quiet", lib.string(), path});
  }
  sandbox.git(scratch, {"commit", "--quiet", "-m", "three copies"});
  sandbox.git(scratch, {"push", "--quiet", "origin", "HEAD"});
  fs::path work = sandbox.clone(root, "work");

  RunResult result = sandbox.velkran(work, {"status"});
  // A refused path is a warning and not a failure, so the exit status stays 0.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "⚠ skipping submodule 'lib': unsafe path 'lib'\n"
            "⚠ skipping submodule 'Lib': unsafe path 'Lib'\n");
  EXPECT_HAS(result.out, "keep [DETACHED]");
  // The bracket after the name limits the check to a line of the tree.
  EXPECT_LACKS(result.out, "lib [");
  EXPECT_LACKS(result.out, "Lib [");
  EXPECT_HAS(result.out, "ℹ 1 submodules");
}

// One way to make git fail, shared by the two tests below. The breakage is applied to a project
// that was whole when it was built.
struct BrokenCase {
  const char* name;
  void (*breakage)(Sandbox&, const Project&);
  bool without_git;   // run velkran with a PATH that holds no git
  const char* names;  // what the error must name
};

const BrokenCase broken_cases[] = {
    {"a .git file pointing to a missing gitdir",
     [](Sandbox&, const Project& p) { write_file(p.work / "app/.git", "gitdir: ../nowhere/modules/app\n"); },
     false,
     "app"},
    {"a .gitmodules git cannot parse",
     [](Sandbox&, const Project& p) { write_file(p.work / ".gitmodules", read_file(p.work / ".gitmodules") + "[broken\n"); },
     false,
     ".gitmodules"},
    {"no git on PATH", [](Sandbox&, const Project&) {}, true, "git"},
};

// The environment a case runs velkran in.
EnvChanges environment_for(const BrokenCase& c, const Sandbox& sandbox) {
  if (!c.without_git) return {};
  // The directory exists but is empty, so a search of PATH finds no git. Creating it again would
  // do no harm, as create_directories accepts one that is already there.
  fs::create_directories(sandbox.dir() / "empty-bin");
  return {{"PATH", (sandbox.dir() / "empty-bin").string()}};
}

// Runs the reading commands against each broken project. Each must exit with an error that names
// the cause, and must print neither an empty tree nor a healthy line for app.
TEST(TreeSafety, GitFailuresAreNeverClean) {
  for (const BrokenCase& c : broken_cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    c.breakage(sandbox, project);
    EnvChanges env = environment_for(c, sandbox);
    // Naming the type of the first element lets the bare braces after it take the same type.
    // Without it the list has no element type to deduce and does not compile.
    for (std::vector<std::string> command :
         {std::vector<std::string>{"status"}, {"check"}, {"sync", "--dry-run"}}) {
      SCOPED_TRACE(command[0]);
      RunResult result = sandbox.velkran(project.work, command, env);
      EXPECT_NE(result.status, 0) << result.out;
      EXPECT_HAS(result.err, c.names);
      EXPECT_LACKS(result.out, "No submodules found");
      EXPECT_LACKS(result.out, "✔  app");
    }
  }
}

// The commands that change repositories stop with the error before they
// change anything: the root's commit, branch and uncommitted edit, and the
// healthy copies' commits, are as they were.
TEST(TreeSafety, GitFailuresStopChangingCommands) {
  // Within a case these run one after another on the same project, so a change made by one would
  // also show in the checks after the later ones.
  const std::vector<std::vector<std::string>> commands = {
      {"commit", "-a", "-m", "edit"}, {"commit", "-m", "edit", "root.txt"}, {"push", "-b", "feature", "-m", "edit"},
      {"push"}, {"merge", "feature"}, {"merge", "--abort"}, {"checkout", "main"},
      {"checkout", "-f", "main"}, {"up"}, {"add", "root.txt"}, {"init", "--dedupe"},
      {"branch", "feature"},
  };
  for (const BrokenCase& c : broken_cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const std::string root_head = head(sandbox, project.work);
    // libs/lib stands for the healthy copies. app is not compared, since the first case leaves git
    // unable to read it.
    const std::string lib_head = head(sandbox, project.work / "libs/lib");
    // The edits give commit and add something to do. In a project without changes they could leave
    // everything as it was merely for want of work.
    write_file(project.work / "root.txt", "uncommitted edit\n");
    write_file(project.work / "libs/lib/lib.txt", "uncommitted edit\n");
    c.breakage(sandbox, project);
    EnvChanges env = environment_for(c, sandbox);
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(text::join(command, " "));
      // Only velkran gets the changed environment. The checks below run git without it, so they
      // still work in the case that hides git.
      RunResult result = sandbox.velkran(project.work, command, env);
      EXPECT_NE(result.status, 0) << result.out;
      EXPECT_HAS(result.err, c.names);
      EXPECT_LACKS(result.out, "Nothing to commit");
      EXPECT_LACKS(result.out, "No submodules found");
      EXPECT_EQ(head(sandbox, project.work), root_head);
      EXPECT_EQ(branch_of(sandbox, project.work), "main");
      EXPECT_EQ(head(sandbox, project.work / "libs/lib"), lib_head);
      EXPECT_EQ(read_file(project.work / "root.txt"), "uncommitted edit\n");
      EXPECT_EQ(read_file(project.work / "libs/lib/lib.txt"), "uncommitted edit\n");
      // A staged file changes neither the commit nor the file's text, so the checks above would
      // miss an add that went through. Only the index shows it.
      EXPECT_EQ(sandbox.git(project.work, {"diff", "--cached", "--name-only"}), "");
    }
  }
}

}  // namespace
}  // namespace velkran::e2e
