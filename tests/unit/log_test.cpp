#include <gtest/gtest.h>

#include "log.hpp"

using velkran::log::Level;
using velkran::log::parse_filter;

TEST(LogFilter, MostDetailedLevelAnyDirectiveLetsThrough) {
  const std::pair<const char*, Level> cases[] = {
      {"", Level::Info},          {"info", Level::Info},
      {"DEBUG", Level::Debug},    {"off", Level::Off},
      {"warn,velkran=trace", Level::Trace},
      {"error,curl=debug", Level::Debug},
      {"velkran", Level::Trace},  // a bare module name lets everything through
      {"nonsense=loud", Level::Info},
  };
  for (const auto& [filter, level] : cases) EXPECT_EQ(parse_filter(filter), level) << filter;
}
