// Merge planning and the parsing of git's listings during a merge.

#include <gtest/gtest.h>

#include "git/operations.hpp"
#include "merge/order.hpp"
#include "merge/pointer_conflicts.hpp"
#include "merge/pointer_updates.hpp"
#include "tree/groups.hpp"

namespace velkran::merge {
namespace {

using tree::SubmoduleNode;
using tree::SubmoduleTree;

struct NodeLayout {
  std::string rel;     // path from the root
  std::string parent;  // path of the containing repository from the root, "" for the root
  std::string url;
  bool initialized = true;
};

SubmoduleTree make_tree(const std::vector<NodeLayout>& layouts) {
  SubmoduleTree tree;
  tree.root = "/r";
  for (const NodeLayout& layout : layouts) {
    SubmoduleNode node;
    node.rel_path = layout.rel;
    node.parent_dir = layout.parent.empty() ? tree.root : tree.root / layout.parent;
    node.path = layout.parent.empty() ? layout.rel : layout.rel.substr(layout.parent.size() + 1);
    node.dir = node.parent_dir / node.path;
    node.url = layout.url;
    node.initialized = layout.initialized;
    node.depth = 1;
    for (const SubmoduleNode& other : tree.nodes) {
      if (other.dir == node.parent_dir) node.depth = other.depth + 1;
    }
    tree.nodes.push_back(node);
  }
  tree::index_copies(tree);
  return tree;
}

std::vector<std::string> order_of(const SubmoduleTree& tree) {
  std::vector<std::string> order;
  for (std::size_t index : merge_order(tree)) order.push_back(tree.nodes[index].rel_path);
  return order;
}

TEST(MergeOrder, PlansOneCloneOfEachRepositoryBeforeItsContainers) {
  struct Case {
    const char* name;
    std::vector<NodeLayout> nodes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"copy inside a sibling waits for the canonical copy",
       {{"app", "", "u/app"}, {"app/lib", "app", "u/lib"}, {"libs/lib", "", "U/lib.git"},
        {"extra", "", "u/extra", false}},
       {"libs/lib", "app"}},
      {"deeper container of a copy still comes after the copied repository",
       {{"x", "", "u/x"}, {"x/y", "x", "u/y"}, {"x/y/b", "x/y", "u/b"}, {"b", "", "u/b"}},
       {"x", "b", "x/y"}},
      {"deeper candidates first within a layer",
       {{"a", "", "u/a"}, {"a/n", "a", "u/n"}, {"a/n/m", "a/n", "u/m"}},
       {"a/n/m", "a/n", "a"}},
      {"repository whose canonical copy is not cloned is left out",
       {{"app", "", "u/app"}, {"app/lib", "app", "u/lib"}, {"lib", "", "u/lib", false}},
       {"app"}},
      {"nodes without a URL are never merged", {{"a", "", ""}, {"b", "", "u/b"}}, {"b"}},
      {"repositories holding copies of each other are left out",
       {{"a", "", "u/a"}, {"a/b", "a", "u/b"}, {"b", "", "u/b"}, {"b/a", "b", "u/a"}, {"c", "", "u/c"}},
       {"c"}},
      {"no submodules", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order_of(make_tree(c.nodes)), c.expected) << c.name;
  }
}

TEST(ParseUnmerged, OneEntryPerPathWithOurGitlinkCommit) {
  const std::string listing =
      "160000 aaaa 1\tlibs/lib\r\n"
      "160000 bbbb 2\tlibs/lib\r\n"
      "160000 cccc 3\tlibs/lib\r\n"
      "100644 dddd 1\tREADME.md\n"
      "100644 eeee 2\tREADME.md\n"
      "160000 ffff 1\textra\n"
      "160000 9999 3\textra\n"
      "100644 1111 2\tspaced name.txt\n"
      "160000 2222\tshort-meta\n"
      "no tab here\n";
  const std::vector<UnmergedEntry> entries = parse_unmerged(listing);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "libs/lib");
  EXPECT_TRUE(entries[0].is_gitlink);
  EXPECT_EQ(entries[0].ours, "bbbb");
  EXPECT_EQ(entries[1].path, "README.md");
  EXPECT_FALSE(entries[1].is_gitlink);
  EXPECT_EQ(entries[1].ours, std::nullopt);  // only gitlinks keep their side
  EXPECT_EQ(entries[2].path, "extra");
  EXPECT_TRUE(entries[2].is_gitlink);
  EXPECT_EQ(entries[2].ours, std::nullopt);  // deleted on our side
  EXPECT_EQ(entries[3].path, "spaced name.txt");
}

TEST(ParseUnmerged, FirstStageDecidesWhetherThePathIsAGitlink) {
  // A file on one side and a submodule on the other.
  const auto entries = parse_unmerged("100644 aaaa 1\tdual\n160000 bbbb 2\tdual\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].is_gitlink);
  EXPECT_EQ(entries[0].ours, std::nullopt);
}

TEST(ChangedGitlinks, AddedOrModifiedGitlinksOnly) {
  const std::string diff =
      ":160000 160000 aaaa bbbb M\tapp\r\n"
      ":100644 100644 cccc dddd M\tfile.txt\n"
      ":000000 160000 0000 eeee A\tnew sub\n"
      ":160000 100644 ffff 1111 M\twas-a-sub\n"
      "garbage without tab\n";
  EXPECT_EQ(changed_gitlinks(diff), (std::vector<std::string>{"app", "new sub", "was-a-sub"}));
  EXPECT_TRUE(changed_gitlinks("").empty());
}

TEST(AddPathArgs, PathsThatLookLikeOptionsAreMarked) {
  EXPECT_EQ(git::stage_args("lib"), (std::vector<std::string>{"add", "--", "lib"}));
  EXPECT_EQ(git::stage_args("-lib"), (std::vector<std::string>{"add", "--", "-lib"}));
}

}  // namespace
}  // namespace velkran::merge
