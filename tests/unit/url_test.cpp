#include <gtest/gtest.h>

#include "git/url.hpp"

TEST(DisplayUrl, LeavesOutCredentialsOfTheAuthority) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://oauth2:glpat-secret@gitlab.example.com/group/app.git", "https://gitlab.example.com/group/app.git"},
      {"https://user@host/x", "https://host/x"},
      {"https://us@er:p@ss@host:8443/x", "https://host:8443/x"},
      {"https://host/path/with@sign", "https://host/path/with@sign"},
      {"ssh://git@host/group/app.git", "ssh://host/group/app.git"},
      {"git@host:group/app.git", "git@host:group/app.git"},
      {"/srv/git/app.git", "/srv/git/app.git"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(velkran::git::display_url(url), shown) << url;
}
