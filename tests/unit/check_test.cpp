#include <gtest/gtest.h>

#include "check/duplicates.hpp"
#include "tree/divergence.hpp"
#include "check/states.hpp"
#include "check/urls.hpp"

namespace velkran::check {
namespace {

TEST(CheckUrls, RecognisesAbsoluteSshAddresses) {
  struct Case {
    const char* url;
    bool ssh;
  };
  const Case cases[] = {
      {"git@gitlab.example.com:team/lib.git", true},
      {"deploy@host:lib.git", true},
      {"ssh://git@host/team/lib.git", true},
      {"ssh://host/lib.git", true},
      {"git://host/lib.git", true},
      {"git@host", true},
      {"https://gitlab.example.com/team/lib.git", false},
      {"https://user@gitlab.example.com/team/lib.git", false},
      {"https://user:pw@host:8443/lib.git", false},
      {"../lib.git", false},
      {"./lib", false},
      {"/srv/git/lib.git", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ssh_url(c.url), c.ssh) << c.url;
}

TEST(CheckDuplicates, DivergenceComparesWithTheFirstCopy) {
  auto copies = [](std::vector<std::string> commits) {
    std::vector<velkran::tree::CopyInfo> list;
    for (auto& commit : commits) list.push_back({"x", commit, "", false});
    return list;
  };
  EXPECT_FALSE(velkran::tree::copies_diverge(copies({})));
  EXPECT_FALSE(velkran::tree::copies_diverge(copies({"a"})));
  EXPECT_FALSE(velkran::tree::copies_diverge(copies({"a", "a", "a"})));
  EXPECT_TRUE(velkran::tree::copies_diverge(copies({"a", "a", "b"})));
  EXPECT_TRUE(velkran::tree::copies_diverge(copies({"?", "a"})));
}

TEST(CheckStates, ExitStatusText) {
  process::Outcome outcome;
  outcome.exit_code = 0;
  EXPECT_EQ(exit_status_text(outcome), "exit code: 0");
  outcome.exit_code = 129;
  EXPECT_EQ(exit_status_text(outcome), "exit code: 129");
  outcome.exit_code = static_cast<int>(0xC0000005u);
  EXPECT_EQ(exit_status_text(outcome), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace velkran::check
