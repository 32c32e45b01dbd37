#include "git/push.hpp"

#include <gtest/gtest.h>

namespace velkran::git {
namespace {

TEST(MergeRequestLink, FoundInRelayedServerLines) {
  struct Case {
    const char* line;
    std::optional<std::string> link;
  };
  const std::string url = "https://gitlab.example.com/g/app/-/merge_requests/new?merge_request%5Bsource_branch%5D=f";
  const Case cases[] = {
      {"remote:   https://gitlab.example.com/g/app/-/merge_requests/new?merge_request%5Bsource_branch%5D=f",
       url},
      {"remote:remote:  https://x/merge_requests/1  ", "https://x/merge_requests/1"},
      {"  http://host/merge_request/7", "http://host/merge_request/7"},
      {"remote: To create a merge request for f, visit:", std::nullopt},
      {"remote: https://gitlab.example.com/g/app/-/pipelines/9", std::nullopt},
      {"remote: see merge_request at ftp://host", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_request_link(c.line), c.link) << c.line;
  }
}

TEST(ProtectedBranchRefusal, SuggestsTheBranchOnlyWhenItIsNotMainOrMaster) {
  const std::string tail =
      "\n\nConsider creating a feature branch instead:\n\n"
      "    velkran push -b feature/your-branch -m \"your message\"\n";
  EXPECT_EQ(protected_branch_refusal("main"),
            "Refusing to push to protected branch 'main'.\n\n"
            "Branch 'main' is a default/protected branch (master, main, or remote HEAD).\n"
            "Pushing directly to it can break the project for everyone.\n\n"
            "If you REALLY know what you are doing, use:\n\n"
            "    velkran push --yes " + tail);
  EXPECT_NE(protected_branch_refusal("develop").find("    velkran push --yes -b develop" + tail),
            std::string::npos);
}

}  // namespace
}  // namespace velkran::git
