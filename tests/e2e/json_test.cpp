// --json on the reading commands: one document on standard output, compared
// with what git says about the repositories.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "repo_state.hpp"

namespace velkran::e2e {
namespace {

using nlohmann::json;

// Runs velkran and parses its standard output as one JSON document (extra
// text on standard output fails the parse, and with it the test).
json run_json(const Sandbox& sandbox, const fs::path& cwd, const std::vector<std::string>& args,
              int expected_status = 0) {
  RunResult result = sandbox.velkran(cwd, args);
  EXPECT_EQ(result.status, expected_status) << result.out << result.err;
  EXPECT_TRUE(json::accept(result.out)) << "not one JSON document:\n" << result.out;
  if (!json::accept(result.out)) return json::object();
  json document = json::parse(result.out);
  EXPECT_EQ(document["version"], 1);
  return document;
}

// The repositories of a status document by path.
std::map<std::string, json> by_path(const json& document) {
  std::map<std::string, json> repositories;
  for (const json& repository : document["repositories"]) repositories[repository["path"]] = repository;
  return repositories;
}

// The commit the parent's HEAD records for the submodule at `path`.
std::string recorded_in_head(const Sandbox& sandbox, const fs::path& parent, const std::string& path) {
  return sandbox.git(parent, {"rev-parse", "HEAD:" + path});
}

// A change as (path, from, state, kind); from is empty unless renamed or copied.
using Change = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<Change> changes_of(const json& repository) {
  std::vector<Change> changes;
  for (const json& change : repository["changes"]) {
    changes.emplace_back(change["path"], change.value("from", ""), change["state"], change["kind"]);
  }
  return changes;
}

// Root: a staged rename to a name with a space and a non-ASCII letter, an
// untracked file likewise named. app/lib: staged, unstaged and added files.
// libs/lib: on main, one commit ahead of its upstream and of the root's
// pointer. app: detached and clean. extra: not initialised.
TEST(JsonStatus, RecordsMatchTheRepositories) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  sandbox.git(w, {"mv", "root.txt", "renamed é.txt"});
  write_file(w / "new file ü.txt", "new\n");
  write_file(w / "app/lib/lib.txt", "staged\n");
  sandbox.git(w / "app/lib", {"add", "lib.txt"});
  write_file(w / "app/lib/lib.txt", "staged, then changed\n");
  write_file(w / "app/lib/added.txt", "added\n");
  sandbox.git(w / "app/lib", {"add", "added.txt"});
  sandbox.git(w / "libs/lib", {"checkout", "--quiet", "main"});
  write_file(w / "libs/lib/lib.txt", "ahead\n");
  sandbox.git(w / "libs/lib", {"commit", "--quiet", "-am", "ahead"});

  RunResult text = sandbox.velkran(w, {"status"});
  json document = run_json(sandbox, w, {"status", "--json"});
  auto repositories = by_path(document);
  ASSERT_EQ(repositories.size(), 5u) << document.dump(2);
  std::vector<std::string> order;
  for (const json& repository : document["repositories"]) order.push_back(repository["path"]);
  EXPECT_EQ(order, (std::vector<std::string>{".", "app", "app/lib", "extra", "libs/lib"}));

  struct Expected {
    std::string path;
    unsigned depth;
    std::optional<std::string> branch;  // nullopt: detached
    unsigned ahead;
    bool parent_differs;
    std::vector<Change> changes;
  };
  const Expected cases[] = {
      {".", 0, "main", 0, false,
       {{"app", "", "unstaged", "modified"},
        {"libs/lib", "", "unstaged", "modified"},
        {"renamed é.txt", "root.txt", "staged", "renamed"},
        {"new file ü.txt", "", "untracked", "other"}}},
      {"app", 1, std::nullopt, 0, false, {{"lib", "", "unstaged", "modified"}}},
      {"libs/lib", 1, "main", 1, true, {}},
      {"app/lib", 2, std::nullopt, 0, false,
       {{"added.txt", "", "staged", "added"},
        {"lib.txt", "", "staged", "modified"},
        {"lib.txt", "", "unstaged", "modified"}}},
  };
  for (const Expected& expected : cases) {
    SCOPED_TRACE(expected.path);
    const json& repository = repositories[expected.path];
    const fs::path dir = expected.path == "." ? w : w / expected.path;
    EXPECT_EQ(repository["depth"], expected.depth);
    EXPECT_EQ(repository["initialized"], true);
    EXPECT_EQ(repository["head"], head(sandbox, dir));
    EXPECT_EQ(repository["branch"], expected.branch ? json(*expected.branch) : json(nullptr));
    EXPECT_EQ(repository["branch"], branch_of(sandbox, dir).empty() ? json(nullptr) : json(branch_of(sandbox, dir)));
    EXPECT_EQ(repository["ahead"], expected.ahead);
    EXPECT_EQ(repository["subject"], sandbox.git(dir, {"log", "-1", "--format=%s"}));
    if (expected.parent_differs) {
      const fs::path parent = dir.parent_path().parent_path();
      EXPECT_EQ(repository["recorded"], recorded_in_head(sandbox, parent, "libs/lib"));
      EXPECT_NE(repository["recorded"], repository["head"]);
    } else {
      EXPECT_EQ(repository["recorded"], nullptr);
    }
    EXPECT_EQ(changes_of(repository), expected.changes);
  }
  const json& extra = repositories["extra"];
  EXPECT_EQ(extra["initialized"], false);
  EXPECT_EQ(extra["depth"], 1);
  EXPECT_EQ(extra["head"], nullptr);
  EXPECT_EQ(extra["branch"], nullptr);
  EXPECT_TRUE(extra["changes"].empty());

  ASSERT_EQ(document["duplicates"].size(), 1u);
  const json& group = document["duplicates"][0];
  EXPECT_EQ(group["canonical"], "libs/lib");
  EXPECT_EQ(group["copies"], json::parse(R"(["app/lib", "libs/lib"])"));
  EXPECT_TRUE(group["url"].get<std::string>().ends_with("/remotes/lib")) << group["url"];
  // The text form is unchanged by the option's existence.
  EXPECT_EQ(text.status, 0);
  EXPECT_HAS(text.out, "✦  root [main]");
}

// A filter shows the same subtree as in text, and the duplicate groups that
// have a shown member; a filter that matches nothing fails as in text.
TEST(JsonStatus, FilterSelectsTheSameSubtree) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;
  struct Case {
    std::string filter;
    std::vector<std::string> paths;
    std::size_t duplicate_groups;
  };
  const Case cases[] = {
      {"app", {"app", "app/lib"}, 1},
      {"./libs/lib/", {"libs/lib"}, 1},
      {"extra", {"extra"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    json document = run_json(sandbox, w, {"status", "--json", c.filter});
    std::vector<std::string> paths;
    for (const json& repository : document["repositories"]) paths.push_back(repository["path"]);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(document["duplicates"].size(), c.duplicate_groups);
  }
  RunResult missing = sandbox.velkran(w, {"status", "--json", "nowhere"});
  EXPECT_EQ(missing.status, sandbox.velkran(w, {"status", "nowhere"}).status);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_HAS(missing.err, "Submodule 'nowhere' not found");
}

// The kinds of a check document's findings, by path.
std::multimap<std::string, std::string> kinds_by_path(const json& document) {
  std::multimap<std::string, std::string> kinds;
  for (const json& finding : document["findings"]) {
    kinds.emplace(finding["path"].is_null() ? "" : finding["path"].get<std::string>(), finding["kind"]);
  }
  return kinds;
}

TEST(JsonCheck, FindingsAndExitStatusFollowTheTextForm) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  const fs::path& w = project.work;

  json clean = run_json(sandbox, w, {"check", "--json"});
  EXPECT_EQ(clean["result"], "passed");
  EXPECT_EQ(clean["submodules"], 4);
  EXPECT_TRUE(clean["issues"].empty());
  auto kinds = kinds_by_path(clean);
  for (const char* path : {"app", "app/lib", "libs/lib"}) {
    SCOPED_TRACE(path);
    auto [first, last] = kinds.equal_range(path);
    std::vector<std::string> found;
    for (auto at = first; at != last; ++at) found.push_back(at->second);
    EXPECT_EQ(found, (std::vector<std::string>{"https_url", "on_remote"}));
  }
  // Each clone sits on the commit its parent records.
  for (const json& finding : clean["findings"]) {
    if (finding["kind"] == "on_remote") {
      EXPECT_EQ(finding["commit"], head(sandbox, w / finding["path"].get<std::string>())) << finding.dump();
    }
  }

  // libs/lib records a commit that never reached its remote, and app/lib sits
  // on another commit than its canonical copy.
  write_file(w / "libs/lib/stray.txt", "stray\n");
  sandbox.git(w / "libs/lib", {"add", "stray.txt"});
  sandbox.git(w / "libs/lib", {"commit", "--quiet", "-m", "stray"});
  const std::string stray = head(sandbox, w / "libs/lib");
  sandbox.git(w, {"add", "libs/lib"});

  RunResult text = sandbox.velkran(w, {"check"});
  json failed = run_json(sandbox, w, {"check", "--json"}, text.status);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(failed["result"], "failed");
  json missing;
  json diverging;
  for (const json& finding : failed["findings"]) {
    if (finding["kind"] == "not_on_remote") missing = finding;
    if (finding["kind"] == "copies_diverge") diverging = finding;
  }
  EXPECT_EQ(missing["path"], "libs/lib");
  EXPECT_EQ(missing["commit"], stray);
  EXPECT_EQ(missing["problem"], true);
  EXPECT_EQ(diverging["copies"],
            json::parse(R"([{"path": "app/lib", "commit": ")" + head(sandbox, w / "app/lib") +
                        R"(", "canonical": false}, {"path": "libs/lib", "commit": ")" + stray +
                        R"(", "canonical": true}])"));
  // The issue texts are the text form's.
  ASSERT_EQ(failed["issues"].size(), 2u);
  for (const json& issue : failed["issues"]) EXPECT_HAS(text.out, "• " + issue.get<std::string>());
}

TEST(JsonCheck, RootWithoutSubmodulesPasses) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  json document = run_json(sandbox, work, {"check", "--json"});
  EXPECT_EQ(document["result"], "passed");
  EXPECT_EQ(document["submodules"], 0);
  EXPECT_TRUE(document["findings"].empty());
}

// With -v the text lines go to standard error; standard output still holds
// the document alone.
TEST(JsonOutput, VerboseTextGoesToStandardError) {
  Sandbox sandbox;
  fs::path work = sandbox.clone(sandbox.make_remote("solo"), "solo");
  const std::vector<std::string> lines[] = {
      {"-v", "status", "--json"}, {"-v", "check", "--json"}, {"-v", "sync", "-n", "--json"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[1]);
    RunResult result = sandbox.velkran(work, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(json::accept(result.out)) << result.out;
    EXPECT_HAS(result.err, "Building submodule tree...");
  }
}

// Dry runs of sync: a copy that is checked out moves by checkout, a copy that
// is not cloned by its pointer; nothing changes on disk.
TEST(JsonSync, DryRunSaysWhatEachCopyWouldDo) {
  struct Case {
    const char* name;
    bool clone_copy;      // app/lib stays checked out
    bool move_canonical;  // libs/lib goes to a new commit
    const char* state;
    const char* action;
  };
  const Case cases[] = {
      {"in sync", true, false, "in_sync", "none"},
      {"checked-out copy differs", true, true, "out_of_sync", "checkout"},
      {"pointer of a copy not cloned differs", false, true, "out_of_sync", "update_pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    const fs::path& w = project.work;
    if (!c.clone_copy) sandbox.git(w / "app", {"submodule", "deinit", "--quiet", "lib"});
    if (c.move_canonical) {
      write_file(w / "libs/lib/moved.txt", "moved\n");
      sandbox.git(w / "libs/lib", {"add", "moved.txt"});
      sandbox.git(w / "libs/lib", {"commit", "--quiet", "-m", "moved on"});
    }
    const std::string copy_commit = c.clone_copy ? head(sandbox, w / "app/lib") : sandbox.git(w / "app", {"rev-parse", ":lib"});
    const std::string index_before = sandbox.git(w / "app", {"ls-files", "--stage"});

    json document = run_json(sandbox, w, {"sync", "--dry-run", "--json"});
    EXPECT_EQ(document["groups_out_of_sync"], c.move_canonical ? 1 : 0);
    ASSERT_EQ(document["groups"].size(), 1u) << document.dump(2);
    const json& group = document["groups"][0];
    EXPECT_EQ(group["state"], c.state);
    EXPECT_EQ(group["canonical"]["path"], "libs/lib");
    EXPECT_EQ(group["canonical"]["commit"], head(sandbox, w / "libs/lib"));
    ASSERT_EQ(group["copies"].size(), 1u);
    const json& copy = group["copies"][0];
    EXPECT_EQ(copy["path"], "app/lib");
    EXPECT_EQ(copy["initialized"], c.clone_copy);
    EXPECT_EQ(copy["commit"], copy_commit);
    EXPECT_EQ(copy["action"], c.action);

    // A dry run moves nothing.
    if (c.clone_copy) EXPECT_EQ(head(sandbox, w / "app/lib"), copy_commit);
    EXPECT_EQ(sandbox.git(w / "app", {"ls-files", "--stage"}), index_before);
  }
}

// --json where there is no document to write is a usage error.
TEST(JsonUsage, OnlyReadingFormsTakeJson) {
  Sandbox sandbox;
  const std::vector<std::string> lines[] = {{"check", "--json", "--fix"}, {"sync", "--json"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    RunResult result = sandbox.velkran(sandbox.dir(), args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace velkran::e2e
