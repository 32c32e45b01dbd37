#include "git/abbrev.hpp"

#include <gtest/gtest.h>

namespace velkran::git {
namespace {

TEST(ShortSubject, CutsLongSubjectsOnACharacterBoundary) {
  const std::string fifty(50, 'a');
  struct Case {
    std::string subject;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {fifty, fifty},                                     // 50 bytes stay whole
      {fifty + "b", std::string(49, 'a') + "…"},          // 51 bytes: 49 and the ellipsis
      // "é" is two bytes starting at byte 48: the cut falls before it.
      {std::string(48, 'a') + "é" + "tail", std::string(48, 'a') + "…"},
      {std::string(47, 'a') + "é" + "tail", std::string(47, 'a') + "é…"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_subject(c.subject), c.shown) << c.subject;
}

TEST(FirstLine, TakesTheFirstLineOrUnknown) {
  EXPECT_EQ(first_line("git merge failed\nhint: more"), "git merge failed");
  EXPECT_EQ(first_line(""), "unknown");
}

}  // namespace
}  // namespace velkran::git
