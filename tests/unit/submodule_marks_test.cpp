#include <gtest/gtest.h>

#include "status/submodule_marks.hpp"

namespace velkran::status {
namespace {

using Entries = std::vector<std::string>;

// A parent (reading 0) read without looking into its one submodule "sub"
// (reading 1), whose own entries are `inner`.
std::vector<MarkedReading> parent_and_child(Entries parent, Entries inner, SubmoduleSettings settings = {}) {
  MarkedReading top;
  top.read = true;
  top.entries = std::move(parent);
  top.settings = std::move(settings);
  ChildLink link;
  link.name = "sub";
  link.path = "sub";
  link.repo = 1;
  link.unchecked = true;
  top.children.push_back(link);
  MarkedReading child;
  child.read = true;
  child.entries = std::move(inner);
  return {top, child};
}

// Where the submodule's mark goes among the parent's other entries, and
// what its own setting does to it.
TEST(SubmoduleMarks, MarksGoWhereGitPutsThem) {
  struct Case {
    const char* name;
    Entries parent;
    Entries inner;
    SubmoduleSettings settings;
    std::optional<Entries> expected;
  };
  SubmoduleSettings ignore_all;
  ignore_all.diff_ignore = "all";
  SubmoduleSettings ignore_untracked;
  ignore_untracked.diff_ignore = "untracked";
  SubmoduleSettings no_untracked_files;
  no_untracked_files.show_untracked = "no";
  const Case cases[] = {
      {"clean inside: nothing added", {" M a.txt"}, {}, {}, Entries{" M a.txt"}},
      {"between entries by path, before untracked files",
       {" M a.txt", "R  old -> z.txt", "?? b.txt"}, {" M x"}, {}, Entries{" M a.txt", " M sub", "R  old -> z.txt", "?? b.txt"}},
      {"a rename filed under its new name", {"R  sub2 -> a", "?? z"}, {"?? u"}, {}, Entries{"R  sub2 -> a", " M sub", "?? z"}},
      {"staged pointer gains the work tree mark", {"M  sub"}, {"?? u"}, {}, Entries{"MM sub"}},
      {"new commits already marked", {" M sub"}, {" M x"}, {}, Entries{" M sub"}},
      {"a conflict is left as git shows it", {"UU sub"}, {" M x"}, {}, Entries{"UU sub"}},
      {"ignored by default: the work tree side goes", {"MM sub", " M z"}, {" M x"}, ignore_all, Entries{"M  sub", " M z"}},
      {"ignored by default: a new-commits entry goes", {" M sub"}, {}, ignore_all, Entries{}},
      {"untracked content ignored", {}, {"?? u"}, ignore_untracked, Entries{}},
      {"tracked content counts when untracked is ignored", {}, {" D x", "?? u"}, ignore_untracked, Entries{" M sub"}},
      {"no untracked files shown: untracked content ignored", {}, {"?? u"}, no_untracked_files, Entries{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto readings = parent_and_child(c.parent, c.inner, c.settings);
    SubmoduleMarks marks(readings);
    EXPECT_EQ(marks.git_entries(0), c.expected);
  }
}

// A nested submodule holding only untracked files makes its parent count as
// changed for the grandparent, unless that one ignores untracked content.
TEST(SubmoduleMarks, NestedMarksFollowEachParentsSettings) {
  std::vector<MarkedReading> readings = parent_and_child({}, {});
  readings[1].settings = SubmoduleSettings{};
  ChildLink nested;
  nested.name = "deep";
  nested.path = "deep";
  nested.repo = 2;
  nested.unchecked = true;
  readings[1].children.push_back(nested);
  MarkedReading deep;
  deep.read = true;
  deep.entries = {"?? only-untracked"};
  readings.push_back(deep);

  EXPECT_EQ(SubmoduleMarks(readings).git_entries(1), Entries{" M deep"});
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), Entries{" M sub"});

  readings[0].settings->diff_ignore = "untracked";
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), Entries{});
  // ... unless the middle one says its submodule's untracked files count.
  readings[1].children[0].declared_ignore = "none";
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), Entries{" M sub"});
}

// Whatever the readings cannot settle is left to git.
TEST(SubmoduleMarks, UnsettledCasesAreLeftToGit) {
  auto readings = parent_and_child({}, {" M x"});
  readings[0].children[0].path = readings[0].children[0].name = "with space";
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), std::nullopt) << "an entry git would quote";

  readings = parent_and_child({}, {" M x"});
  readings[1].read = false;
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), std::nullopt) << "a submodule without a reading";

  readings = parent_and_child({}, {" M vendor"});
  readings[1].foreign_directories = true;
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), std::nullopt) << "a repository the tree does not know";

  readings = parent_and_child({}, {}, {});
  readings[0].settings->diff_ignore = "sometimes";
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), std::nullopt) << "a setting git would refuse";

  EXPECT_FALSE(can_leave_unchecked(std::nullopt, "sub", std::nullopt)) << "settings unread";
  EXPECT_FALSE(can_leave_unchecked(SubmoduleSettings{}, "sub", "none")) << "its own setting";
  EXPECT_FALSE(can_leave_unchecked(SubmoduleSettings{}, "a=b", std::nullopt)) << "a name that cannot be a key";
  EXPECT_TRUE(can_leave_unchecked(SubmoduleSettings{}, "a=b", std::nullopt, false)) << "a setting for all";
  EXPECT_TRUE(can_leave_unchecked(SubmoduleSettings{}, "sub", std::nullopt));

  // With .gitmodules unmerged git looks into no submodule without a setting of its own.
  readings = parent_and_child({"UU .gitmodules"}, {" M x"});
  EXPECT_EQ(SubmoduleMarks(readings).git_entries(0), std::nullopt) << "an unmerged .gitmodules";
}

}  // namespace
}  // namespace velkran::status
