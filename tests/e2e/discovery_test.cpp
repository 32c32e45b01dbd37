#include "fixture.hpp"

#include "console.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::e2e {
namespace {

tree::SubmoduleTree build_quiet(const fs::path& root) { return tree::build(root); }

// Records a gitlink at each path in the index of `work`, as `submodule add` would.
void record_gitlinks(const Sandbox& sandbox, const fs::path& work, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    sandbox.git(work, {"update-index", "--add", "--cacheinfo",
                       "160000,1111111111111111111111111111111111111111," + path});
  }
}

std::string build_verbose(const fs::path& root, tree::SubmoduleTree& out) {
  ::testing::internal::CaptureStdout();
  console::set_verbose(true);
  out = tree::build(root);
  console::set_verbose(false);
  console::flush();
  return ::testing::internal::GetCapturedStdout();
}

TEST(Discovery, NestedProjectInPreOrder) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  tree::SubmoduleTree tree;
  std::string verbose = build_verbose(project.work, tree);

  ASSERT_EQ(tree.nodes.size(), 4u);
  const struct {
    const char* rel_path;
    unsigned depth;
    bool initialized;
  } expected[] = {{"app", 1, true}, {"app/lib", 2, true}, {"libs/lib", 1, true}, {"extra", 1, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tree.nodes[i].rel_path, expected[i].rel_path);
    EXPECT_EQ(tree.nodes[i].depth, expected[i].depth);
    EXPECT_EQ(tree.nodes[i].initialized, expected[i].initialized);
  }
  EXPECT_EQ(tree.nodes[1].dir, project.work / "app" / "lib");
  EXPECT_EQ(tree.nodes[1].parent_dir, project.work / "app");
  EXPECT_EQ(tree.nodes[1].path, "lib");
  EXPECT_EQ(tree.nodes[3].url, project.remotes["extra"].string());  // declared, not initialised
  EXPECT_EQ(tree.groups.size(), 3u);
  EXPECT_EQ(tree::find_group(tree, tree::normalize_url(project.remotes["lib"].string()))->members,
            (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(tree::canonical_index(tree, tree::normalize_url(project.remotes["lib"].string())), 2u);

  EXPECT_NE(verbose.find("  ✔ [depth 2] app/lib  → " + project.remotes["lib"].string() + "\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("  ✘ [depth 1] extra (not initialized) → " + project.remotes["extra"].string()),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("  · Found 4 submodules, 3 unique repos\n"), std::string::npos) << verbose;

  ::testing::internal::CaptureStdout();
  tree::print_summary(tree);
  console::flush();
  std::string summary = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(summary,
            "ℹ 4 submodules found (3 unique repos, max depth 2)\n"
            "  ⚠ duplicate group (2 copies): app/lib, libs/lib\n");
}

TEST(Discovery, RootWithoutSubmodules) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  tree::SubmoduleTree tree;
  std::string verbose = build_verbose(work, tree);
  EXPECT_TRUE(tree.nodes.empty());
  EXPECT_TRUE(tree.groups.empty());
  EXPECT_EQ(verbose, "  · Found 0 submodules, 0 unique repos\n");
  ::testing::internal::CaptureStdout();
  tree::print_summary(tree);
  console::flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ℹ 0 submodules found (0 unique repos, max depth 0)\n");
}

// .gitmodules written by hand: dotted names, a relative URL, unsafe paths, a
// name with a space.
TEST(Discovery, GitmodulesEntriesAsGitReadsThem) {
  Sandbox sandbox;
  fs::path work = sandbox.dir() / "hand";
  sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
  sandbox.git(work, {"remote", "add", "origin", "https://example.com/group/app.git"});
  write_file(work / ".gitmodules",
             "[submodule \"lib.a\"]\n\tpath = libs/a\n\turl = https://example.com/a.git\n"
             "[submodule \"lib.b\"]\n\tpath = libs/b\n\turl = https://example.com/b.git\n"
             "[submodule \"rel\"]\n\tpath = rel\n\turl = ../shared/rel.git\n"
             "[submodule \"evil\"]\n\tpath = ../outside\n\turl = https://example.com/evil.git\n"
             "[submodule \"dash\"]\n\tpath = -c\n\turl = https://example.com/dash.git\n"
             "[submodule \"my lib\"]\n\tpath = my lib\n\turl = https://example.com/my lib.git\n");
  record_gitlinks(sandbox, work, {"libs/a", "libs/b", "rel", "my lib"});
  ::testing::internal::CaptureStderr();
  tree::SubmoduleTree tree = build_quiet(work);
  std::string warnings = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(tree.nodes.size(), 4u);
  EXPECT_EQ(tree.nodes[0].url, "https://example.com/a.git");
  EXPECT_EQ(tree.nodes[1].url, "https://example.com/b.git");
  EXPECT_EQ(tree.nodes[2].declared_url, "../shared/rel.git");
  EXPECT_EQ(tree.nodes[2].url, "https://example.com/group/shared/rel.git");
  EXPECT_FALSE(tree.nodes[2].initialized);
  EXPECT_EQ(tree.nodes[3].rel_path, "my lib");
  EXPECT_EQ(tree.nodes[3].url, "https://example.com/my lib.git");
  EXPECT_EQ(warnings,
            "⚠ skipping submodule 'evil': unsafe path '../outside'\n"
            "⚠ skipping submodule 'dash': unsafe path '-c'\n");
}

// A submodule's .gitmodules is read as `git config --file` reads it, its
// includes not followed, however its parent's settings are read along.
TEST(Discovery, NestedGitmodulesIsReadWithoutItsIncludes) {
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  auto shape = [&] {
    std::vector<std::string> nodes;
    for (unsigned jobs : {1u, 2u}) {
      auto tree = tree::discover(project.work, jobs);
      EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message);
      if (!tree) return nodes;
      for (const auto& node : tree->nodes) nodes.push_back(node.rel_path + " " + node.name + " " + node.declared_url);
    }
    return nodes;
  };
  const std::vector<std::string> before = shape();
  ASSERT_FALSE(before.empty());
  // Followed, the include would give lib another URL.
  write_file(sandbox.dir() / "more", "[submodule \"lib\"]\n\turl = https://example.com/other.git\n");
  write_file(project.work / "app" / ".gitmodules", read_file(project.work / "app" / ".gitmodules") +
                                                       "[include]\n\tpath = " + (sandbox.dir() / "more").string() +
                                                       "\n");
  EXPECT_EQ(shape(), before);
}

TEST(Discovery, VerboseLinesKeepCredentialsOutOfSight) {
  Sandbox sandbox;
  fs::path work = sandbox.dir() / "creds";
  sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
  write_file(work / ".gitmodules",
             "[submodule \"app\"]\n\tpath = app\n\turl = https://oauth2:glpat-secret@example.com/app.git\n");
  record_gitlinks(sandbox, work, {"app"});
  tree::SubmoduleTree tree;
  std::string verbose = build_verbose(work, tree);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].url, "https://oauth2:glpat-secret@example.com/app.git");  // git still gets it
  EXPECT_EQ(verbose.find("glpat-secret"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("→ https://example.com/app.git\n"), std::string::npos) << verbose;
}

TEST(Discovery, StopsAtTheDepthLimit) {
  Sandbox sandbox;
  // A chain of eleven nested, initialised repositories laid out by hand:
  // discovery reads .gitmodules and the gitlinks, and looks for .git.
  fs::path dir = sandbox.dir() / "deep";
  std::string tenth;
  for (int level = 0; level <= 11; ++level) {
    sandbox.git(sandbox.dir(), {"init", "-q", dir.string()});
    if (level == 11) break;
    write_file(dir / ".gitmodules", "[submodule \"sub\"]\n\tpath = sub\n\turl = https://example.com/l" +
                                        std::to_string(level + 1) + ".git\n");
    record_gitlinks(sandbox, dir, {"sub"});
    if (level >= 1 && level <= 10) tenth += tenth.empty() ? "sub" : "/sub";
    dir /= "sub";
  }

  tree::SubmoduleTree tree;
  std::string verbose = build_verbose(sandbox.dir() / "deep", tree);
  ASSERT_EQ(tree.nodes.size(), 10u);
  EXPECT_EQ(tree.nodes.back().depth, 10u);
  EXPECT_EQ(tree.nodes.back().rel_path, tenth);
  EXPECT_NE(verbose.find("  ⚠ Max depth 10 reached at " + tenth + ", stopping recursion\n"),
            std::string::npos)
      << verbose;
}

TEST(Entry, HandlerErrorPrintsTheCauseChain) {
  Sandbox sandbox;
  // A root whose git cannot start: the handler's error carries the cause.
  fs::path work = sandbox.dir() / "work";
  sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
  fs::path no_git = sandbox.dir() / "no-git";
  fs::create_directories(no_git);
  RunResult result = sandbox.velkran(sandbox.dir(), {"status", "-C", work.string()}, {{"PATH", no_git.string()}});
  EXPECT_EQ(result.status, 1);
  // The cause as each platform gives it: exec's error, or the search on Windows.
  const std::string cause = under_wine() ? "git: program not found" : "No such file or directory";
  EXPECT_EQ(result.err, "Error: Failed to run: git status --porcelain --branch --ahead-behind in " + work.string() +
                            "\n\nCaused by:\n    " + cause + "\n");
}

}  // namespace
}  // namespace velkran::e2e
