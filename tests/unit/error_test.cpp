#include <gtest/gtest.h>

#include <memory>
#include <string>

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

TEST(ErrorWrap, ContextKeepsTheExitStatus) {
  Error timed_out{"gave up waiting", {}};
  timed_out.exit_status = 124;
  EXPECT_EQ(timed_out.wrap("ci wait").exit_status, 124);
  EXPECT_EQ(Error(timed_out).wrap("a").wrap("b").exit_status, 124);
  Error plain{"plain", {}};
  EXPECT_EQ(plain.wrap("context").exit_status, 1);
}

namespace {

using velkran::Result;

Result<std::unique_ptr<int>> boxed(bool ok, int value) {
  if (!ok) return velkran::fail("no box for {}", value);
  return std::make_unique<int>(value);
}

Result<> step(bool ok) {
  if (!ok) return velkran::fail("step failed");
  return {};
}

// Adds two boxed values, passing on the first error met; `steps` counts how
// far it got.
Result<int> add_boxes(bool first, bool second, bool last_step, int& steps) {
  TRY_ASSIGN(auto a, boxed(first, 1));
  ++steps;
  std::unique_ptr<int> b;
  TRY_ASSIGN(b, boxed(second, 2));
  ++steps;
  TRY(step(last_step));
  ++steps;
  return *a + *b;
}

}  // namespace

TEST(Try, PassesTheFirstErrorOnAndStopsThere) {
  struct Case {
    bool first, second, last;
    int steps;
    std::string error;  // empty: the sum 3
  };
  const Case cases[] = {
      {true, true, true, 3, ""},
      {false, true, true, 0, "no box for 1"},
      {true, false, true, 1, "no box for 2"},
      {true, true, false, 2, "step failed"},
  };
  for (const auto& c : cases) {
    int steps = 0;
    auto sum = add_boxes(c.first, c.second, c.last, steps);
    EXPECT_EQ(steps, c.steps);
    if (c.error.empty()) {
      ASSERT_TRUE(sum.has_value());
      EXPECT_EQ(*sum, 3);
    } else {
      ASSERT_FALSE(sum.has_value());
      EXPECT_EQ(sum.error().message, c.error);
    }
  }
}
