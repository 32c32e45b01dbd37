#include <gtest/gtest.h>

#include "git/reads.hpp"
#include "tree/gitmodules.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

using namespace velkran::tree;
namespace git = velkran::git;

TEST(ResolveRelativeUrl, FollowsTheBaseForm) {
  struct Case {
    const char* base;
    const char* declared;
    const char* expected;
  };
  const Case cases[] = {
      {"git@host:group/app.git", "../lib.git", "git@host:group/lib.git"},
      {"git@host:group/app.git", "../../lib.git", "git@host:lib.git"},
      {"https://host/group/app", "./lib", "https://host/group/app/lib"},
      {"https://host/a/b.git", "./name", "https://host/a/b/name"},
      {"https://host/group/app.git/", "../lib", "https://host/group/lib"},
      {"https://host/group/app.git.git", "../lib", "https://host/group/lib"},
      {"", "../lib.git", "lib.git"},
      {"/srv/git/app.git", "../lib.git", "/srv/git/lib.git"},
      {"app", "../lib", "app/lib"},                    // nothing to shorten
      {"https://host/g/app", ".././lib", "https://host/g/lib"},
      {"https://host/g/app", "./../lib", "https://host/g/app/../lib"},  // "./" drops once only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_relative_url(c.base, c.declared), c.expected) << c.base << " + " << c.declared;
  }
  EXPECT_TRUE(is_relative_url("../x"));
  EXPECT_TRUE(is_relative_url("./x"));
  EXPECT_FALSE(is_relative_url("https://host/x"));
  EXPECT_FALSE(is_relative_url(".x"));
}

TEST(NormalizeUrl, CaseSlashAndGitSuffix) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://Host/Group/Lib.git", "https://host/group/lib"},
      {"https://host/group/lib/", "https://host/group/lib"},
      {"https://host/group/lib.git.git", "https://host/group/lib"},
      {"https://host/group/lib.git/", "https://host/group/lib"},
      {"git@host:group/lib.git", "git@host:group/lib"},
      {"https://host/ÄÖ/Straße.git", "https://host/äö/straße"},
      {"https://user@host:8443/x", "https://user@host:8443/x"},
      // A key is its own key: endings left over after one pass go too.
      {"https://host/a.GIT", "https://host/a"},
      {"https://host/a/.git", "https://host/a"},
      {"https://host/A.git/.GIT//", "https://host/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_url(c.url), c.expected) << c.url;
    EXPECT_EQ(normalize_url(normalize_url(c.url)), normalize_url(c.url)) << c.url;
  }
}

namespace {

// git's `config -z --list` over a .gitmodules: "key\nvalue\0" records.
std::vector<DeclaredModule> declared(std::string_view listing) {
  return declared_modules(git::parse_config_z(listing));
}

}  // namespace

TEST(DeclaredModules, NamesRunToTheLastDotOfTheKey) {
  struct Case {
    std::string_view listing;
    const char* name;
    const char* path;
    const char* url;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"submodule.app.path\napp\0submodule.app.url\n../app.git\0"sv, "app", "app", "../app.git"},
      {"submodule.lib.a.path\nlibs/a\0submodule.lib.a.url\nhttps://h/a\0"sv, "lib.a", "libs/a", "https://h/a"},
      {"submodule.my lib.path\nmy lib\0submodule.my lib.url\n../my lib.git\0"sv, "my lib", "my lib", "../my lib.git"},
      // The URL may come before the path, and a value may hold a newline.
      {"submodule.x.url\nhttps://h/x\0submodule.x.path\nx\ny\0"sv, "x", "x\ny", "https://h/x"},
      // Without a URL the module is still declared.
      {"submodule.bare.path\nbare\0"sv, "bare", "bare", ""},
      // An empty name is a name.
      {"submodule..path\nempty\0"sv, "", "empty", ""},
  };
  for (const Case& c : cases) {
    auto modules = declared(c.listing);
    ASSERT_EQ(modules.size(), 1u) << c.listing;
    EXPECT_EQ(modules[0].name, c.name) << c.listing;
    EXPECT_EQ(modules[0].path, c.path) << c.listing;
    EXPECT_EQ(modules[0].url, c.url) << c.listing;
    EXPECT_EQ(modules[0].recorded, std::nullopt) << c.listing;
  }
}

TEST(DeclaredModules, KeepsPathOrderAndIgnoresOtherKeys) {
  using namespace std::string_view_literals;
  auto modules = declared(
      "core.bare\nfalse\0"
      "submodule.b.path\nlibs/b\0"
      "submodule.path\nno-name\0"
      "submodule.a.path\nlibs/a\0"
      "submodule.a.branch\nmain\0"
      "submodule.c.url\nhttps://h/c\0"
      "submodule.a.ignore\ndirty\0"
      "submodule.b.ignore\nall\0"
      "submodule.b.ignore\nnone\0"
      "submodule.keyonly\0"sv);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].name, "b");
  EXPECT_EQ(modules[0].ignore, "\n");  // set twice: no reader takes it
  EXPECT_EQ(modules[1].name, "a");
  EXPECT_EQ(modules[1].path, "libs/a");
  EXPECT_EQ(modules[1].ignore, "dirty");
}

TEST(SafeModulePath, RefusesPathsThatLeaveTheRepository) {
  const std::pair<const char*, bool> cases[] = {
      {"libs/lib", true},   {"app", true},         {"a.b/c..d", true}, {"", false},
      {"/etc", false},      {"-c", false},         {"..", false},      {"../outside", false},
      {"a/../../b", false}, {"./a", false},        {"a/./b", false},   {"a\\..\\b", false},
      {"C:/x", false},      {"a/-b", true},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_module_path(path), safe) << path;
}

// The names Windows (and git with core.protectNTFS) will not check out: the
// same for a path and a name, in any component.
TEST(SafeModulePath, KeepsWindowsNamingRules) {
  const std::pair<const char*, bool> cases[] = {
      // .git in any case, with trailing dots or spaces, its 8.3 short name, a stream
      {".git", false}, {"a/.GIT", false}, {".Git/b", false}, {"a/.git.", false}, {"a/.git ..", false},
      {".git . ", false}, {"GIT~1", false}, {"a/git~1", false}, {"git~1.", false},
      {".git::$INDEX_ALLOCATION", false}, {"lib:stream", false}, {"a/.git::$DATA/b", false},
      {".github", true}, {"a.git", true}, {"git", true}, {"git~2", true}, {".gitx", true}, {"x.git.", true},
      // devices, any case, any extension, trailing spaces
      {"con", false}, {"CON", false}, {"a/Aux", false}, {"nul.txt", false}, {"prn.tar.gz", false},
      {"com1", false}, {"COM9.log", false}, {"lpt1", false}, {"lpt9/x", false}, {"con .txt", false},
      {"nul.", false}, {"conin$", false}, {"CONOUT$.x", false}, {"com\u00b9", false},
      {"console", true}, {"com0", true}, {"com10", true}, {"lpt", true}, {"auxiliary.txt", true},
      {"a.con", true}, {"nullable", true}, {"con_x", true},
      // characters Windows forbids in names
      {"a\\b", false}, {"a<b", false}, {"a>b", false}, {"a\"b", false}, {"a|b", false}, {"a?b", false},
      {"a*b", false}, {"a\tb", false}, {"a\x01b", false}, {"a\nb", false}, {"a b", true}, {"caf\u00e9", true},
      // components of only dots and spaces
      {"...", false}, {"a/ /b", false}, {" x", true},
  };
  for (const auto& [path, safe] : cases) {
    EXPECT_EQ(is_safe_module_path(path), safe) << "path " << path;
    EXPECT_EQ(is_safe_module_name(path), safe) << "name " << path;
  }
  EXPECT_TRUE(is_safe_module_name("-c"));  // a name is never an argument
  EXPECT_FALSE(is_safe_module_name("../x"));
  EXPECT_FALSE(is_safe_module_name("/x"));
}

namespace {

SubmoduleNode node(std::string rel, unsigned depth, std::string url, bool initialized = true) {
  SubmoduleNode n;
  n.path = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
  n.rel_path = rel;
  n.dir = "/r/" + rel;
  n.depth = depth;
  n.url = std::move(url);
  n.initialized = initialized;
  return n;
}

SubmoduleTree make_tree(std::vector<SubmoduleNode> nodes) {
  SubmoduleTree tree;
  tree.root = "/r";
  tree.nodes = std::move(nodes);
  index_copies(tree);
  return tree;
}

}  // namespace

TEST(Groups, CanonicalIsShallowestThenFirst) {
  // a (depth 1) / a/lib (depth 2, dup) / libs/lib (depth 1, dup) / b (depth 1) / b/x, c/x (depth 2, dup)
  SubmoduleTree tree = make_tree({
      node("a", 1, "u/a"),
      node("a/lib", 2, "u/lib.git"),
      node("libs/lib", 1, "U/Lib"),
      node("b", 1, "u/b"),
      node("b/x", 2, "u/x"),
      node("c/x", 2, "u/x/"),
      node("none", 1, ""),
  });
  EXPECT_EQ(canonical_index(tree, "u/lib"), 2u);
  EXPECT_EQ(canonical_index(tree, "u/x"), 4u);
  EXPECT_EQ(canonical_index(tree, "missing"), std::nullopt);
  EXPECT_TRUE(is_canonical(tree, 2));
  EXPECT_FALSE(is_canonical(tree, 1));
  EXPECT_TRUE(is_canonical(tree, 0));  // a group of one
  EXPECT_FALSE(is_canonical(tree, 6));
  EXPECT_TRUE(is_duplicated(tree, 1));
  EXPECT_FALSE(is_duplicated(tree, 0));
  EXPECT_FALSE(is_duplicated(tree, 6));
  EXPECT_EQ(other_copies(tree, 1), std::vector<std::size_t>{2});
  EXPECT_TRUE(other_copies(tree, 0).empty());
  EXPECT_TRUE(other_copies(tree, 6).empty());
  EXPECT_EQ(bottom_up_order(tree), (std::vector<std::size_t>{1, 4, 5, 0, 2, 3, 6}));
  auto groups = duplicate_groups(tree);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->members, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(groups[1]->members, (std::vector<std::size_t>{4, 5}));
}

// Each submodule waits for the node of its parent's directory; the root's own
// submodules wait for nothing, however many come before them.
TEST(Groups, ParentsFirstNamesEachParentNode) {
  std::vector<SubmoduleNode> nodes = {node("a", 1, "u/a"), node("a/b", 2, "u/b"), node("c", 1, "u/c"),
                                      node("c/d", 2, "u/d"), node("c/d/e", 3, "u/e"), node("f", 1, "u/f")};
  for (SubmoduleNode& n : nodes) {
    const std::size_t slash = n.rel_path.rfind('/');
    n.parent_dir = slash == std::string::npos ? std::filesystem::path("/r") : std::filesystem::path("/r/" + n.rel_path.substr(0, slash));
  }
  const SubmoduleTree tree = make_tree(std::move(nodes));
  EXPECT_EQ(parents_first(tree), (std::vector<std::vector<std::size_t>>{{}, {0}, {}, {2}, {3}, {}}));
}
