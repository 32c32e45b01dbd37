#include "fixture.hpp"

namespace velkran::e2e {
namespace {

TEST(Entry, VersionPrintsTwoLines) {
  Sandbox sandbox;
  RunResult result = sandbox.velkran(sandbox.dir(), {"version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "velkran v0.1.0\nPlatform: linux/x86_64\n");
}

TEST(Entry, ParserVersionIsOneLine) {
  Sandbox sandbox;
  RunResult result = sandbox.velkran(sandbox.dir(), {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "velkran 0.1.0\n");
}

TEST(Entry, ColourFollowsTheEnvironment) {
  Sandbox sandbox;
  RunResult forced = sandbox.velkran(sandbox.dir(), {"version"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_NE(forced.out.find("\x1b["), std::string::npos);
  EXPECT_NE(forced.out.find("velkran"), std::string::npos);
  RunResult plain = sandbox.velkran(sandbox.dir(), {"version"}, {{"CLICOLOR_FORCE", "0"}});
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos);
}

TEST(Entry, ExitStatuses) {
  Sandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 2},                          // no subcommand: help, status 2
      {{"frobnicate"}, 2},              // unknown subcommand
      {{"commit"}, 2},                  // missing required -m
      {{"ci", "jobs", "12x"}, 2},       // bad number
      {{"--help"}, 0},
      {{"help"}, 0},
      {{"help", "status"}, 0},
  };
  for (const auto& c : cases) {
    RunResult result = sandbox.velkran(sandbox.dir(), c.args);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << result.err;
    if (c.status == 2) EXPECT_FALSE(result.err.empty());
    if (c.status == 0) EXPECT_FALSE(result.out.empty());
  }
}

TEST(Entry, HelpListsSubcommandsWithAliases) {
  Sandbox sandbox;
  RunResult result = sandbox.velkran(sandbox.dir(), {"--help"});
  for (const char* piece : {"checkout, co", "status, s", "sync", "version"}) {
    EXPECT_NE(result.out.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace velkran::e2e
