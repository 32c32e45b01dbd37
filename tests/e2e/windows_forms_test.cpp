// Trees in the forms Windows gives them: text files and .gitmodules with
// CRLF line ends (core.autocrlf=true, core.eol=crlf), and paths longer than
// Windows' old 260-character limit. velkran reads them as any other tree.

#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

TEST(WindowsForms, CrlfCheckoutsReadAsLf) {
  Sandbox sandbox;
  write_file(sandbox.home() / ".gitconfig",
             read_file(sandbox.home() / ".gitconfig") + "[core]\n\tautocrlf = true\n\teol = crlf\n");
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  // git checked .gitmodules out with CRLF; a hand edit keeps them.
  ASSERT_TRUE(contains(read_file(w / ".gitmodules"), "\r\n"));
  write_file(w / "root.txt", "edited\r\nsecond line\r\n");

  RunResult status = sandbox.velkran(w, {"status"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.err, "");
  EXPECT_LACKS(status.out, "\r");
  EXPECT_HAS(status.out, "├─✔  app [DETACHED] ");
  EXPECT_HAS(status.out, "│ ├─✔  app/lib [DETACHED] ");
  EXPECT_HAS(status.out, "├─✔  libs/lib [DETACHED] ");
  EXPECT_HAS(status.out, "ℹ 4 submodules (1 not initialized), 2 duplicates in 1 groups\n");

  RunResult commit = sandbox.velkran(w, {"commit", "-a", "-m", "edit on Windows"});
  ASSERT_EQ(commit.status, 0) << commit.out << commit.err;
  EXPECT_EQ(sandbox.git(w, {"log", "-1", "--format=%s"}), "edit on Windows");
  EXPECT_EQ(sandbox.git(w, {"status", "--porcelain"}), "");
  // The blob holds LF: autocrlf turned the CRLF back on the way in.
  EXPECT_EQ(sandbox.git(w, {"cat-file", "-p", "HEAD:root.txt"}), "edited\nsecond line");
}

TEST(WindowsForms, PathsLongerThan260Characters) {
  Sandbox sandbox;
  fs::path lib = sandbox.make_remote("lib", {{"lib.txt", "lib\n"}});
  fs::path root = sandbox.make_remote("root");
  std::string deep = "deep";
  for (int i = 0; i < 5; ++i) deep += "/" + std::string(50, static_cast<char>('a' + i));
  deep += "/lib";
  sandbox.add_submodule(root, lib.string(), deep);
  fs::path work = sandbox.clone(root, "work");
  ASSERT_GT((work / deep / "lib.txt").string().size(), 260u);
  write_file(work / deep / "lib.txt", "edited\n");

  RunResult status = sandbox.velkran(work, {"status"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.err, "");
  EXPECT_HAS(status.out, deep + " [DETACHED] ");
  EXPECT_HAS(status.out, "ℹ 1 submodules");

  RunResult commit = sandbox.velkran(work, {"commit", "-a", "-m", "deep edit"});
  ASSERT_EQ(commit.status, 0) << commit.out << commit.err;
  EXPECT_EQ(sandbox.git(work / deep, {"log", "-1", "--format=%s"}), "deep edit");
  EXPECT_EQ(sandbox.git(work / deep, {"status", "--porcelain"}), "");
}

// On Windows "\" separates paths as "/" does: a submodule or a file named
// with either is the same one, and a whole path given with "\" (the launcher
// hands the exe each absolute path as Z:\...) meets the "Z:/..." form git
// prints its top in.
TEST(WindowsForms, PathsWrittenWithBackslashes) {
  if (!under_wine()) GTEST_SKIP() << "only Windows separates paths with a backslash";
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  write_file(w / "app/lib/lib.txt", "changed\n");
  write_file(w / "libs/lib/lib.txt", "changed\n");

  RunResult status = sandbox.velkran(w, {"status", "app\\lib"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.err, "");
  EXPECT_EQ(status.out, sandbox.velkran(w, {"status", "app/lib"}).out);
  EXPECT_HAS(status.out, "app/lib [");

  RunResult add = sandbox.velkran(w, {"add", "app\\lib\\lib.txt", (w / "libs/lib/lib.txt").string()});
  ASSERT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_HAS(add.out, "  → [app/lib] git add lib.txt\n");
  EXPECT_HAS(add.out, "  → [libs/lib] git add lib.txt\n");
  EXPECT_EQ(sandbox.git(w / "app/lib", {"diff", "--cached", "--name-only"}), "lib.txt");
  EXPECT_EQ(sandbox.git(w / "libs/lib", {"diff", "--cached", "--name-only"}), "lib.txt");
}

}  // namespace
}  // namespace velkran::e2e
