// The origins of many submodules read with one git run in their parent,
// against what `git remote get-url origin` answers in each of them.

#include <cstdlib>
#include <functional>
#include <optional>

#include "fixture.hpp"

#include "git/origins.hpp"
#include "git/reads.hpp"

namespace velkran::e2e {
namespace {

// Sets environment variables of this process for one scope, so git run from
// the test itself reads the sandbox's settings.
class ScopedEnv {
 public:
  // Saves each old value before overwriting it. The environment belongs to the whole process, so
  // objects of this class must end in the reverse order of their creation, as nested scopes do.
  explicit ScopedEnv(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      save(name);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Run through sudo, git would judge the sandbox's owner otherwise.
    save("SUDO_UID");
    ::unsetenv("SUDO_UID");
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // A variable that was unset before is removed again rather than set to an empty string, since
  // git can tell the two apart.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Copies the value, because the pointer from getenv may no longer be valid after the next
  // setenv. Call it before changing the variable.
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A project with three initialised submodules, and the environment under
// which git run from the test itself reads the sandbox's settings.
struct ThreeSubmodules {
  // The members are initialised in this order and each builds on earlier ones: the project needs
  // the sandbox, the paths need the project. In `repos` the place matters too: the tests change
  // index 1, libs/lib, and expect 0 and 2 to be unaffected by settings local to it.
  Sandbox sandbox;
  Project project = make_project(sandbox, true);
  std::vector<fs::path> repos = {project.work / "app", project.work / "libs" / "lib", project.work / "extra"};
  std::map<std::string, std::string> env = {{"HOME", sandbox.home().string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
};

// Holds references into a ThreeSubmodules, so it must not outlive it. What a case adds to `env`
// lands in the map that the readings are made with.
struct Setting {
  Sandbox& sandbox;
  fs::path work;     // the parent
  fs::path child;    // the submodule the case changes (libs/lib)
  fs::path gitdir;   // its git directory
  std::map<std::string, std::string>& env;  // extra environment for the readings
};

enum class Expect {
  Answered,       // the combined run answers for every submodule
  AskedInChild,   // it leaves the changed submodule to get-url, answers the others
  AskedEverywhere // settings shared by all make it answer for none
};

struct OriginCase {
  const char* name;
  std::function<void(Setting&)> arrange;
  Expect expect;
};

// Checks both directions: a URL from the combined run must equal the one git::origin_url gives,
// and a missing one must be missing exactly where the case says so. A wrong answer and a needless
// refusal both fail.
TEST(Origins, CombinedReadingAnswersAsGetUrlDoesOrNotAtAll) {
  const std::vector<OriginCase> cases = {
      {"plain submodules", [](Setting&) {}, Expect::Answered},
      {"URL with spaces, non-ASCII letters and trailing blanks",
       [](Setting& s) { s.sandbox.git(s.child, {"config", "remote.origin.url", " /srv/ström lib.git  "}); },
       Expect::Answered},
      {"two URLs: the first counts",
       [](Setting& s) { s.sandbox.git(s.child, {"config", "--add", "remote.origin.url", "/srv/second.git"}); },
       Expect::Answered},
      {"a .git directory in the working tree",
       [](Setting& s) {
         // The directory has to go first, as git clone refuses a target that is not empty.
         // Afterwards the repository lives in libs/lib/.git, and the old one under the parent's
         // .git/modules is no longer the one in use.
         fs::remove_all(s.child);
         s.sandbox.git(s.work, {"clone", "-q", s.sandbox.remote("lib").string(), "libs/lib"});
       },
       Expect::Answered},
      {"no origin", [](Setting& s) { s.sandbox.git(s.child, {"remote", "remove", "origin"}); },
       Expect::AskedInChild},
      {"origin from a remotes file",
       [](Setting& s) {
         // git looks at the remotes file only when its configuration has no URL for the name, so
         // the configured origin must be removed first.
         s.sandbox.git(s.child, {"remote", "remove", "origin"});
         write_file(s.gitdir / "remotes" / "origin", "URL: /srv/legacy.git\n");
       },
       Expect::AskedInChild},
      {"URL rewritten by its own settings",
       [](Setting& s) {
         // insteadOf works on prefixes: the sandbox directory at the start of the URL is swapped
         // for /srv/rewritten/ and the rest is kept. get-url prints the rewritten form, while the
         // stored setting still holds the old one.
         s.sandbox.git(s.child, {"config", "url./srv/rewritten/.insteadOf", s.sandbox.dir().string() + "/"});
       },
       Expect::AskedInChild},
      {"settings included from another file",
       [](Setting& s) {
         write_file(s.sandbox.dir() / "more.conf", "[remote \"origin\"]\n\turl = /srv/included.git\n");
         s.sandbox.git(s.child, {"config", "include.path", (s.sandbox.dir() / "more.conf").string()});
       },
       Expect::AskedInChild},
      {"per-worktree settings",
       [](Setting& s) {
         s.sandbox.git(s.child, {"config", "core.repositoryformatversion", "1"});
         // Must precede the --worktree call below. With the extension on, that call writes to a
         // separate config.worktree; without it the value would go to the ordinary config and the
         // case would test nothing new.
         s.sandbox.git(s.child, {"config", "extensions.worktreeConfig", "true"});
         s.sandbox.git(s.child, {"config", "--worktree", "remote.origin.url", "/srv/worktree.git"});
       },
       Expect::AskedInChild},
      {"git directory missing", [](Setting& s) { fs::remove_all(s.gitdir); }, Expect::AskedInChild},
      {"HEAD that is not a reference", [](Setting& s) { write_file(s.gitdir / "HEAD", "garbage\n"); },
       Expect::AskedInChild},
      {"URL rewritten by the user's global settings",
       [](Setting& s) {
         // Appends to the file, so that the settings the sandbox already has there stay in force.
         write_file(s.sandbox.home() / ".gitconfig",
                    read_file(s.sandbox.home() / ".gitconfig") + "[url \"/srv/mirror/\"]\n\tinsteadOf = " +
                        s.sandbox.dir().string() + "/remotes/lib\n");
       },
       Expect::AskedEverywhere},
      {"global include that applies to one submodule only",
       [](Setting& s) {
         write_file(s.sandbox.dir() / "only.conf", "[url \"/srv/only/\"]\n\tinsteadOf = /\n");
         // The condition holds only for git run in libs/lib, whose git directory it names. A run
         // in the parent does not take this include and so cannot see the rewriting it brings.
         write_file(s.sandbox.home() / ".gitconfig",
                    read_file(s.sandbox.home() / ".gitconfig") + "[includeIf \"gitdir:" + s.gitdir.string() +
                        "/\"]\n\tpath = " + (s.sandbox.dir() / "only.conf").string() + "\n");
       },
       Expect::AskedEverywhere},
      {"URL rewritten on the user's command line",
       [](Setting& s) {
         // These three variables are how git takes settings from the environment, numbered from 0.
         // They are read by the second ScopedEnv in the loop, which is built after the case has
         // been arranged.
         s.env["GIT_CONFIG_COUNT"] = "1";
         s.env["GIT_CONFIG_KEY_0"] = "url./srv/cli/.insteadOf";
         s.env["GIT_CONFIG_VALUE_0"] = "/";
       },
       Expect::AskedEverywhere},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since some delete or damage repositories.
    ThreeSubmodules three;
    auto& [sandbox, project, repos, env] = three;
    Setting setting{sandbox, project.work, repos[1], project.work / ".git" / "modules" / "libs" / "lib", env};
    {
      // Ends before the next ScopedEnv is built. That one has to start from the real environment
      // and from `env` as the case left it.
      ScopedEnv home(env);
      c.arrange(setting);
    }
    ScopedEnv scoped(env);

    // Passed to both calls below, so what the first one finds out about the shared settings is
    // known to the second.
    git::OriginReading reading;
    auto combined = git::origin_urls(project.work, repos, 1, reading).urls;
    ASSERT_EQ(combined.size(), repos.size());
    for (std::size_t k = 0; k < repos.size(); ++k) {
      SCOPED_TRACE(repos[k].string());
      auto asked = git::origin_url(repos[k]);
      // Only an answer of the combined run needs a counterpart. Where it gives none, get-url may
      // fail as well, as it does when the origin was removed.
      if (combined[k]) {
        ASSERT_TRUE(asked.has_value()) << asked.error().message;
        EXPECT_EQ(*combined[k], *asked);
      }
      bool changed = k == 1;
      // For AskedInChild this gives true, false, true over the three submodules; Answered gives
      // true for all of them and AskedEverywhere false.
      bool answered = c.expect == Expect::Answered || (c.expect == Expect::AskedInChild && !changed);
      EXPECT_EQ(combined[k].has_value(), answered);
    }
    EXPECT_EQ(reading.shared_settings_unsuitable, c.expect == Expect::AskedEverywhere);
    // Once the tree is known unsuitable, no further combined run is made.
    if (reading.shared_settings_unsuitable) {
      for (const auto& url : git::origin_urls(project.work, repos, 1, reading).urls) EXPECT_FALSE(url.has_value());
    }
  }
}

// The .gitmodules of each submodule read along with its settings, against
// what `config --file .gitmodules --list` gives in it; a file git would read
// differently when including it is left to that call.
TEST(Origins, CombinedReadingGivesWhatEachGitmodulesDeclares) {
  // Same: the declarations match those of the separate call. Asked: they are left out for the
  // changed submodule, but its URL is still read. RunFails: neither URLs nor declarations come
  // back, for any of the three.
  enum class Declared { Same, Asked, RunFails };
  struct Case {
    const char* name;
    std::function<void(const fs::path& child, Sandbox&)> arrange;
    Declared expect;
  };
  const std::vector<Case> cases = {
      {"dotted names, quoting, several values, CRLF, comments and another section",
       [](const fs::path& child, Sandbox&) {
         // Seven entries, six of which count: path, url and two ignore values for "a.b c", then
         // path and the valueless branch for "Up". The remote.origin.url among them must neither
         // be listed nor be mistaken for the repository's own URL.
         write_file(child / ".gitmodules",
                    "# notes\r\n[submodule \"a.b c\"]\r\n\tpath = \"x y\" ; comment\r\n\turl = ../ström.git\r\n"
                    "[submodule \"a.b c\"]\n\tignore = dirty\n\tignore = all\n[remote \"origin\"]\n\turl = /elsewhere\n"
                    "[Submodule \"Up\"]\n\tPath = up\n\tbranch\n");
       },
       Declared::Same},
      {"empty", [](const fs::path& child, Sandbox&) { write_file(child / ".gitmodules", ""); }, Declared::Same},
      {"an include git would follow",
       [](const fs::path& child, Sandbox& sandbox) {
         write_file(sandbox.dir() / "more", "[submodule \"m\"]\n\tpath = m\n");
         // Section names ignore case, so [INCLUDE] works like [include]. Reading the file with
         // --file does not follow it by default, but including the file would, and the two would
         // then list different entries.
         write_file(child / ".gitmodules",
                    "[submodule \"a\"]\n\tpath = a\n[INCLUDE]\n\tpath = " + (sandbox.dir() / "more").string() + "\n");
       },
       Declared::Asked},
      {"a link",
       [](const fs::path& child, Sandbox& sandbox) {
         write_file(sandbox.dir() / "linked", "[submodule \"a\"]\n\tpath = a\n");
         fs::create_symlink(sandbox.dir() / "linked", child / ".gitmodules");
       },
       Declared::Asked},
      {"a line git cannot parse",
       [](const fs::path& child, Sandbox&) { write_file(child / ".gitmodules", "[submodule \"a\"]\n\tpath = a\n[oops\n"); },
       Declared::RunFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeSubmodules three;
    auto& [sandbox, project, repos, env] = three;
    ScopedEnv scoped(env);
    c.arrange(repos[1], sandbox);

    git::OriginReading reading;
    // The final argument asks for the declarations in addition to the URLs.
    git::ChildOrigins found = git::origin_urls(project.work, repos, 1, reading, true);
    ASSERT_EQ(found.declared.size(), repos.size());
    for (std::size_t k = 0; k < repos.size(); ++k) {
      SCOPED_TRACE(repos[k].string());
      // symlink_status looks at the link itself, so a linked .gitmodules counts as present
      // whatever it points to.
      const bool has_file = fs::exists(fs::symlink_status(repos[k] / ".gitmodules"));
      auto asked = git::config_file_entries(repos[k], ".gitmodules");
      const bool changed = k == 1;
      // One broken file fails the single run for all three submodules, so this is checked for the
      // unchanged ones too. Only the changed one has an error of its own when asked separately.
      if (c.expect == Declared::RunFails) {
        EXPECT_FALSE(found.declared[k].has_value());
        EXPECT_FALSE(found.urls[k].has_value()) << "the whole run is asked again, one by one";
        if (changed) EXPECT_FALSE(asked.has_value()) << "the file's own error still shows";
        continue;
      }
      EXPECT_TRUE(found.urls[k].has_value()) << "the settings are read as before";
      // No file gives no value, whereas an empty file gives a list with no entries; the "empty"
      // case goes on to the comparison below.
      if (!has_file || (changed && c.expect == Declared::Asked)) {
        EXPECT_FALSE(found.declared[k].has_value());
        continue;
      }
      ASSERT_TRUE(asked.has_value()) << asked.error().message;
      std::vector<git::ConfigEntry> expected;
      for (git::ConfigEntry& entry : *asked) {
        // git prints section names in lower case but keeps the quoted part, so [Submodule "Up"]
        // passes this test as submodule.Up.path.
        if (entry.key.starts_with("submodule.")) expected.push_back(std::move(entry));
      }
      ASSERT_TRUE(found.declared[k].has_value());
      ASSERT_EQ(found.declared[k]->size(), expected.size());
      // Compared position by position, because repeated keys depend on their order: ignore = dirty
      // has to come before ignore = all.
      for (std::size_t e = 0; e < expected.size(); ++e) {
        EXPECT_EQ((*found.declared[k])[e].key, expected[e].key);
        EXPECT_EQ((*found.declared[k])[e].value, expected[e].value);
      }
    }
    // What the parent's combined run reads of the repository's own URL is
    // never taken from its .gitmodules.
    if (found.urls[1]) EXPECT_EQ(*found.urls[1], *git::origin_url(repos[1]));
  }
}

}  // namespace
}  // namespace velkran::e2e
