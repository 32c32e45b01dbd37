#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "git/origins.hpp"

namespace velkran::git {
namespace {

using namespace std::string_literals;

// One listing record: scope, origin, then "key\nvalue".
std::string record(const std::string& scope, const std::string& origin, const std::string& entry) {
  return scope + '\0' + origin + '\0' + entry + '\0';
}

std::string include(const std::string& file) { return record("command", "command line:", "include.path\n" + file); }

std::string from(const std::string& file, const std::string& entry) { return record("command", "file:" + file, entry); }

TEST(Origins, ListingsOfTheCombinedRun) {
  const std::vector<std::string> files = {"/w/.git/modules/a/config", "/w/.git/modules/b/config"};
  const std::string a = files[0], b = files[1];
  const std::string both = include(a) + from(a, "remote.origin.url\n/srv/a") + include(b) +
                           from(b, "remote.origin.url\n/srv/b");
  using Urls = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    std::string listing;
    Urls urls;
    bool shared_unsuitable;
  };
  const std::vector<Case> cases = {
      {"each file's own URL", both, {"/srv/a", "/srv/b"}, false},
      {"the parent's own settings are passed over",
       record("local", "file:.git/config", "remote.origin.url\n/srv/parent") +
           record("local", "file:.git/config", "url./x/.insteadof\n/") + both,
       {"/srv/a", "/srv/b"},
       false},
      {"an unconditional global include",
       record("global", "file:/home/u/.gitconfig", "include.path\n/home/u/more") + both,
       {"/srv/a", "/srv/b"},
       false},
      {"first URL, trimmed, repository format 0",
       include(a) + from(a, "core.repositoryformatversion\n0") + from(a, "remote.origin.url\n /srv/a \n") +
           from(a, "remote.origin.url\n/srv/second") + include(b),
       {"/srv/a", std::nullopt},
       false},
      {"an empty or missing value",
       include(a) + from(a, "remote.origin.url\n") + include(b) + from(b, "remote.origin.url"),
       {std::nullopt, std::nullopt},
       false},
      {"a file's own include and what it brings",
       include(a) + from(a, "include.path\n/x") + from("/x", "remote.origin.url\n/srv/x") +
           from(a, "remote.origin.url\n/srv/a") + include(b) + from(b, "remote.origin.url\n/srv/b"),
       {std::nullopt, "/srv/b"},
       false},
      {"extensions", include(a) + from(a, "extensions.worktreeconfig\ntrue") + from(a, "remote.origin.url\n/srv/a") +
                         include(b) + from(b, "remote.origin.url\n/srv/b"),
       {std::nullopt, "/srv/b"}, false},
      {"a repository format git may refuse",
       include(a) + from(a, "core.repositoryformatversion\n2") + from(a, "remote.origin.url\n/srv/a") + include(b),
       {std::nullopt, std::nullopt},
       false},
      {"a global rewrite",
       record("global", "file:/home/u/.gitconfig", "url./m/.insteadof\n/") + both,
       {std::nullopt, std::nullopt},
       true},
      {"a global conditional include",
       record("global", "file:/home/u/.gitconfig", "includeif.gitdir:/w/.path\n/home/u/w") + both,
       {std::nullopt, std::nullopt},
       true},
      {"the user's own command-line setting",
       record("command", "command line:", "url./m/.insteadof\n/") + both,
       {std::nullopt, std::nullopt},
       true},
      {"includes out of order", include(b) + include(a), {std::nullopt, std::nullopt}, true},
      {"an include missing", include(a) + from(a, "remote.origin.url\n/srv/a"), {std::nullopt, std::nullopt}, false},
      {"a cut-off listing", both.substr(0, both.size() - 1), {std::nullopt, std::nullopt}, false},
      {"a record without its origin", both + "command" + '\0', {std::nullopt, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncludedOrigins parsed = parse_included_origins(c.listing, files);
    EXPECT_EQ(parsed.urls, c.urls);
    EXPECT_EQ(parsed.shared_settings_unsuitable, c.shared_unsuitable);
  }
}

TEST(Origins, LogSettingsOfTheCombinedRun) {
  const std::vector<std::string> files = {"/w/.git/modules/a/config", "/w/.git/modules/b/config"};
  const std::string a = files[0], b = files[1];
  const std::string both = include(a) + from(a, "remote.origin.url\n/srv/a") + include(b) +
                           from(b, "remote.origin.url\n/srv/b");
  struct Case {
    const char* name;
    std::string listing;
    std::vector<bool> log_settings;
    bool parent_log_settings;
    bool shared_unsuitable;
  };
  const std::vector<Case> cases = {
      {"none", both, {false, false}, false, false},
      {"a file's own output encoding",
       include(a) + from(a, "i18n.logoutputencoding\nISO-8859-1") + from(a, "remote.origin.url\n/srv/a") +
           include(b) + from(b, "remote.origin.url\n/srv/b"),
       {true, false},
       false,
       false},
      {"the parent's own log settings", record("local", "file:.git/config", "log.showsignature\ntrue") + both,
       {false, false}, true, false},
      {"global ones apply alike everywhere",
       record("global", "file:/home/u/.gitconfig", "log.date\niso") +
           record("system", "file:/etc/gitconfig", "core.usereplacerefs\nfalse") + both,
       {false, false},
       false,
       false},
      {"a file that could not be read as expected",
       include(a) + from(a, "include.path\n/x") + include(b) + from(b, "remote.origin.url\n/srv/b"),
       {true, false},
       false,
       false},
      {"unknown throughout", both.substr(0, both.size() - 1), {true, true}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncludedOrigins parsed = parse_included_origins(c.listing, files);
    EXPECT_EQ(parsed.log_settings, c.log_settings);
    EXPECT_EQ(parsed.parent_log_settings, c.parent_log_settings);
    EXPECT_EQ(parsed.shared_settings_unsuitable, c.shared_unsuitable);
  }
}

// The settings that decide how status looks into submodules, read along:
// the parent's own and the shared ones for the parent, the shared ones and
// each file's own for its repository, and the URL still answered.
TEST(Origins, StatusSettingsOfTheCombinedRun) {
  const std::vector<std::string> files = {"/w/.git/modules/a/config", "/w/.git/modules/b/config"};
  const std::string a = files[0], b = files[1];
  using Entries = std::vector<ConfigEntry>;
  auto keys = [](const std::optional<Entries>& entries) {
    std::vector<std::string> out;
    if (!entries) return std::vector<std::string>{"<unknown>"};
    for (const ConfigEntry& entry : *entries) out.push_back(entry.key + "=" + entry.value);
    return out;
  };
  const std::string listing = record("global", "file:/home/u/.gitconfig", "status.showuntrackedfiles\nno") +
                              record("local", "file:.git/config", "submodule.a.ignore\nall") +
                              record("local", "file:.git/config", "diff.ignoresubmodules\nuntracked") + include(a) +
                              from(a, "submodule.inner.ignore\ndirty") + from(a, "remote.origin.url\n/srv/a") +
                              include(b) + from(b, "include.path\n/x") + from(b, "remote.origin.url\n/srv/b");
  IncludedOrigins parsed = parse_included_origins(listing, files);
  EXPECT_FALSE(parsed.shared_settings_unsuitable);
  EXPECT_EQ(parsed.urls, (std::vector<std::optional<std::string>>{"/srv/a", std::nullopt}));
  EXPECT_EQ(keys(parsed.parent_settings), (std::vector<std::string>{"status.showuntrackedfiles=no", "submodule.a.ignore=all",
                                                                    "diff.ignoresubmodules=untracked"}));
  ASSERT_EQ(parsed.settings.size(), 2u);
  EXPECT_EQ(keys(parsed.settings[0]),
            (std::vector<std::string>{"status.showuntrackedfiles=no", "submodule.inner.ignore=dirty"}));
  EXPECT_EQ(keys(parsed.settings[1]), (std::vector<std::string>{"<unknown>"})) << "a file with an include of its own";

  IncludedOrigins cut = parse_included_origins(listing.substr(0, listing.size() - 1), files);
  EXPECT_EQ(cut.parent_settings, std::nullopt);
  EXPECT_EQ(keys(cut.settings[0]), (std::vector<std::string>{"<unknown>"}));
}

// A repository's .gitmodules included after its settings: its submodule
// entries in file order, none where anything came through an include of its
// own; the submodule settings the run now lists change none of the other answers.
TEST(Origins, GitmodulesReadAlong) {
  const std::vector<std::string> files = {"/w/a/.git/config", "/w/a/.gitmodules", "/w/b/.git/config",
                                          "/w/b/.gitmodules"};
  const std::vector<bool> declared = {false, true, false, true};
  using Entries = std::vector<std::string>;
  auto keys = [](const std::optional<std::vector<ConfigEntry>>& entries) {
    if (!entries) return Entries{"<unknown>"};
    Entries out;
    for (const ConfigEntry& entry : *entries) out.push_back(entry.key + "=" + entry.value);
    return out;
  };
  const std::string a_settings = include(files[0]) + from(files[0], "remote.origin.url\n/srv/a") +
                                 from(files[0], "submodule.x.url\n/srv/x") + from(files[0], "submodule.x.active\ntrue");
  const std::string a_declared = include(files[1]) + from(files[1], "submodule.x.path\nx") +
                                 from(files[1], "remote.origin.url\n/elsewhere") + from(files[1], "submodule.x.url\n../x") +
                                 from(files[1], "submodule.x.path\nagain");
  const std::string b_settings = include(files[2]) + from(files[2], "remote.origin.url\n/srv/b");
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::optional<std::string>> urls;
    Entries a, b;
  };
  const std::vector<Case> cases = {
      {"both read", a_settings + a_declared + b_settings + include(files[3]) + from(files[3], "submodule.y.path\ny"),
       {"/srv/a", std::nullopt, "/srv/b", std::nullopt},
       {"submodule.x.path=x", "submodule.x.url=../x", "submodule.x.path=again"},
       {"submodule.y.path=y"}},
      {"an empty file", a_settings + include(files[1]) + b_settings + include(files[3]),
       {"/srv/a", std::nullopt, "/srv/b", std::nullopt}, {}, {}},
      {"a global submodule setting",
       record("global", "file:/home/u/.gitconfig", "submodule.recurse\ntrue") + a_settings + a_declared + b_settings +
           include(files[3]),
       {"/srv/a", std::nullopt, "/srv/b", std::nullopt},
       {"submodule.x.path=x", "submodule.x.url=../x", "submodule.x.path=again"},
       {}},
      {"an include inside a .gitmodules",
       a_settings + include(files[1]) + from(files[1], "include.path\n/x") + from("/x", "submodule.z.path\nz") +
           b_settings + include(files[3]),
       {"/srv/a", std::nullopt, "/srv/b", std::nullopt},
       {"<unknown>"},
       {}},
      {"a cut-off listing", (a_settings + a_declared).substr(0, (a_settings + a_declared).size() - 1),
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {"<unknown>"}, {"<unknown>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncludedOrigins parsed = parse_included_origins(c.listing, files, declared);
    EXPECT_EQ(parsed.urls, c.urls);
    EXPECT_FALSE(parsed.shared_settings_unsuitable);
    ASSERT_EQ(parsed.declared.size(), files.size());
    EXPECT_EQ(keys(parsed.declared[1]), c.a);
    EXPECT_EQ(keys(parsed.declared[3]), c.b);
    EXPECT_EQ(keys(parsed.declared[0]), Entries{"<unknown>"}) << "a settings file declares nothing";
  }
}

}  // namespace
}  // namespace velkran::git
