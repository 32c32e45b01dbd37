// The status reading of one repository (two git processes) against the query
// sequence it replaced (one git process per field), on a table of repository
// states; and the whole command run sequentially against a parallel run.

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "fixture.hpp"
#include "repo_state.hpp"

#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "parallel/pool.hpp"
#include "status/format.hpp"
#include "status/read.hpp"
#include "text.hpp"
#include "console.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::e2e {
namespace {

// A `rev-list --count` answer; 0 when it is not a plain number.
std::uint32_t rev_count(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end ? value : 0;
}

// The reference: every field asked of git on its own, failures read as before.
status::RepoStatus reference_status(const fs::path& dir) {
  status::RepoStatus s;
  s.branch = git::current_branch(dir).value_or(std::nullopt).value_or("");
  s.short_hash = git::git_output(dir, {"rev-parse", "--short=10", "HEAD"}).value_or("?");
  s.date_author = git::git_output(dir, {"log", "-1", "--format=%ad %an", "--date=short"}).value_or("");
  s.subject = git::head_subject(dir).value_or("?");
  s.changes = status::parse_porcelain(git::git_output_untrimmed(dir, {"status", "--porcelain"}).value_or(""));
  if (auto ahead = git::git_output(dir, {"rev-list", "--count", "@{u}..HEAD"})) s.ahead = rev_count(*ahead);
  if (auto behind = git::git_output(dir, {"rev-list", "--count", "HEAD..@{u}"})) s.behind = rev_count(*behind);
  auto pending = [&](const char* ref) { return git::git_succeeds(dir, {"rev-parse", "-q", "--verify", ref}); };
  if (pending("REBASE_HEAD")) {
    s.operation = git::Operation::Rebase;
  } else if (pending("MERGE_HEAD")) {
    s.operation = git::Operation::Merge;
  } else if (pending("CHERRY_PICK_HEAD")) {
    s.operation = git::Operation::CherryPick;
  } else if (pending("REVERT_HEAD")) {
    s.operation = git::Operation::Revert;
  }
  return s;
}

// The reference parent-pointer comparison: one ls-tree and one rev-parse per submodule.
std::optional<std::string> reference_expected(const tree::SubmoduleNode& node) {
  std::optional<std::string> recorded;
  if (auto listing = git::git_output(node.parent_dir, {"ls-tree", "HEAD", node.path})) {
    auto fields = text::fields(*listing);  // "<mode> commit <id>\t<path>"
    if (fields.size() >= 3) recorded = std::string(fields[2]);
  }
  auto head = git::head_commit(node.dir);
  if (!recorded || !head || *recorded == *head) return std::nullopt;
  return recorded;
}

// The whole command's output as the query sequence gives it: every block
// from the reference queries (each parent's own `status --porcelain`, which
// looks into every submodule itself), in display order, and the summary.
std::string reference_tree(const fs::path& root) {
  console::set_color_enabled(false);
  auto tree = tree::discover(root, false);
  EXPECT_TRUE(tree.has_value());
  if (!tree) return "<error>";
  std::string out = "Building submodule tree...\n";
  out += status::render_repo(reference_status(root), "root", 0);
  std::size_t not_initialized = 0;
  // The blocks in display order, each asked on its own (two at a time).
  const std::vector<std::size_t> order = status::display_order(tree->nodes);
  parallel::ordered(
      order.size(), 2,
      [&](std::size_t k) {
        const tree::SubmoduleNode& node = tree->nodes[order[k]];
        if (!node.initialized) return status::render_uninitialized(node.rel_path, node.depth);
        status::RepoStatus s = reference_status(node.dir);
        s.parent_expected = reference_expected(node);
        return status::render_repo(s, node.rel_path, node.depth);
      },
      [&](std::size_t k, std::string block) {
        if (!tree->nodes[order[k]].initialized) ++not_initialized;
        out += block;
        return true;
      });
  std::size_t members = 0;
  std::size_t groups = 0;
  for (const auto* group : tree::duplicate_groups(*tree)) {
    members += group->members.size();
    ++groups;
  }
  return out + "\n" + status::render_summary(tree->nodes.size(), not_initialized, members, groups);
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

void commit_file(Sandbox& sandbox, const fs::path& work, const std::string& path, const std::string& message);

// Changes inside submodules as parents show them: each step changes the
// tree further, and the whole output must stay what each parent's own
// status (looking into its submodules itself) gives, at -j 1 and -j 4.
TEST(StatusOracle, ParentsMarkChangedSubmodulesAsGitDoes) {
  struct Step {
    const char* name;
    std::function<void(Sandbox&, const fs::path&)> change;
  };
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  const fs::path& w = project.work;
  const Step steps[] = {
      {"clean", [](Sandbox&, const fs::path&) {}},
      {"an untracked file two levels down", [](Sandbox&, const fs::path& w) { write_file(w / "app/lib/new.txt", "n\n"); }},
      {"the root shows no untracked files",
       [](Sandbox& s, const fs::path& w) { s.git(w, {"config", "status.showUntrackedFiles", "no"}); }},
      {"untracked files shown again; app ignores untracked content",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "--unset", "status.showUntrackedFiles"});
         s.git(w / "app", {"config", "diff.ignoreSubmodules", "untracked"});
       }},
      {"app ignores its submodules; a staged pointer still shows",
       [](Sandbox& s, const fs::path& w) {
         s.git(w / "app", {"config", "diff.ignoreSubmodules", "all"});
         commit_file(s, w / "app/lib", "more.txt", "more");
         s.git(w / "app", {"add", "lib"});
       }},
      {"staged pointer and untracked content",
       [](Sandbox& s, const fs::path& w) { s.git(w / "app", {"config", "--unset", "diff.ignoreSubmodules"}); }},
      {"changed files around the marked entries",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w, "0.txt", "zero");
         write_file(w / "0.txt", "changed\n");
         write_file(w / "root.txt", "changed\n");
         write_file(w / "extra/extra.txt", "changed\n");
       }},
      {"a tracked change two levels down",
       [](Sandbox&, const fs::path& w) { write_file(w / "app/lib/lib.txt", "changed\n"); }},
      {"ignore = untracked in .gitmodules",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "--file", ".gitmodules", "submodule.app.ignore", "untracked"});
       }},
      {"ignore = dirty in the root's configuration, new commits below it",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "submodule.libs/lib.ignore", "dirty"});
         write_file(w / "libs/lib/lib.txt", "changed\n");
         commit_file(s, w / "libs/lib", "ahead.txt", "ahead");
       }},
      {"the root ignores untracked content by default",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "--unset", "submodule.libs/lib.ignore"});
         s.git(w, {"config", "--file", ".gitmodules", "--unset", "submodule.app.ignore"});
         s.git(w, {"config", "diff.ignoreSubmodules", "untracked"});
         write_file(w / "extra/untracked.txt", "u\n");
       }},
      {"a submodule path with a space",
       [&](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "--unset", "diff.ignoreSubmodules"});
         s.git(w, {"submodule", "add", "--quiet", project.remotes["extra"].string(), "my extra"});
         s.git(w, {"commit", "-q", "-m", "my extra"});
         write_file(w / "my extra/untracked.txt", "u\n");
       }},
      {"a repository added without .gitmodules, with untracked content",
       [](Sandbox& s, const fs::path& w) {
         fs::path vendor = w / "app/vendor";
         s.git(w, {"init", "-q", vendor.string()});
         commit_file(s, vendor, "v.txt", "vendor");
         s.git(w / "app", {"add", "vendor"});
         s.git(w / "app", {"commit", "-q", "-m", "vendor"});
         s.git(w / "app/lib", {"stash", "-q"});
         fs::remove(w / "app/lib/new.txt");
         write_file(vendor / "untracked.txt", "u\n");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(sandbox, w);
    const std::string expected = reference_tree(w);
    for (const char* jobs : {"1", "4"}) {
      RunResult run = sandbox.velkran(w, {"-j", jobs, "status"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, expected) << "-j " << jobs;
    }
  }
}

// The last commits of many repositories from one git run in the root: on a
// table of states each step changes the tree further, and the output must
// stay what each repository's own queries give, at -j 1 and -j 4.
TEST(StatusOracle, LastCommitsOfManyRepositoriesAsEachGivesItsOwn) {
  struct Step {
    const char* name;
    std::function<void(Sandbox&, const fs::path&)> change;
    bool combined;  // whether the root's run is expected
  };
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  const fs::path& w = project.work;
  const Step steps[] = {
      {"clean", [](Sandbox&, const fs::path&) {}, true},
      {"packed branches, a detached copy",
       [](Sandbox& s, const fs::path& w) {
         s.git(w / "app", {"pack-refs", "--all"});
         s.git(w / "libs/lib", {"checkout", "-q", "--detach"});
       },
       true},
      {"HEAD through a chain of symbolic references",
       [](Sandbox& s, const fs::path& w) {
         s.git(w / "libs/lib", {"checkout", "-q", "main"});
         s.git(w / "libs/lib", {"symbolic-ref", "refs/heads/alias", "refs/heads/main"});
         s.git(w / "libs/lib", {"symbolic-ref", "HEAD", "refs/heads/alias"});
       },
       true},
      {"a message stored in Latin-1",
       [](Sandbox& s, const fs::path& w) {
         write_file(w / "app/lib/latin.txt", "x\n");
         s.git(w / "app/lib", {"add", "latin.txt"});
         write_file(s.dir() / "message", "caf\xe9 cr\xe8me\n");
         s.git(w / "app/lib", {"-c", "i18n.commitEncoding=ISO-8859-1", "commit", "-q", "-F",
                               (s.dir() / "message").string()});
       },
       true},
      {"a submodule that shows its log in Latin-1",
       [](Sandbox& s, const fs::path& w) {
         s.git(w / "extra", {"config", "i18n.logOutputEncoding", "ISO-8859-1"});
         commit_file(s, w / "extra", "e.txt", "Ünïcödé in extra");
       },
       true},
      {"a replaced commit",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w / "libs/lib", "r.txt", "replaced");
         s.git(w / "libs/lib", {"replace", "HEAD", "HEAD~1"});
       },
       true},
      {"a branch without commits",
       [](Sandbox& s, const fs::path& w) { s.git(w / "extra", {"checkout", "-q", "--orphan", "fresh"}); }, true},
      {"the root shows its log in Latin-1",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "i18n.logOutputEncoding", "ISO-8859-1"});
         commit_file(s, w, "r.txt", "Ünïcödé in the root");
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(sandbox, w);
    const std::string expected = reference_tree(w);
    for (const char* jobs : {"1", "4"}) {
      RunResult run = sandbox.velkran(w, {"-j", jobs, "status"}, {{"VELKRAN_LOG", "debug"}});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, expected) << "-j " << jobs;
      EXPECT_EQ(count_of(run.err, " log --no-walk") > 0, step.combined) << run.err;
    }
  }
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
      {"behind and ahead of its upstream",
       [](Sandbox& s, const fs::path& w) {
         commit_file(s, w, "a.txt", "one");
         commit_file(s, w, "b.txt", "two");
         s.git(w, {"checkout", "-q", "-b", "late", "HEAD~2"});
         s.git(w, {"branch", "-q", "--set-upstream-to=main"});
         commit_file(s, w, "c.txt", "three");
       }},
      {"a merge stopped on conflicts",
       [](Sandbox& s, const fs::path& w) {
         s.git(w, {"checkout", "-q", "-b", "side"});
         commit_file(s, w, "README", "side");
         commit_file(s, w, "gone.txt", "side adds");
         s.git(w, {"checkout", "-q", "main"});
         commit_file(s, w, "README", "main");
         commit_file(s, w, "gone.txt", "main adds");
         write_file(w / "loose.txt", "loose\n");
         s.git_result(w, {"merge", "side"});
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

// A root of `count` submodules named by `width` characters each, more than
// their settings by name may carry: each step changes the tree further, and
// the whole output must stay what each parent's own status gives, at -j 1
// and -j 4; where nothing asks git to, it looks into no submodule on its own
// (GIT_TRACE shows each status git runs in a submodule). Without
// `every_step` only the steps marked for every tree.
void check_root_of_many(int count, std::size_t width, bool every_step) {
  SCOPED_TRACE(fmt::format("{} submodules named by {} characters", count, width));
  Sandbox sandbox;
  const fs::path remote = sandbox.make_remote("wide", {{"wide.txt", "wide\n"}});
  const fs::path copy = sandbox.clone(remote, "template");
  const std::string commit = sandbox.git(copy, {"rev-parse", "HEAD"});
  const fs::path w = sandbox.clone(sandbox.make_remote("top"), "work");
  // Copies of one repository, all recorded at its one commit.
  std::vector<std::string> names;
  std::string gitmodules;
  std::string index_info;
  for (int i = 0; i < count; ++i) {
    std::string name = fmt::format("{:03}-", i) + std::string(width - 4, 'n');
    gitmodules += fmt::format("[submodule \"{0}\"]\n\tpath = {0}\n\turl = {1}\n", name, remote.string());
    index_info += fmt::format("160000 {}\t{}\n", commit, name);
    names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    ASSERT_EQ(sandbox.run(sandbox.dir(), "cp", {"-a", copy.string(), (w / name).string()}).status, 0);
  }
  write_file(w / ".gitmodules", gitmodules);
  write_file(sandbox.dir() / "index-info", index_info);
  ASSERT_EQ(sandbox.run(w, "sh", {"-c", "git update-index --index-info < ../index-info"}).status, 0);
  sandbox.git(w, {"add", ".gitmodules"});
  sandbox.git(w, {"commit", "-q", "-m", "many submodules"});

  struct Step {
    const char* name;
    std::function<void(Sandbox&, const fs::path&)> change;
    std::optional<std::size_t> descents;  // statuses git runs in submodules itself; none: not counted
    bool every_tree = true;
  };
  const Step steps[] = {
      {"clean", [](Sandbox&, const fs::path&) {}, 0, false},
      {"changes in several copies, one with a setting of its own",
       [&](Sandbox& s, const fs::path& w) {
         write_file(w / names[3] / "untracked.txt", "u\n");
         write_file(w / names[7] / "wide.txt", "changed\n");
         commit_file(s, w / names[11], "more.txt", "moved on");
         s.git(w, {"config", "submodule." + names[13] + ".ignore", "untracked"});
         write_file(w / names[13] / "untracked.txt", "u\n");
         write_file(w / names[17] / "wide.txt", "staged\n");
         s.git(w / names[17], {"add", "wide.txt"});
         write_file(w / "root.txt", "r\n");
       },
       1},
      {"the root ignores untracked content in submodules",
       [](Sandbox& s, const fs::path& w) { s.git(w, {"config", "diff.ignoreSubmodules", "untracked"}); }, 1,
       false},
      {"the root ignores its submodules", [](Sandbox& s, const fs::path& w) {
         s.git(w, {"config", "diff.ignoreSubmodules", "all"});
       }, 1, false},
      {"a repository added without .gitmodules, with untracked content",
       [](Sandbox& s, const fs::path& w) {
         s.run(w, "git", {"config", "--unset", "diff.ignoreSubmodules"});  // where a step set it
         const fs::path vendor = w / "vendor";
         s.git(w, {"init", "-q", vendor.string()});
         commit_file(s, vendor, "v.txt", "vendor");
         s.git(w, {"add", "vendor"});
         s.git(w, {"commit", "-q", "-m", "vendor"});
         write_file(vendor / "untracked.txt", "u\n");
       },
       std::nullopt},
  };
  for (const Step& step : steps) {
    if (!every_step && !step.every_tree) continue;
    SCOPED_TRACE(step.name);
    step.change(sandbox, w);
    const std::string expected = reference_tree(w);
    for (const char* jobs : {"1", "4"}) {
      const fs::path trace = sandbox.dir() / fmt::format("trace-{}", jobs);
      fs::remove(trace);
      RunResult run = sandbox.velkran(w, {"-j", jobs, "status"}, {{"GIT_TRACE", trace.string()}});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, expected) << "-j " << jobs;
      if (step.descents) EXPECT_EQ(count_of(read_file(trace), "built-in: git status --porcelain=2"), *step.descents);
    }
  }
}

// A few submodules with very long names, on every step.
TEST(StatusOracle, RootOfManySubmodulesWithLongNames) { check_root_of_many(80, 200, true); }

// Hundreds of submodules with shorter names.
TEST(StatusOracle, RootOfHundredsOfSubmodules) { check_root_of_many(420, 40, false); }

}  // namespace
}  // namespace velkran::e2e
