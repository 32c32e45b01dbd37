#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/layout.hpp"
#include "git/summaries.hpp"

namespace velkran::git {
namespace {

const std::string kId1 = "1111111111aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kId2 = "2222222222bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// One record of the combined log run.
std::string record(const std::string& id, const std::string& short_id, const std::string& subject) {
  return id + '\0' + short_id + '\0' + "2026-12-15 Ann" + '\0' + subject + '\0' + '\n';
}

TEST(Summaries, RecordsOfTheCombinedRun) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> found;  // the ids answered
  };
  const std::vector<Case> cases = {
      {"each record by its id", record(kId1, kId1.substr(0, 10), "one") + record(kId2, kId2.substr(0, 10), "two"),
       {kId1, kId2}},
      {"a short id made longer by the borrowed stores is left to its repository",
       record(kId1, kId1.substr(0, 11), "one") + record(kId2, kId2.substr(0, 10), "two"), {kId2}},
      {"a short id that is not the id's beginning", record(kId1, kId2.substr(0, 10), "one"), {}},
      {"a cut-off listing trusts nothing", (record(kId1, kId1.substr(0, 10), "one") + record(kId2, kId2.substr(0, 10), "x")).substr(0, 120), {}},
      {"a record without its line end", record(kId1, kId1.substr(0, 10), "one").substr(0, 70), {}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto summaries = parse_summaries(c.listing);
    std::vector<std::string> ids;
    for (const auto& [id, summary] : summaries) ids.push_back(id);
    EXPECT_EQ(ids, c.found);
  }
  auto one = parse_summaries(record(kId1, kId1.substr(0, 10), "  subject with blanks \n"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[kId1].subject, "subject with blanks");
  EXPECT_EQ(one[kId1].date_author, "2026-12-15 Ann");
}

TEST(Summaries, PackedReferences) {
  const std::string packed = "# pack-refs with: peeled fully-peeled sorted \n" + kId1 + " refs/heads/main\n" + kId2 +
                             " refs/tags/v1\n^" + kId1 + "\n" + kId2 + " refs/heads/main-2\n";
  EXPECT_EQ(packed_ref(packed, "refs/heads/main"), kId1);
  EXPECT_EQ(packed_ref(packed, "refs/heads/main-2"), kId2);
  EXPECT_EQ(packed_ref(packed, "refs/heads/ma"), std::nullopt);
  EXPECT_EQ(packed_ref(packed, "refs/heads/other"), std::nullopt);
  EXPECT_EQ(packed_ref("ABCD111111aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa refs/heads/up\n", "refs/heads/up"), std::nullopt);
}

}  // namespace
}  // namespace velkran::git
