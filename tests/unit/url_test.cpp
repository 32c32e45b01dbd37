#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(RewriteUrl, TheLongestPrefixAnyRuleNamesIsReplaced) {
  using velkran::git::UrlRewrite;
  const std::vector<UrlRewrite> rules = {
      {"https://mirror/", "https://host/"},
      {"https://mirror/deep/", "https://host/group/"},
      {"git@mirror:", "gh:"},
      {"ssh://first/", "x:"},
      {"ssh://second/", "x:"},                   // as long as the first base's prefix: the first wins
      {"https://mirror/", "https://example/"},   // a second prefix of the first base
  };
  const std::pair<const char*, const char*> cases[] = {
      {"https://host/app.git", "https://mirror/app.git"},
      {"https://host/group/lib.git", "https://mirror/deep/lib.git"},
      {"https://host/groupie.git", "https://mirror/groupie.git"},
      {"gh:org/app", "git@mirror:org/app"},
      {"x:app", "ssh://first/app"},
      {"https://example/app", "https://mirror/app"},
      {"HTTPS://host/app.git", "HTTPS://host/app.git"},  // prefixes match case-sensitively
      {"/srv/git/app.git", "/srv/git/app.git"},
      {"https://host", "https://host"},  // shorter than every prefix
  };
  for (const auto& [url, fetched] : cases) EXPECT_EQ(velkran::git::rewrite_url(url, rules), fetched) << url;
  EXPECT_EQ(velkran::git::rewrite_url("https://host/app", {}), "https://host/app");
}

TEST(RewriteUrl, EqualPrefixesGoToTheBaseSetFirstEvenWhenItsRuleComesLater) {
  using velkran::git::UrlRewrite;
  const std::vector<UrlRewrite> rules = {{"A/", "short"}, {"B/", "longer:"}, {"A/", "longer:"}};
  EXPECT_EQ(velkran::git::rewrite_url("longer:x", rules), "A/x");
}

TEST(ParseUrlRewrites, KeepsEverySettingButTheRepositorysOwn) {
  using namespace std::string_literals;
  const std::string listing = "global\0url.https://mirror/.insteadof\nhttps://host/\0"s
                              "local\0url./elsewhere/.insteadof\nhttps://host/\0"s
                              "worktree\0url.w/.insteadof\nw:\0"s
                              "system\0url.git@My.Host:Group/.insteadof\ngh:\0"s
                              "command\0url.c/.insteadof\0"s  // no value: no rule
                              "command\0url.with spaces/.insteadof\nsp:\0"s;
  const auto rules = velkran::git::parse_url_rewrites(listing);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].base, "https://mirror/");
  EXPECT_EQ(rules[0].prefix, "https://host/");
  EXPECT_EQ(rules[1].base, "git@My.Host:Group/");
  EXPECT_EQ(rules[1].prefix, "gh:");
  EXPECT_EQ(rules[2].base, "with spaces/");
  EXPECT_EQ(rules[2].prefix, "sp:");
  EXPECT_TRUE(velkran::git::parse_url_rewrites("").empty());
}

TEST(SafeUrl, RefusesCommandTransportsAndOptionsOnly) {
  const std::pair<const char*, bool> cases[] = {
      // Transports that run a command or use an open descriptor, in any case.
      {"ext::sh -c touch% /tmp/owned", false},
      {"EXT::sh -c id", false},
      {"Ext::x", false},
      {"fd::17", false},
      {"fd::3,4/path", false},
      {"FD::0", false},
      // What git would read as an option.
      {"--upload-pack=touch /tmp/owned", false},
      {"-oProxyCommand=id", false},
      {"-", false},
      // Every ordinary form stays.
      {"", true},
      {"../lib.git", true},
      {"./lib", true},
      {"https://gitlab.example.com/group/lib.git", true},
      {"http://host/x::y", true},
      {"ssh://git@host/group/lib.git", true},
      {"git://host/lib.git", true},
      {"file:///srv/git/lib.git", true},
      {"/srv/git/lib.git", true},
      {"C:/repos/lib.git", true},
      {"git@host:group/lib.git", true},
      {"host:path/lib.git", true},
      {"relative/dir/-lib.git", true},
      {"extra::helper", true},
      {"fdx::1", true},
      {"ssh://host/ext::x", true},
  };
  for (const auto& [url, safe] : cases) EXPECT_EQ(velkran::git::is_safe_url(url), safe) << url;
}
