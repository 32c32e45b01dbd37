// The status reading of one repository (two git processes) against the query
// sequence it replaced (one git process per field), on a table of repository
// states; and the whole command run sequentially against a parallel run.

#include "fixture.hpp"
#include "repo_state.hpp"

#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "status/format.hpp"
#include "status/read.hpp"
#include "tree/tree.hpp"

namespace velkran::e2e {
namespace {

// The reference: every field asked of git on its own, failures read as before.
status::RepoStatus reference_status(const fs::path& dir) {
  status::RepoStatus s;
  s.branch = git::current_branch(dir).value_or(std::nullopt).value_or("");
  s.short_hash = git::git_output(dir, {"rev-parse", "--short=10", "HEAD"}).value_or("?");
  s.date_author = git::git_output(dir, {"log", "-1", "--format=%ad %an", "--date=short"}).value_or("");
  s.subject = git::head_subject(dir).value_or("?");
  s.changes = status::parse_porcelain(git::git_output_untrimmed(dir, {"status", "--porcelain"}).value_or(""));
  if (auto ahead = git::git_output(dir, {"rev-list", "--count", "@{u}..HEAD"})) s.ahead = status::parse_ahead(*ahead);
  return s;
}

// The reference parent-pointer comparison: one ls-tree and one rev-parse per submodule.
std::optional<std::string> reference_expected(const tree::SubmoduleNode& node) {
  std::optional<std::string> recorded;
  if (auto listing = git::git_output(node.parent_dir, {"ls-tree", "HEAD", node.path})) {
    recorded = status::recorded_from_ls_tree(*listing);
  }
  auto head = git::head_commit(node.dir);
  if (!recorded || !head || *recorded == *head) return std::nullopt;
  return recorded;
}

std::string fast_render(const fs::path& dir, const std::optional<std::string>& expected) {
  auto reading = status::read_repo(dir);
  EXPECT_TRUE(reading.has_value()) << (reading ? "" : reading.error().message);
  if (!reading) return "<error>";
  reading->status.parent_expected = expected;
  return status::render_repo(reading->status, "repo", 1);
}

std::string reference_render(const fs::path& dir, const std::optional<std::string>& expected) {
  status::RepoStatus s = reference_status(dir);
  s.parent_expected = expected;
  return status::render_repo(s, "repo", 1);
}

struct StateCase {
  const char* name;
  void (*setup)(Sandbox&, const fs::path& work);
};

void commit_file(Sandbox& sandbox, const fs::path& work, const std::string& path, const std::string& message) {
  write_file(work / path, message + "\n");
  sandbox.git(work, {"add", "--", path});
  sandbox.git(work, {"commit", "-q", "-m", message});
}

TEST(StatusOracle, OneRepositoryReadsAsTheQuerySequence) {
  const StateCase cases[] = {
      {"clean on a branch with upstream", [](Sandbox&, const fs::path&) {}},
      {"detached HEAD", [](Sandbox& s, const fs::path& w) { s.git(w, {"checkout", "-q", "--detach"}); }},
      {"branch without upstream", [](Sandbox& s, const fs::path& w) { s.git(w, {"checkout", "-q", "-b", "topic"}); }},
      {"ahead of upstream",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w, "a.txt", "one");
         commit_file(s, w, "b.txt", "two");
       }},
      {"upstream gone",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"checkout", "-q", "-b", "gone"});
         s.git(w, {"branch", "-q", "--set-upstream-to=origin/main"});
         s.git(w, {"config", "branch.gone.merge", "refs/heads/nowhere"});
       }},
      {"staged, unstaged and untracked",
       [](Sandbox& s, const fs::path& w) {
         write_file(w / "README", "staged\n");
         s.git(w, {"add", "README"});
         write_file(w / "README", "staged then changed\n");
         write_file(w / "new.txt", "new\n");
         write_file(w / "added.txt", "added\n");
         s.git(w, {"add", "added.txt"});
       }},
      {"a rename",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w, "old name.txt", "to be renamed");
         s.git(w, {"mv", "old name.txt", "new näme.txt"});
       }},
      {"awkward names",
       [](Sandbox& s, const fs::path& w) {
         write_file(w / "with space.txt", "x\n");
         write_file(w / "ünïcödé.txt", "x\n");
         write_file(w / "-leading-dash", "x\n");
         write_file(w / "quote\"d", "x\n");
         write_file(w / "tab\there", "x\n");
         s.git(w, {"add", "--", "with space.txt", "-leading-dash"});
       }},
      {"long non-ASCII subject",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w, "c.txt", "Ünïcödé " + std::string(80, 'x') + " € end");
       }},
  };
  Sandbox sandbox;
  fs::path remote = sandbox.make_remote("states");
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path work = sandbox.clone(remote, std::string("state-") + std::to_string(&c - cases));
    c.setup(sandbox, work);
    EXPECT_EQ(fast_render(work, std::nullopt), reference_render(work, std::nullopt));
  }

  SCOPED_TRACE("empty repository without commits");
  fs::path empty = sandbox.dir() / "empty";
  sandbox.git(sandbox.dir(), {"init", "-q", empty.string()});
  write_file(empty / "untracked.txt", "x\n");
  EXPECT_EQ(fast_render(empty, std::nullopt), reference_render(empty, std::nullopt));
}

// Pointer changes, ignore = all, an uninitialised copy and duplicates: the
// parent-pointer comparison from one listing per parent, and the whole
// command's output the same bytes at any -j.
TEST(StatusOracle, ParentPointersFromOneListingPerParent) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  // libs/lib moved in its work tree only; app/lib moved and staged in app.
  commit_file(sandbox, w / "libs/lib", "moved.txt", "moved");
  commit_file(sandbox, w / "app/lib", "staged.txt", "staged pointer");
  sandbox.git(w / "app", {"add", "lib"});
  sandbox.git(w / "app/lib", {"checkout", "-q", "-b", "local"});
  sandbox.git(w, {"config", "--file", ".gitmodules", "submodule.app.ignore", "all"});

  auto tree = tree::discover(w, false);
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  ASSERT_EQ(tree->nodes.size(), 4u);
  for (const tree::SubmoduleNode& node : tree->nodes) {
    SCOPED_TRACE(node.rel_path);
    if (!node.initialized) continue;
    auto recorded = git::head_entries(node.parent_dir, {node.path});
    ASSERT_TRUE(recorded.has_value());
    auto reading = status::read_repo(node.dir);
    ASSERT_TRUE(reading.has_value());
    std::optional<std::string> fast;
    if (auto at = recorded->find(node.path); at != recorded->end() && at->second != reading->head) fast = at->second;
    EXPECT_EQ(fast, reference_expected(node));
    EXPECT_EQ(fast_render(node.dir, fast), reference_render(node.dir, reference_expected(node)));
  }
  EXPECT_EQ(fast_render(w, std::nullopt), reference_render(w, std::nullopt));

  RunResult sequential = sandbox.velkran(w, {"-j", "1", "status"});
  ASSERT_EQ(sequential.status, 0) << sequential.err;
  EXPECT_HAS(sequential.out, "parent expects");
  for (const char* jobs : {"2", "8"}) {
    RunResult parallel = sandbox.velkran(w, {"-j", jobs, "status"});
    EXPECT_EQ(parallel.status, 0);
    EXPECT_EQ(parallel.out, sequential.out) << "-j " << jobs;
    EXPECT_EQ(parallel.err, sequential.err) << "-j " << jobs;
  }
  RunResult filtered_seq = sandbox.velkran(w, {"-j", "1", "status", "app"});
  RunResult filtered_par = sandbox.velkran(w, {"-j", "4", "status", "app"});
  EXPECT_EQ(filtered_seq.status, 0) << filtered_seq.err;
  EXPECT_EQ(filtered_par.out, filtered_seq.out);
}

}  // namespace
}  // namespace velkran::e2e
