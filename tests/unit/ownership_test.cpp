#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/links.hpp"
#include "platform/path.hpp"
#include "test_support.hpp"
#include "tree/ownership.hpp"

namespace fs = std::filesystem;
using namespace velkran::tree;

namespace {

// A root with submodule directories app and app/lib on disk; the test runs
// from `cwd` relative to the root.
class PathFromRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_.path();
    root_ = base_ / "root";
    fs::create_directories(root_ / "app" / "lib");
    fs::create_directories(base_ / "sibling");
    std::ofstream(root_ / "app" / "file.txt") << "x\n";
    old_cwd_ = fs::current_path();
    if (velkran::testing::no_symlinks_reason()) return;
    link(root_, base_ / "link");
    // Links inside the root are staged as links, not as what they point at.
    link("app/file.txt", root_ / "alias.txt");
    link(base_ / "sibling", root_ / "app" / "out");
  }
  void TearDown() override { fs::current_path(old_cwd_); }
  static void link(const fs::path& target, const fs::path& at) {
    auto made = velkran::platform::create_symlink(target, at);
    ASSERT_TRUE(made.has_value()) << made.error().message;
  }
  velkran::testing::TempDir temp_;
  fs::path base_, root_, old_cwd_;
};

}  // namespace

TEST_F(PathFromRoot, ResolvesUserPaths) {
  struct Case {
    const char* cwd;        // relative to the root
    std::string user_path;  // as typed
    std::string expected;
  };
  const Case cases[] = {
      {"", "app/file.txt", "app/file.txt"},
      {"", "app/", "app"},
      {"", "app//", "app"},
      {"", ".", ""},
      {"app", ".", "app"},
      {"app/lib", "../x.txt", "app/x.txt"},
      {"app", "gone/deleted.txt", "app/gone/deleted.txt"},
      {"app", "./deleted.txt", "app/deleted.txt"},
  };
  for (const auto& c : cases) {
    fs::current_path(root_ / c.cwd);
    auto rel = path_from_root(root_, c.user_path);
    ASSERT_TRUE(rel.has_value()) << c.user_path << ": " << rel.error().message;
    EXPECT_EQ(*rel, c.expected) << c.cwd << " / " << c.user_path;
  }
  fs::current_path(base_);
  EXPECT_EQ(path_from_root(root_, (root_ / "app" / "lib").string()).value(), "app/lib");
}

TEST_F(PathFromRoot, LinksInsideStayLinksAndALinkToTheRootIsFollowed) {
  if (auto reason = velkran::testing::no_symlinks_reason()) GTEST_SKIP() << *reason;
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"", "alias.txt", "alias.txt"},
      {"app/lib", "../out/", "app/out"},
      {"", "../link/app/out", "app/out"},
  };
  for (const auto& [cwd, user_path, expected] : cases) {
    fs::current_path(root_ / cwd);
    auto rel = path_from_root(root_, user_path);
    ASSERT_TRUE(rel.has_value()) << user_path << ": " << rel.error().message;
    EXPECT_EQ(*rel, expected) << cwd << " / " << user_path;
  }
  // The root given through a symbolic link matches its canonical form.
  fs::current_path(base_);
  EXPECT_EQ(path_from_root(base_ / "link", (root_ / "app").string()).value(), "app");
}

TEST_F(PathFromRoot, OutsideTheRootQuotesThePathAsTyped) {
  fs::current_path(root_);
  for (std::string typed : {"../sibling", "../sibling/", "/"}) {
    auto rel = path_from_root(root_, typed);
    ASSERT_FALSE(rel.has_value()) << typed;
    EXPECT_EQ(rel.error().message, "Path '" + typed + "' is outside the repository");
  }
  // A sibling whose name extends the root's is still outside.
  fs::create_directories(base_ / "rootx");
  EXPECT_FALSE(path_from_root(root_, (base_ / "rootx").string()).has_value());
}

TEST(FindOwner, DeepestInitialisedSubmoduleWins) {
  SubmoduleTree tree;
  tree.root = "/r";
  auto add = [&](std::string rel, unsigned depth, bool initialized) {
    SubmoduleNode n;
    n.rel_path = rel;
    n.dir = "/r/" + rel;
    n.depth = depth;
    n.initialized = initialized;
    tree.nodes.push_back(n);
  };
  add("app", 1, true);
  add("app/lib", 2, true);
  add("app/off", 2, false);
  add("apple", 1, true);
  struct Case {
    std::string rel;
    std::optional<std::size_t> node;
    std::string inner;
  };
  const Case cases[] = {
      {"app/lib/src/a.c", 1, "src/a.c"},
      {"app/lib", 1, "."},
      {"app/main.c", 0, "main.c"},
      {"app/off/file", 0, "off/file"},  // uninitialised submodules own nothing
      {"apple/x", 3, "x"},
      {"appx", std::nullopt, "appx"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    PathOwner owner = find_owner(tree, c.rel);
    EXPECT_EQ(owner.node, c.node) << c.rel;
    EXPECT_EQ(owner.inner_path, c.inner) << c.rel;
    EXPECT_EQ(owner.repo_dir, c.node ? tree.nodes[*c.node].dir : tree.root) << c.rel;
  }
}

TEST(StagingSteps, EveryRepositoryUnderThePathAndPointersOnlyWhereNamed) {
  SubmoduleTree tree;
  tree.root = "/r";
  auto add = [&](std::string parent, std::string path, unsigned depth, bool initialized) {
    SubmoduleNode n;
    n.path = path;
    n.rel_path = parent.empty() ? path : parent + "/" + path;
    n.parent_dir = parent.empty() ? fs::path("/r") : fs::path("/r/" + parent);
    n.dir = "/r/" + n.rel_path;
    n.depth = depth;
    n.initialized = initialized;
    tree.nodes.push_back(n);
  };
  add("", "app", 1, true);
  add("app", "lib", 2, true);
  add("app", "off", 2, false);
  add("", "apple", 1, true);
  // Each step as "label: pathspec -kept -kept".
  auto shown = [&](const std::string& rel) {
    std::vector<std::string> out;
    for (const StageStep& step : staging_steps(tree, rel)) {
      std::string line = step.label + ": " + step.pathspec;
      for (const auto& kept : step.kept_pointers) line += " -" + kept;
      out.push_back(line);
    }
    return out;
  };
  using Steps = std::vector<std::string>;
  EXPECT_EQ(shown(""), (Steps{"root: . -app -apple", "app: . -lib -off", "app/lib: .", "apple: ."}));
  EXPECT_EQ(shown("app"), (Steps{"app: . -lib -off", "app/lib: .", "root: app"}));
  EXPECT_EQ(shown("app/lib"), (Steps{"app/lib: .", "app: lib"}));
  // An uninitialised submodule is its parent's path: named, its pointer is staged.
  EXPECT_EQ(shown("app/off"), (Steps{"app: off"}));
  EXPECT_EQ(shown("app/src/x.c"), (Steps{"app: src/x.c"}));
  EXPECT_EQ(shown("appx"), (Steps{"root: appx"}));
}
