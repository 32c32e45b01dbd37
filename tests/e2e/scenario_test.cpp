// Random scenarios: a small tree with two copies of one repository, random
// user steps (edits, commits, branch switches, other people's pushes) mixed
// with velkran commands, and after every command the contract checked:
//   I1 every commit on a branch or remote before is on one after,
//   I2 every tracked edit survives (in the working tree or as committed content),
//   I3 no remote records a submodule commit missing from that submodule's remote,
//   I4 exit 0 means the copies were handled as reported.
// Seeded and repeatable: VELKRAN_SCENARIO_SEED picks the first seed,
// VELKRAN_SCENARIOS how many scenarios run (3 by default), VELKRAN_SCENARIO_STEPS
// how many steps each takes (8).

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

struct Clone {
  std::string path;    // from the root; "" for the root
  std::string remote;  // the project's remote name
};

const std::vector<Clone> CLONES = {{"", "root"}, {"app", "app"}, {"app/lib", "lib"}, {"libs/lib", "lib"}};

// Which remote each gitlink of a remote's tree belongs to.
const std::map<std::string, std::map<std::string, std::string>> LINKS = {
    {"root", {{"app", "app"}, {"libs/lib", "lib"}, {"extra", "extra"}}}, {"app", {{"lib", "lib"}}}};

unsigned env_number(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view line : text::lines(text)) {
    if (!text::trim(line).empty()) out.emplace_back(text::trim(line));
  }
  return out;
}

class Scenario {
 public:
  Scenario(unsigned seed) : rng_(seed), project_(make_project(sandbox_)) {}

  void run(unsigned steps) {
    for (unsigned step = 0; step < steps; ++step) {
      if (pick(3) == 0) {
        user_step();
      } else {
        velkran_step();
      }
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  const Clone& any_clone() { return CLONES[pick(static_cast<unsigned>(CLONES.size()))]; }
  fs::path dir(const Clone& clone) const { return project_.work / clone.path; }
  std::string git(const Clone& clone, const std::vector<std::string>& args) {
    return std::string(text::trim(sandbox_.git_result(dir(clone), args).out));
  }

  void note(const std::string& what) {
    log_ += what + "\n";
  }

  void user_step() {
    const Clone& clone = any_clone();
    switch (pick(5)) {
      case 0: {  // edit a tracked file
        const std::string file = clone.remote + ".txt";
        write_file(dir(clone) / file, "edit " + std::to_string(counter_++) + "\n");
        note("edit " + clone.path + "/" + file);
        break;
      }
      case 1: {  // commit everything tracked
        write_file(dir(clone) / "work.txt", "work " + std::to_string(counter_++) + "\n");
        sandbox_.git_result(dir(clone), {"add", "-A", "--", "work.txt"});
        sandbox_.git_result(dir(clone), {"commit", "-q", "-a", "-m", "user work"});
        note("commit in " + clone.path);
        break;
      }
      case 2: {  // switch branch (creating it when new)
        const std::string branch = pick(2) == 0 ? "feat" : "main";
        if (sandbox_.git_result(dir(clone), {"switch", "-q", branch}).status != 0) {
          sandbox_.git_result(dir(clone), {"switch", "-q", "-c", branch});
        }
        note("switch " + clone.path + " to " + branch);
        break;
      }
      case 3: {  // detach
        sandbox_.git_result(dir(clone), {"switch", "-q", "--detach"});
        note("detach " + clone.path);
        break;
      }
      case 4: {  // someone else pushes
        const std::string remote = pick(2) == 0 ? "lib" : "app";
        const std::string branch = pick(2) == 0 ? "main" : "feat";
        sandbox_.commit_to_remote(project_.remotes[remote], {{"theirs.txt", std::to_string(counter_++) + "\n"}},
                                  "theirs", branch);
        note("their push to " + remote + " " + branch);
        break;
      }
    }
  }

  void velkran_step() {
    static const std::vector<std::vector<std::string>> commands = {
        {"commit", "-a", "-m", "velkran commit"},
        {"push", "-m", "velkran push", "-a", "-b", "feat"},
        {"push", "-b", "feat"},
        {"push"},
        {"sync"},
        {"up"},
        {"branch", "feat"},
        {"check", "--fix"},
        {"commit", "-b", "feat", "-m", "velkran commit on feat"},
    };
    const auto& command = commands[pick(static_cast<unsigned>(commands.size()))];
    const Snapshot before = snapshot();
    RunResult result = sandbox_.velkran(project_.work, command);
    std::string shown = "velkran";
    for (const auto& arg : command) shown += " " + arg;
    note(shown + " -> " + std::to_string(result.status));
    const Snapshot after = snapshot();
    check(before, after, command, result);
  }

  struct Snapshot {
    std::map<std::string, std::set<std::string>> commits;  // remote name -> commits on a branch or remote
    // (clone path, file) -> blob id of a tracked file that differs from HEAD
    std::map<std::pair<std::string, std::string>, std::string> edits;
    std::map<std::string, std::string> heads;  // clone path -> HEAD
  };

  Snapshot snapshot() {
    Snapshot shot;
    for (const auto& [name, remote] : project_.remotes) {
      for (auto& commit : lines_of(sandbox_.git_result(remote, {"rev-list", "--all"}).out)) {
        shot.commits[name].insert(commit);
      }
    }
    for (const Clone& clone : CLONES) {
      for (auto& commit : lines_of(git(clone, {"rev-list", "--branches", "--remotes"}))) {
        shot.commits[clone.remote].insert(commit);
      }
      shot.heads[clone.path] = git(clone, {"rev-parse", "HEAD"});
      for (auto& file : lines_of(git(clone, {"diff", "--name-only", "--ignore-submodules=all", "HEAD"}))) {
        if (!fs::exists(dir(clone) / file)) continue;
        shot.edits[{clone.path, file}] = git(clone, {"hash-object", "--", file});
      }
    }
    return shot;
  }

  // Whether some clone of `remote` (or the remote itself) holds object `id`.
  bool object_kept(const std::string& remote, const std::string& id) {
    if (sandbox_.git_result(project_.remotes[remote], {"cat-file", "-e", id}).status == 0) return true;
    for (const Clone& clone : CLONES) {
      if (clone.remote == remote && sandbox_.git_result(dir(clone), {"cat-file", "-e", id}).status == 0) return true;
    }
    return false;
  }

  void check(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& command,
             const RunResult& result) {
    const std::string context = "seed log:\n" + log_ + "--- output:\n" + result.out + result.err;
    // I1
    for (const auto& [remote, commits] : before.commits) {
      const auto& now = after.commits.at(remote);
      for (const auto& commit : commits) {
        EXPECT_TRUE(now.contains(commit)) << "I1: " << remote << " commit " << commit << " lost\n" << context;
      }
    }
    // I2
    for (const auto& [where, blob] : before.edits) {
      const Clone* clone = nullptr;
      for (const Clone& c : CLONES) {
        if (c.path == where.first) clone = &c;
      }
      const fs::path file = project_.work / where.first / where.second;
      bool kept = fs::exists(file) && git(*clone, {"hash-object", "--", where.second}) == blob;
      if (!kept) kept = object_kept(clone->remote, blob) && after.heads.at(where.first) != before.heads.at(where.first);
      EXPECT_TRUE(kept) << "I2: edit of " << where.first << "/" << where.second << " lost\n" << context;
    }
    // I3
    for (const auto& [parent, links] : LINKS) {
      const fs::path bare = project_.remotes[parent];
      for (auto& branch : lines_of(sandbox_.git_result(bare, {"for-each-ref", "--format=%(refname)", "refs/heads"}).out)) {
        for (auto& entry : lines_of(sandbox_.git_result(bare, {"ls-tree", branch}).out)) {
          auto fields = text::fields(entry);
          if (fields.size() < 4 || fields[0] != "160000") continue;
          auto link = links.find(std::string(fields[3]));
          if (link == links.end()) continue;
          EXPECT_EQ(sandbox_.git_result(project_.remotes[link->second], {"cat-file", "-e", std::string(fields[2])}).status, 0)
              << "I3: " << parent << " " << branch << " records " << fields[3] << " at " << fields[2]
              << " missing from its remote\n" << context;
        }
      }
    }
    // I4: no crash; after a successful commit every clone left with edits was named in a warning.
    EXPECT_TRUE(result.status == 0 || result.status == 1) << "I4: exit " << result.status << "\n" << context;
    if (result.status == 0 && command[0] == "commit" && command[1] == "-a") {
      for (const Clone& clone : CLONES) {
        if (clone.path.empty()) continue;
        const bool dirty = !git(clone, {"status", "--porcelain", "-uno", "--ignore-submodules=all"}).empty();
        if (dirty) {
          EXPECT_HAS(result.out, "⚠ " + clone.path + " — ") << "I4: " << clone.path << " still has edits\n"
                                                            << context;
        }
      }
    }
  }

  Sandbox sandbox_;
  std::mt19937 rng_;
  Project project_;
  std::string log_;
  unsigned counter_ = 0;
};

TEST(Scenarios, TheContractHoldsAfterEveryCommand) {
  const unsigned first = env_number("VELKRAN_SCENARIO_SEED", 1);
  const unsigned count = env_number("VELKRAN_SCENARIOS", 3);
  const unsigned steps = env_number("VELKRAN_SCENARIO_STEPS", 8);
  for (unsigned seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with VELKRAN_SCENARIO_SEED=" + std::to_string(seed) +
                 " VELKRAN_SCENARIOS=1)");
    Scenario scenario(seed);
    scenario.run(steps);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace velkran::e2e
