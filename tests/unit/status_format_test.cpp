#include <gtest/gtest.h>

#include "status/format.hpp"
#include "console.hpp"

namespace velkran::status {
namespace {

struct Entry {
  std::string path;
  bool staged;
  bool untracked;
  ChangeKind kind;
  std::string conflict = {};
  bool operator==(const FileChange& c) const {
    return path == c.path && staged == c.staged && untracked == c.untracked && kind == c.kind &&
           conflict == c.conflict;
  }
};

TEST(StatusPorcelain, ParsesEachColumnIntoItsOwnEntry) {
  struct Case {
    std::string text;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      // The leading space of the first line marks an unstaged change.
      {" M a.txt\n M b.txt", {{"a.txt", false, false, ChangeKind::Modified}, {"b.txt", false, false, ChangeKind::Modified}}},
      {"MM both.txt", {{"both.txt", true, false, ChangeKind::Modified}, {"both.txt", false, false, ChangeKind::Modified}}},
      {"A  new.txt\n D gone.txt\r\n?? loose.txt",
       {{"new.txt", true, false, ChangeKind::Added},
        {"gone.txt", false, false, ChangeKind::Deleted},
        {"loose.txt", false, true, ChangeKind::Other}}},
      {"R  old.txt -> new.txt", {{"old.txt -> new.txt", true, false, ChangeKind::Renamed}}},
      {"C  a -> b", {{"a -> b", true, false, ChangeKind::Copied}}},
      // An unmerged file is one conflict, whichever two letters mark it.
      {"UU conflict.txt\nAA both.txt\nDU gone.txt\nUD kept.txt\nMM plain",
       {{"conflict.txt", false, false, ChangeKind::Other, "UU"},
        {"both.txt", false, false, ChangeKind::Other, "AA"},
        {"gone.txt", false, false, ChangeKind::Other, "DU"},
        {"kept.txt", false, false, ChangeKind::Other, "UD"},
        {"plain", true, false, ChangeKind::Modified},
        {"plain", false, false, ChangeKind::Modified}}},
      {"!! ignored", {{"ignored", true, false, ChangeKind::Other}, {"ignored", false, false, ChangeKind::Other}}},
      // Lines shorter than four bytes carry no path and are skipped.
      {" M\n?? \nM  x", {{"x", true, false, ChangeKind::Modified}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto changes = parse_porcelain(c.text);
    ASSERT_EQ(changes.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_TRUE(c.expected[i] == changes[i]) << c.text << " entry " << i << ": " << changes[i].path;
    }
  }
}

TEST(StatusPorcelain, CountsTextLeavesOutZeros) {
  struct Case {
    std::string porcelain;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"?? a", "1?"},
      {"MM a\nA  b\n?? c\n?? d\n?? e", "2S 1U 3?"},
      {" M a\n D b", "2U"},
      {"M  a\n?? b", "1S 1?"},
      {"UU a\nM  b\nDD c", "2! 1S"},
  };
  for (const auto& c : cases) EXPECT_EQ(counts_text(count_changes(parse_porcelain(c.porcelain))), c.text) << c.porcelain;
}

TEST(StatusLayout, TreePrefixPerDepth) {
  EXPECT_EQ(tree_prefix(0), "");
  EXPECT_EQ(tree_prefix(1), "├─");
  EXPECT_EQ(tree_prefix(2), "│ ├─");
  EXPECT_EQ(tree_prefix(3), "│ │ ├─");
}

TEST(StatusLayout, SubjectIsCutAt72BytesOnACharacterBoundary) {
  const std::string exact(72, 'a');
  EXPECT_EQ(shorten_subject(exact), exact);
  EXPECT_EQ(shorten_subject(exact + "b"), std::string(71, 'a') + "…");
  // "é" takes bytes 71 and 72: the cut may not split it.
  const std::string accented = std::string(70, 'a') + "é" + "tail";
  std::string shown = shorten_subject(accented);
  EXPECT_EQ(shown, std::string(70, 'a') + "…");
  EXPECT_EQ(shorten_subject(""), "");
}

// A node checked out at `rel_path` below the repository at `parent` ("" for the root).
tree::SubmoduleNode node(std::string rel_path, unsigned depth, const std::string& parent = "") {
  tree::SubmoduleNode n;
  n.dir = std::filesystem::path("/work") / rel_path;
  n.parent_dir = parent.empty() ? std::filesystem::path("/work") : std::filesystem::path("/work") / parent;
  n.rel_path = std::move(rel_path);
  n.depth = depth;
  return n;
}

TEST(StatusOrder, EachSubmoduleUnderItsParentSiblingsByPathBytes) {
  // "libs/x" is a submodule of the root whose path has a slash; "a/x" one of "a".
  std::vector<tree::SubmoduleNode> nodes = {
      node("b", 1),           node("b/z", 2, "b"), node("b/a", 2, "b"), node("a", 1),
      node("a/x/deep", 3, "a/x"), node("ab", 1),   node("a/x", 2, "a"), node("B", 1),
      node("a-b", 1),         node("libs/x", 1)};
  std::vector<std::string> shown;
  for (std::size_t index : display_order(nodes)) shown.push_back(nodes[index].rel_path);
  EXPECT_EQ(shown, (std::vector<std::string>{"B", "a", "a/x", "a/x/deep", "a-b", "ab", "b", "b/a", "b/z", "libs/x"}));
}

TEST(StatusFilter, NormalisedFormsSelectTheSubtreeOnly) {
  struct Case {
    std::string typed;
    std::string normalised;
  };
  const Case forms[] = {{"libs/a", "libs/a"}, {"./libs/a/", "libs/a"}, {"././libs/a//", "libs/a"}, {".//", ""}, {"", ""},
#ifdef _WIN32
                        {"libs\\a", "libs/a"}, {".\\libs\\a\\", "libs/a"},
#endif
  };
  for (const auto& c : forms) EXPECT_EQ(normalize_filter(c.typed), c.normalised) << c.typed;

  struct Match {
    std::string rel_path;
    bool shown;
  };
  const Match matches[] = {{"libs/a", true}, {"libs/a/inner", true}, {"libs/ab", false}, {"libs", false}, {"x/libs/a", false}};
  for (const auto& m : matches) EXPECT_EQ(filter_matches(m.rel_path, "libs/a"), m.shown) << m.rel_path;
}

class StatusRender : public ::testing::Test {
 protected:
  void SetUp() override {
    was_on_ = console::color_enabled();
    console::set_color_enabled(false);
  }
  void TearDown() override { console::set_color_enabled(was_on_); }
  bool was_on_ = false;
};

TEST_F(StatusRender, CleanRootHasNoCountsAndNoSections) {
  RepoStatus status{"main", "0123456789", "2024-01-02 Ann", "first", {}, 0, std::nullopt};
  EXPECT_EQ(render_repo(status, "root", 0), "✔  root [main] 0123456789\n   2024-01-02 Ann first\n");
}

TEST_F(StatusRender, DirtyNestedBlockShowsEverySectionUnderItsPrefix) {
  RepoStatus status{"", "abcdef0123", "2024-01-02 Ann", "work", parse_porcelain(" M u.txt\nMM both\n?? new"), 2,
                    std::string("fedcba98765432100000")};
  EXPECT_EQ(render_repo(status, "app/lib", 2),
            "│ ├─✦  app/lib [DETACHED] abcdef0123 1S 2U 1? ↑2 ⇡ parent expects fedcba9876\n"
            "│ ├─   2024-01-02 Ann work\n"
            "│ ├─   staged: (1)\n"
            "│ ├─     M both\n"
            "│ ├─   unstaged: (2)\n"
            "│ ├─     M u.txt\n"
            "│ ├─     M both\n"
            "│ ├─   untracked: (1)\n"
            "│ ├─     ? new\n");
}

TEST_F(StatusRender, CleanBlockKeepsAheadAndParentMarkers) {
  RepoStatus status{"main", "abcdef0123", "", "", {}, 1, std::string("1234567890abc")};
  std::string block = render_repo(status, "libs/lib", 1);
  EXPECT_EQ(block.substr(0, block.find('\n')),
            "├─✔  libs/lib [main] abcdef0123 ↑1 ⇡ parent expects 1234567890");
}

TEST_F(StatusRender, BehindOperationAndConflicts) {
  RepoStatus status{"main", "abcdef0123", "2024-01-02 Ann", "Merge", parse_porcelain("UU both.txt\nM  side.txt"),
                    1, std::nullopt, 2, git::Operation::Merge};
  EXPECT_EQ(render_repo(status, "app", 1),
            "├─✦  app [main ↓2] abcdef0123 1! 1S ↑1 ⚠ merge in progress\n"
            "├─   2024-01-02 Ann Merge\n"
            "├─   conflicts: (1)\n"
            "├─     UU both.txt\n"
            "├─   staged: (1)\n"
            "├─     M side.txt\n");
  struct Case {
    git::Operation operation;
    std::string text;
  };
  for (const Case& c : {Case{git::Operation::Rebase, "rebase in progress"},
                        Case{git::Operation::CherryPick, "cherry-pick in progress"},
                        Case{git::Operation::Revert, "revert in progress"}}) {
    RepoStatus paused{"", "abcdef0123", "", "", {}, 0, std::nullopt, 0, c.operation};
    std::string block = render_repo(paused, "root", 0);
    EXPECT_EQ(block.substr(0, block.find('\n')), "✔  root [DETACHED] abcdef0123 ⚠ " + c.text);
  }
}

TEST_F(StatusRender, UninitialisedLineAndSummary) {
  EXPECT_EQ(render_uninitialized("extra", 1), "├─·  extra [not initialized]\n");
  EXPECT_EQ(render_summary(0, 0, 0, 0), "ℹ 0 submodules\n");
  EXPECT_EQ(render_summary(4, 1, 2, 1), "ℹ 4 submodules (1 not initialized), 2 duplicates in 1 groups\n");
  EXPECT_EQ(render_summary(6, 0, 4, 2), "ℹ 6 submodules, 4 duplicates in 2 groups\n");
}

}  // namespace
}  // namespace velkran::status
