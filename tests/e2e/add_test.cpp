/*
 * Runs the add command on real repositories in a sandbox and checks which repository's index each
 * path lands in. The tests change files in a project with nested submodules, run the command, then
 * compare its printed git add lines and what git itself reports as staged. Refusals are checked by
 * exit status and the end of standard error. Each test builds its own sandbox, so nothing staged
 * in one is seen by another.
 */
#include "fixture.hpp"

namespace velkran::e2e {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The paths staged in a repository's index, one per line.
std::string staged(const Sandbox& sandbox, const fs::path& dir) {
  // Compares the index with HEAD, so untracked and unstaged files stay out; the tests match the
  // whole listing, and one path too many fails as well.
  return sandbox.git(dir, {"diff", "--cached", "--name-only"});
}

TEST(Add, StagesEachPathInTheRepositoryThatOwnsIt) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  write_file(w / "root.txt", "changed\n");
  write_file(w / "app/app.txt", "changed\n");
  write_file(w / "app/lib/lib.txt", "changed\n");
  write_file(w / "libs/lib/lib.txt", "changed\n");
  write_file(w / "libs/lib/new.txt", "untracked\n");

  // One argument of each form: root file, nested file, submodule directory, absolute path. They
  // give five git add lines, as the directory also has its pointer added, but the closing count
  // stays at 4.
  RunResult result = sandbox.velkran(
      w, {"add", "root.txt", "app/lib/lib.txt", "libs/lib/", (w / "app/app.txt").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  // A submodule named by its directory: everything in it, then its pointer
  // in its parent (unchanged here, as its HEAD did not move).
  EXPECT_TRUE(has(result.out,
                  "  → [root] git add root.txt\n"
                  "  → [app/lib] git add lib.txt\n"
                  "  → [libs/lib] git add .\n"
                  "  → [root] git add libs/lib\n"
                  "  → [app] git add app.txt\n"
                  "\n✔ Staged 4 path(s)\n"))
      << result.out;

  EXPECT_EQ(staged(sandbox, w), "root.txt");
  EXPECT_EQ(staged(sandbox, w / "app"), "app.txt");
  EXPECT_EQ(staged(sandbox, w / "app/lib"), "lib.txt");
  EXPECT_EQ(staged(sandbox, w / "libs/lib"), "lib.txt\nnew.txt");
}

TEST(Add, PathsTypedFromInsideASubmodule) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  write_file(w / "app/app.txt", "changed\n");
  write_file(w / "app/notes.txt", "untracked\n");
  write_file(w / "app/lib/lib.txt", "changed\n");

  // Both paths are relative to the working directory app, not to the root given with --path.
  RunResult result = sandbox.velkran(w / "app", {"--path", w.string(), "add", "lib/lib.txt", "."});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(has(result.out,
                  "  → [app/lib] git add lib.txt\n  → [app] git add .\n  → [app/lib] git add .\n"
                  "  → [root] git add app\n\n✔ Staged 2 path(s)\n"))
      << result.out;
  EXPECT_EQ(staged(sandbox, w / "app/lib"), "lib.txt");
  EXPECT_EQ(staged(sandbox, w / "app"), "app.txt\nnotes.txt");
  // app's HEAD did not move, so adding its pointer to the root stages nothing.
  EXPECT_EQ(staged(sandbox, w), "");
}

TEST(Add, FileBelowAnUninitialisedSubmoduleIsLeftToTheRootToRefuse) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  write_file(w / "extra/file.txt", "x\n");
  RunResult result = sandbox.velkran(w, {"add", "extra/file.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(result.out, "  → [root] git add extra/file.txt\n")) << result.out;
  // The text stops before the number, so git's exact exit code is not fixed here.
  EXPECT_TRUE(has(result.err, "git add -- extra/file.txt failed in " + w.string() + " (exit code: ")) << result.err;
}

TEST(Add, ErrorsEndTheCommandKeepingEarlierPathsStaged) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  write_file(w / "root.txt", "changed\n");
  write_file(sandbox.dir() / "outside.txt", "outside\n");

  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string staged_after;
  };
  const Case cases[] = {
      {{"add"}, "Error: No paths specified. Usage: velkran add <path> [<path> ...]\n", ""},
      {{"add", "root.txt", "../outside.txt"}, "Error: Path '../outside.txt' is outside the repository\n", "root.txt"},
      {{"add", "root.txt", "nosuch.txt"}, "Error: git add -- nosuch.txt failed in " + w.string() + " (exit code: 128)\n",
       "root.txt"},
  };
  for (const auto& c : cases) {
    // Empties the index between cases; otherwise root.txt from one case would still be staged in
    // the next.
    sandbox.git(w, {"reset", "--quiet"});
    RunResult result = sandbox.velkran(w, c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    // Matches the end alone, so other output may come before the error.
    EXPECT_TRUE(result.err.ends_with(c.error)) << c.args.back() << "\n" << result.err;
    EXPECT_FALSE(has(result.out, "Staged")) << result.out;
    EXPECT_EQ(staged(sandbox, w), c.staged_after) << c.args.back();
  }
}

TEST(Add, FileNamedLikeAnOptionIsStagedAsAFile) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  write_file(work / "-A", "dash\n");
  write_file(work / "other.txt", "must stay unstaged\n");
  // Were the name handed to git as a bare -A, it would be read as the option and stage other.txt
  // too.
  RunResult result = sandbox.velkran(work, {"add", "./-A"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(staged(sandbox, work), "-A");
}

TEST(Add, SymbolicLinkIsStagedAsTheLinkItself) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  write_file(work / "target.txt", "target\n");
  fs::create_symlink("target.txt", work / "link.txt");
  fs::create_symlink(sandbox.dir(), work / "outside-link");
  RunResult result = sandbox.velkran(work, {"add", "link.txt", "outside-link"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(staged(sandbox, work), "link.txt\noutside-link");
  // 120000 is git's mode for a symbolic link; a followed link would show a regular file's mode.
  EXPECT_TRUE(sandbox.git(work, {"ls-files", "--stage", "link.txt"}).starts_with("120000 ")) << "not a link";
}

}  // namespace
}  // namespace velkran::e2e
