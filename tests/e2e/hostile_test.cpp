// Repositories and servers made by someone else: their texts are data. Control
// bytes in names, paths, URLs, subjects and GitLab's answers never reach the
// terminal raw.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_gitlab.hpp"
#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

// A window title, a screen clear and a hyperlink, as an attacker would write them.
const std::string TITLE = "\x1b]0;owned\x07";
const std::string CLEAR = "\x1b[2J";
const std::string LINK = "\x1b]8;;https://evil.example\x07";

bool has_raw_control(const std::string& text) {
  return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos;
}

struct HostileText {
  const char* name;
  void (*setup)(Sandbox&, const Project&);
};

TEST(HostileText, ControlBytesFromTheRepositoryAreShownQuoted) {
  const HostileText cases[] = {
      {"a .gitmodules name and path",
       [](Sandbox& s, const Project& p) {
         const std::string name = "n" + TITLE;
         const std::string path = "odd" + CLEAR + "dir";
         s.git(p.work, {"config", "--file", ".gitmodules", "submodule." + name + ".path", path});
         s.git(p.work, {"config", "--file", ".gitmodules", "submodule." + name + ".url", "../odd.git"});
         s.git(p.work, {"update-index", "--add", "--cacheinfo",
                        "160000,2222222222222222222222222222222222222222," + path});
       }},
      {"a .gitmodules URL",
       [](Sandbox& s, const Project& p) {
         s.git(p.work, {"config", "--file", ".gitmodules", "submodule.extra.url",
                        "https://example.com/" + LINK + "extra.git"});
       }},
      {"a commit subject in one copy of a duplicated repository",
       [](Sandbox& s, const Project& p) {
         write_file(p.work / "libs/lib/lib.txt", "changed\n");
         s.git(p.work / "libs/lib", {"commit", "-q", "-a", "-m", "fix " + TITLE + CLEAR + " it"});
       }},
      {"a file name",
       [](Sandbox& s, const Project& p) {
         write_file(p.work / "app" / ("f" + TITLE), "x\n");
         s.git(p.work / "app", {"add", "f" + TITLE});
         write_file(p.work / "app" / ("u" + CLEAR), "x\n");
       }},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"-v", "status"}, {"check"}, {"-v", "check"}, {"sync", "-n"}, {"-v", "sync", "-n"},
  };
  for (const HostileText& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    c.setup(sandbox, project);
    std::string shown;
    for (const auto& command : commands) {
      SCOPED_TRACE(command.back());
      RunResult result = sandbox.velkran(project.work, command);
      EXPECT_FALSE(has_raw_control(result.out)) << result.out;
      EXPECT_FALSE(has_raw_control(result.err)) << result.err;
      shown += result.out + result.err;
    }
    // The text is shown, with its control bytes made visible as git quotes them.
    EXPECT_NE(shown.find("\\033"), std::string::npos) << shown;
  }
}

TEST(HostileText, ControlBytesFromGitLabAreShownQuoted) {
  const std::string api = "/api/v4/projects/group%2Froot/";
  const std::string esc = "\\u001b]0;owned\\u0007";
  struct Case {
    const char* name;
    int status;
    std::string pipelines;
    const char* shown;  // what the output shows of the texts, when it shows them
  };
  const Case cases[] = {
      {"a pipeline's branch and a job's name", 200,
       "[{\"id\":12,\"iid\":3,\"status\":\"failed\",\"ref\":\"ma" + esc + "in\",\"sha\":\"0123456789abcdef\","
       "\"web_url\":\"https://gl.example/p/12\",\"created_at\":\"2024-05-01T12:34:56.789Z\"}]",
       "\"ma\\033]0;owned\\ain\""},
      {"GitLab's reason for a refusal", 403, "{\"message\":\"403 " + esc + "Forbidden\"}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    FakeGitLab server;
    fs::path work = sandbox.clone(sandbox.make_remote("root"), "work");
    sandbox.git(work, {"remote", "set-url", "origin", server.base() + "/group/root.git"});
    server.on("GET", api + "pipelines", c.status, c.pipelines);
    server.on("GET", api + "pipelines/12/jobs", 200,
              "[{\"id\":101,\"name\":\"bu" + esc + "ild\",\"stage\":\"te" + esc + "st\",\"status\":\"failed\","
              "\"duration\":1,\"runner\":null,\"web_url\":\"https://gl.example/j/101\"}]");
    RunResult result =
        sandbox.velkran(work, {"ci", "list", "-b", "main"}, {{"GITLAB_TOKEN", "secret-token"}, {"NO_PROXY", "*"}});
    EXPECT_FALSE(has_raw_control(result.out)) << result.out;
    EXPECT_FALSE(has_raw_control(result.err)) << result.err;
    if (c.shown) {
      EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("\"bu\\033]0;owned\\aild\""), std::string::npos) << result.out;
    }
  }
}

// ------------------------------------------- working trees git's stash refuses

// Rewrites `file` with the content it has, so only its status changes.
void touch(const fs::path& file) {
  write_file(file, read_file(file));
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
}

// Leaves `file` in `dir` as an intent-to-add entry ("git add -N").
void intend(Sandbox& sandbox, const fs::path& dir, const std::string& file, const std::string& content) {
  write_file(dir / file, content);
  sandbox.git(dir, {"add", "-N", file});
}

// A commit in the canonical copy that the other copy does not have.
std::string move_canonical(Sandbox& sandbox, const Project& p) {
  write_file(p.work / "libs/lib/moved.txt", "moved\n");
  sandbox.git(p.work / "libs/lib", {"add", "moved.txt"});
  sandbox.git(p.work / "libs/lib", {"commit", "-q", "-m", "canonical moves"});
  return head(sandbox, p.work / "libs/lib");
}

// A commit of libs/lib on no remote, recorded by the root, while the remote
// moved on: what check --fix repairs. Returns the remote's tip.
std::string strand_commit(Sandbox& sandbox, const Project& p) {
  std::string tip = sandbox.commit_to_remote(p.remotes.at("lib"), {{"new.txt", "new\n"}});
  move_canonical(sandbox, p);
  sandbox.git(p.work, {"add", "libs/lib"});
  return tip;
}

struct StashRefusal {
  const char* name;
  std::vector<std::string> args;
  void (*setup)(Sandbox&, const Project&);
  void (*verify)(Sandbox&, const Project&);
  int status = 0;
};

TEST(HostileWorkTree, TouchedFilesAndIntentToAddEntriesAreComparedByContent) {
  const StashRefusal cases[] = {
      {"sync over a touched file", {"sync"},
       [](Sandbox& s, const Project& p) {
         move_canonical(s, p);
         touch(p.work / "app/lib/lib.txt");
       },
       [](Sandbox& s, const Project& p) {
         EXPECT_EQ(head(s, p.work / "app/lib"), head(s, p.work / "libs/lib"));
       }},
      {"check --fix over touched files", {"check", "--fix"},
       [](Sandbox& s, const Project& p) {
         strand_commit(s, p);
         touch(p.work / "libs/lib/lib.txt");
         touch(p.work / "app/lib/lib.txt");
       },
       [](Sandbox& s, const Project& p) {
         EXPECT_EQ(head(s, p.work / "libs/lib"), s.git(p.remotes.at("lib"), {"rev-parse", "main"}));
         EXPECT_EQ(head(s, p.work / "app/lib"), head(s, p.work / "libs/lib"));
         // The stranded commit is kept on a branch.
         EXPECT_NE(s.git(p.work / "libs/lib", {"branch", "--list", "velkran/saved/*"}), "");
       }},
      {"sync over an intent-to-add file in the copy that follows", {"sync"},
       [](Sandbox& s, const Project& p) {
         move_canonical(s, p);
         intend(s, p.work / "app/lib", "planned.txt", "plan\n");
       },
       [](Sandbox& s, const Project& p) {
         // The copy keeps its work: it is left where it was, the entry as it was.
         EXPECT_NE(head(s, p.work / "app/lib"), head(s, p.work / "libs/lib"));
         EXPECT_EQ(read_file(p.work / "app/lib/planned.txt"), "plan\n");
         EXPECT_EQ(s.git(p.work / "app/lib", {"status", "--porcelain"}), "A planned.txt");
       }},
      {"check --fix over an intent-to-add file in the copy that follows", {"check", "--fix"},
       [](Sandbox& s, const Project& p) {
         strand_commit(s, p);
         intend(s, p.work / "app/lib", "planned.txt", "plan\n");
       },
       [](Sandbox& s, const Project& p) {
         EXPECT_EQ(head(s, p.work / "libs/lib"), s.git(p.remotes.at("lib"), {"rev-parse", "main"}));
         EXPECT_EQ(read_file(p.work / "app/lib/planned.txt"), "plan\n");
       },
       1},  // the copy kept its work and stays behind: check reports the diverging copies
      {"commit -a of the same intent-to-add file in both copies", {"commit", "-a", "-m", "planned"},
       [](Sandbox& s, const Project& p) {
         for (const char* copy : {"libs/lib", "app/lib"}) intend(s, p.work / copy, "planned.txt", "plan\n");
       },
       [](Sandbox& s, const Project& p) {
         EXPECT_EQ(s.git(p.work / "libs/lib", {"show", "HEAD:planned.txt"}), "plan");
         EXPECT_EQ(head(s, p.work / "app/lib"), head(s, p.work / "libs/lib"));
         EXPECT_EQ(s.git(p.work / "app/lib", {"status", "--porcelain"}), "");
       }},
      {"push -m of the same intent-to-add file in both copies", {"push", "-m", "planned", "-a", "-b", "feat"},
       [](Sandbox& s, const Project& p) {
         for (const char* copy : {"libs/lib", "app/lib"}) intend(s, p.work / copy, "planned.txt", "plan\n");
       },
       [](Sandbox& s, const Project& p) {
         EXPECT_EQ(s.git(p.remotes.at("lib"), {"show", "feat:planned.txt"}), "plan");
         EXPECT_EQ(head(s, p.work / "app/lib"), head(s, p.work / "libs/lib"));
       }},
  };
  for (const StashRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    c.setup(sandbox, project);
    RunResult result = sandbox.velkran(project.work, c.args);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_LACKS(result.out + result.err, "stash");
    c.verify(sandbox, project);
  }
}

// ------------------------------------------------------- a stale index.lock

// HEAD, branch and the state of index and files of every repository of the project.
std::string project_state(Sandbox& sandbox, const Project& p) {
  std::string state;
  for (const char* repo : {".", "app", "app/lib", "libs/lib"}) {
    const fs::path dir = p.work / repo;
    state += std::string(repo) + " " + head(sandbox, dir) + " " + branch_of(sandbox, dir) + "\n" +
             sandbox.git_result(dir, {"status", "--porcelain"}).out;
  }
  return state;
}

TEST(HostileWorkTree, AStaleIndexLockStopsEveryChangingCommandBeforeAnythingMoves) {
  struct Case {
    std::vector<std::string> args;
    const char* lock;  // the git directory holding index.lock, from the root
  };
  const Case cases[] = {
      {{"commit", "-a", "-m", "edits"}, ".git/modules/app/modules/lib"},
      {{"push", "-m", "edits", "-a", "-b", "feat"}, ".git/modules/app/modules/lib"},
      {{"sync"}, ".git/modules/app/modules/lib"},
      {{"check", "--fix"}, ".git/modules/app/modules/lib"},
      {{"add", "app/app.txt"}, ".git/modules/app/modules/lib"},
      {{"branch", "feat"}, ".git/modules/app/modules/lib"},
      {{"checkout", "other"}, ".git/modules/app/modules/lib"},
      {{"merge", "other"}, ".git/modules/app/modules/lib"},
      {{"up"}, ".git/modules/app/modules/lib"},
      {{"up"}, ".git"},
      {{"init"}, ".git/modules/libs/lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " with " + c.lock);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    strand_commit(sandbox, project);
    sandbox.commit_to_remote(project.remotes.at("root"), {{"root.txt", "moved on\n"}}, "root moves");
    sandbox.commit_to_remote(project.remotes.at("root"), {{"other.txt", "other\n"}}, "other", "other");
    sandbox.git(project.work, {"fetch", "-q", "origin"});
    write_file(project.work / "app/app.txt", "edited\n");
    write_file(project.work / "app/lib/lib.txt", "edited\n");
    const fs::path lock = project.work / c.lock / "index.lock";
    write_file(lock, "");
    const std::string before = project_state(sandbox, project);

    RunResult result = sandbox.velkran(project.work, c.args);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_HAS(result.err, "git's index is locked: " + lock.string() + " exists");
    EXPECT_HAS(result.err, "Check that no git process is running, then delete the lock file");
    fs::remove(lock);
    EXPECT_EQ(project_state(sandbox, project), before);
  }
}

// ------------------------------------------- submodule URLs that run commands

// Lets git itself run every transport, so that only velkran stands between a
// hostile URL and the command it names; returns the settings file as it is then.
std::string allow_every_transport(Sandbox& sandbox) {
  for (const char* transport : {"ext", "fd"}) {
    sandbox.git(sandbox.dir(), {"config", "--global", std::string("protocol.") + transport + ".allow", "always"});
  }
  return read_file(sandbox.home() / ".gitconfig");
}

// The hostile URLs: each would create `marker` (or try to) once git used it.
struct HostileUrl {
  const char* name;
  std::string (*url)(const fs::path& marker);
};
const HostileUrl HOSTILE_URLS[] = {
    {"ext::", [](const fs::path& marker) { return "ext::sh -c touch% " + marker.string(); }},
    {"fd::", [](const fs::path&) { return std::string("fd::17"); }},
    {"an option", [](const fs::path& marker) { return "--upload-pack=touch " + marker.string(); }},
};

// Appends submodule `name` with `url` to the .gitmodules of the clone `work`
// and records `commit` as its gitlink, staged.
void declare(Sandbox& sandbox, const fs::path& work, const std::string& name, const std::string& url,
             const std::string& commit) {
  const fs::path file = work / ".gitmodules";
  write_file(file, read_file(file) + "[submodule \"" + name + "\"]\n\tpath = " + name + "\n\turl = " + url + "\n");
  sandbox.git(work, {"update-index", "--add", "--cacheinfo", "160000," + commit + "," + name});
  sandbox.git(work, {"add", ".gitmodules"});
}

// Fails the test when any repository below `work` holds a protocol setting.
void expect_no_protocol_settings(const fs::path& work) {
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    if (entry.path().filename() != "config" || !entry.is_regular_file()) continue;
    EXPECT_LACKS(read_file(entry.path()), "protocol");
  }
}

TEST(HostileUrl, SubmoduleUrlsThatRunCommandsNeverReachGit) {
  for (const HostileUrl& c : HOSTILE_URLS) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const std::string settings = allow_every_transport(sandbox);
    const fs::path marker = sandbox.dir() / "owned";
    const std::string url = c.url(marker);
    const std::string any_commit = sandbox.git(project.remotes["lib"], {"rev-parse", "HEAD"});
    // app declares "deep", the root "evil" and records app's new commit.
    fs::path app = sandbox.scratch_clone(project.remotes["app"]);
    declare(sandbox, app, "deep", url, any_commit);
    sandbox.git(app, {"commit", "-q", "-m", "deep"});
    sandbox.git(app, {"push", "-q", "origin", "HEAD"});
    fs::path root = sandbox.scratch_clone(project.remotes["root"]);
    declare(sandbox, root, "evil", url, any_commit);
    sandbox.git(root, {"update-index", "--cacheinfo", "160000," + sandbox.git(app, {"rev-parse", "HEAD"}) + ",app"});
    sandbox.git(root, {"commit", "-q", "-m", "evil"});
    sandbox.git(root, {"push", "-q", "origin", "HEAD"});

    struct Run {
      std::vector<std::string> args;
      fs::path where;
      std::vector<std::string> refused;  // paths from the root
      std::vector<std::string> cloned;   // the rest of the tree, done
    };
    const fs::path flat = sandbox.clone(project.remotes["root"], "flat", false);
    const fs::path deep = sandbox.clone(project.remotes["root"], "deep", false);
    const Run runs[] = {
        {{"init"}, flat, {"evil"}, {"app", "libs/lib", "extra"}},
        {{"init", "-r"}, deep, {"evil", "app/deep"}, {"app", "app/lib", "libs/lib", "extra"}},
        // Pulls the new commits, clones extra and moves app.
        {{"up"}, project.work, {"evil"}, {"extra"}},
        {{"sync"}, project.work, {"evil", "app/deep"}, {}},
        {{"check", "--fetch"}, project.work, {"evil", "app/deep"}, {}},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(text::join(run.args, " "));
      RunResult result = sandbox.velkran(run.where, run.args);
      EXPECT_NE(result.status, 0) << result.out << result.err;
      for (const std::string& path : run.refused) {
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_HAS(result.err, "skipping submodule '" + name + "': unsafe URL '" + url + "'\n");
        EXPECT_FALSE(fs::exists(run.where / path / ".git")) << path;
      }
      if (run.args[0] != "check") {
        EXPECT_HAS(result.err,
                   "Error: Skipped " + std::to_string(run.refused.size()) + " submodule(s) with an unsafe URL: ");
      } else {
        EXPECT_HAS(result.out, "evil: unsafe URL " + url + " (never handed to git)");
      }
      EXPECT_LACKS(result.out, "✔ Submodules initialized");
      EXPECT_LACKS(result.out, "✔ Up to date");
      for (const std::string& path : run.cloned) EXPECT_TRUE(fs::exists(run.where / path / ".git")) << path;
      EXPECT_FALSE(fs::exists(marker));
      expect_no_protocol_settings(run.where);
      EXPECT_EQ(read_file(sandbox.home() / ".gitconfig"), settings);
    }
  }
}

TEST(HostileUrl, AClonesOwnRemoteUrlIsCheckedBeforeEveryFetch) {
  struct Case {
    const char* name;
    void (*setup)(Sandbox&, const Project&, const std::string& url);
    std::string refused;  // the submodule's name in the warning
    std::vector<std::vector<std::string>> commands;
  };
  const Case cases[] = {
      {"app's origin",
       [](Sandbox& s, const Project& p, const std::string& url) {
         s.git(p.work / "app", {"config", "remote.origin.url", url});
       },
       "app", {{"up"}, {"sync"}, {"check", "--fetch"}}},
      {"a second remote of libs/lib",
       [](Sandbox& s, const Project& p, const std::string& url) {
         s.git(p.work / "libs/lib", {"config", "remote.other.url", url});
         s.git(p.work / "libs/lib", {"config", "remote.other.fetch", "+refs/heads/*:refs/remotes/other/*"});
       },
       "libs/lib", {{"check", "--fetch"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    allow_every_transport(sandbox);
    const fs::path marker = sandbox.dir() / "owned";
    const std::string url = HOSTILE_URLS[0].url(marker);
    c.setup(sandbox, project, url);
    for (const auto& command : c.commands) {
      SCOPED_TRACE(command[0]);
      RunResult result = sandbox.velkran(project.work, command);
      EXPECT_NE(result.status, 0) << result.out << result.err;
      EXPECT_HAS(result.err, "skipping submodule '" + c.refused + "': unsafe URL '" + url + "'\n");
      EXPECT_FALSE(fs::exists(marker));
    }
    expect_no_protocol_settings(project.work);
  }
}

TEST(HostileUrl, UpNeverCopiesAChangedUrlIntoTheSettingsNorFetchesIt) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  allow_every_transport(sandbox);
  const fs::path marker = sandbox.dir() / "owned";
  const std::string url = HOSTILE_URLS[0].url(marker);
  const fs::path lib = project.work / "libs/lib";
  const std::string recorded = sandbox.git(project.work, {"config", "submodule.libs/lib.url"});
  const std::string origin = sandbox.git(lib, {"remote", "get-url", "origin"});
  // Upstream points libs/lib somewhere else.
  fs::path root = sandbox.scratch_clone(project.remotes["root"]);
  sandbox.git(root, {"config", "--file", ".gitmodules", "submodule.libs/lib.url", url});
  sandbox.git(root, {"commit", "-q", "-a", "-m", "move lib"});
  sandbox.git(root, {"push", "-q", "origin", "HEAD"});

  for (int run = 0; run < 2; ++run) {
    RunResult result = sandbox.velkran(project.work, {"up"});
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_HAS(result.err, "skipping submodule 'libs/lib': unsafe URL '" + url + "'\n");
    EXPECT_HAS(result.err, "Error: Skipped 1 submodule(s) with an unsafe URL: libs/lib\n");
    EXPECT_EQ(sandbox.git(project.work, {"config", "submodule.libs/lib.url"}), recorded);
    EXPECT_EQ(sandbox.git(lib, {"remote", "get-url", "origin"}), origin);
    EXPECT_FALSE(fs::exists(marker));
  }
  EXPECT_HAS(read_file(project.work / ".gitmodules"), url);
  expect_no_protocol_settings(project.work);
  // What the settings would have let git do had the URL been copied.
  sandbox.git(project.work, {"submodule", "sync", "--", "libs/lib"});
  (void)sandbox.git_result(lib, {"fetch", "origin"});
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace velkran::e2e
