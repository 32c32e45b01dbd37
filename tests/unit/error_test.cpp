#include <gtest/gtest.h>

#include "error.hpp"

using velkran::Error;
using velkran::format_error;

TEST(FormatError, PrintsChainAsTheConsoleShowsIt) {
  struct Case {
    Error error;
    std::string expected;
  };
  const Case cases[] = {
      {Error{"top", {}}, "Error: top\n"},
      {Error{"top", {"only cause"}}, "Error: top\n\nCaused by:\n    only cause\n"},
      {Error{"top", {"first", "second"}},
       "Error: top\n\nCaused by:\n    0: first\n    1: second\n"},
      {Error{"top", {"line one\nline two"}},
       "Error: top\n\nCaused by:\n    line one\n    line two\n"},
      {Error{"top", {"a\nb", "c"}}, "Error: top\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_error(c.error), c.expected);
}

TEST(FormatError, TwelveCausesKeepNumbersRightAligned) {
  Error error{"top", {}};
  for (int i = 0; i < 12; ++i) error.causes.push_back("c");
  std::string text = format_error(error);
  EXPECT_NE(text.find("\n    9: c\n   10: c\n   11: c\n"), std::string::npos) << text;
}

TEST(ErrorWrap, OuterContextComesFirst) {
  Error inner{"os error", {}};
  Error outer = inner.wrap("Failed to run: git status in /x").wrap("command failed");
  EXPECT_EQ(outer.message, "command failed");
  ASSERT_EQ(outer.causes.size(), 2u);
  EXPECT_EQ(outer.causes[0], "Failed to run: git status in /x");
  EXPECT_EQ(outer.causes[1], "os error");
}
