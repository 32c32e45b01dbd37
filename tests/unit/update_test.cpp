#include "tree/update.hpp"

#include <gtest/gtest.h>

namespace velkran::tree {
namespace {

TEST(UpSummary, NamesTheNonZeroCountsInOrder) {
  struct Case {
    UpdateCounts counts;
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, 0}, "nothing to do"},
      {{1, 2, 3}, "1 pulled, 2 synced to parent, 3 skipped"},
      {{0, 4, 0}, "4 synced to parent"},
      {{2, 0, 1}, "2 pulled, 1 skipped"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_text(c.counts), c.text) << c.text;
}

}  // namespace
}  // namespace velkran::tree
