// Repositories and servers made by someone else: their texts are data. Control
// bytes in names, paths, URLs, subjects and GitLab's answers never reach the
// terminal raw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_gitlab.hpp"
#include "fixture.hpp"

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

}  // namespace
}  // namespace velkran::e2e
