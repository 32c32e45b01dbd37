// Random scenarios: each seed builds its own small project (up to two
// repositories besides the root, each checked out at two or three places,
// some copies nested inside copies of the other repository), then mixes user
// steps (edits, staged edits, commits, branch switches, detaching, other
// people's pushes) with velkran commands, and with targeted steps: a copy's
// own commit on a detached HEAD followed by a move of the tree, or a commit,
// init --dedupe and a push. After every command the contract is checked:
//   I1 every commit on a branch or a remote before is on one after, and a
//      commit only a detached HEAD held is still held or named in the output,
//   I2 every tracked edit survives, in some copy's working files or in a
//      reachable commit, unless the command exists to discard it,
//   I3 no commit on a parent's remote records a submodule commit missing from
//      that submodule's remote,
//   I4 what the output reports was done: committed copies moved, pushed
//      commits are on the remote, synced copies agree, switched copies are on
//      the branch; a CONFLICT refusal changed nothing.
// Seeded and repeatable: VELKRAN_SCENARIO_SEED picks the first seed,
// VELKRAN_SCENARIOS how many scenarios run, VELKRAN_SCENARIO_STEPS how many
// steps each takes, VELKRAN_SCENARIO_BINARY which program runs (the build's
// own by default). A failure names the seed, the steps and the state left.

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "repo_state.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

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

// The program under test: the build's own, or VELKRAN_SCENARIO_BINARY (to
// replay seeds against another build).
std::string binary() {
  const char* other = std::getenv("VELKRAN_SCENARIO_BINARY");
  return other != nullptr && *other != '\0' ? other : velkran_binary();
}

std::string shown(const std::vector<std::string>& command) {
  std::string line = "velkran";
  for (const auto& arg : command) line += " " + arg;
  return line;
}

// One repository of the generated project.
struct Repo {
  std::string name;                 // "root", "r1", "r2"
  fs::path remote;                  // its bare remote
  std::map<std::string, std::string> links;  // gitlink path in its tree -> repository name
};

// One checked-out copy of a repository.
struct Copy {
  std::string path;  // from the root's working copy; "" for the root
  std::string repo;
};

// What git says about the project at one moment.
struct Snapshot {
  std::map<std::string, std::set<std::string>> kept;     // repo -> commits on a branch or remote anywhere
  std::map<std::string, std::set<std::string>> in_copy;  // copy -> commits on its branches or remote refs
  std::map<std::string, std::set<std::string>> on_remote;  // repo -> commits on its bare remote
  std::map<std::string, std::string> detached_only;      // commit only a detached HEAD holds -> copy
  std::map<std::string, std::set<std::string>> held;     // repo -> kept, and what detached HEADs hold
  std::map<std::string, std::string> heads;              // copy -> HEAD
  std::map<std::string, std::string> branches;           // copy -> current branch ("" when detached)
  std::map<std::pair<std::string, std::string>, std::string> edits;  // (copy, file) -> working content's blob
};

class Scenario {
 public:
  Scenario(unsigned seed) : seed_(seed), rng_(seed) { build_project(); }

  // Runs every step; a broken invariant fails the test and the steps go on,
  // so one seed shows every fault it reaches.
  void run(unsigned steps) {
    for (unsigned step = 0; step < steps; ++step) {
      if (pick(2) == 0) {
        user_step();
      } else {
        velkran_step();
      }
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  template <class T>
  const T& any_of(const std::vector<T>& items) {
    return items[pick(static_cast<unsigned>(items.size()))];
  }
  fs::path dir(const Copy& copy) const { return work_ / copy.path; }
  // Whether the copy is cloned (init --dedupe removes some for a while).
  bool cloned(const Copy& copy) const { return fs::exists(dir(copy) / ".git"); }
  std::string label(const std::string& path) const { return path.empty() ? "root" : path; }
  std::string git(const fs::path& where, const std::vector<std::string>& args) {
    return std::string(text::trim(sandbox_.git_result(where, args).out));
  }
  void note(const std::string& what) { log_.push_back(what); }

  // ------------------------------------------------ the project

  // 0-2 repositories besides the root; r2 may live inside r1. Every one is
  // checked out at 2-3 places, under directories of varying depth.
  void build_project() {
    const unsigned roll = pick(6);
    const unsigned count = roll == 0 ? 0 : roll < 3 ? 1 : 2;
    const bool nested = count == 2 && pick(2) == 0;
    const std::vector<std::string> prefixes = {"", "m/", "m/n/"};
    std::vector<std::pair<std::string, std::string>> in_root;  // (path, repo)
    std::string inner_path;
    unsigned outer_copies = 0;
    if (count >= 1) {
      outer_copies = 2 + pick(2);
      for (unsigned i = 1; i <= outer_copies; ++i) in_root.push_back({any_of(prefixes) + "a" + std::to_string(i), "r1"});
    }
    if (count == 2) {
      unsigned direct = 2 + pick(2);
      if (nested) {
        inner_path = pick(2) == 0 ? "lib" : "deps/lib";
        direct = outer_copies == 3 ? 0 : pick(2);
      }
      for (unsigned i = 1; i <= direct; ++i) in_root.push_back({any_of(prefixes) + "b" + std::to_string(i), "r2"});
    }
    note("project: " + std::to_string(count) + " repositories" + (nested ? ", r2 inside r1 at " + inner_path : ""));

    if (count == 2) make_repo("r2", {});
    if (count >= 1) make_repo("r1", nested ? std::map<std::string, std::string>{{inner_path, "r2"}}
                                          : std::map<std::string, std::string>{});
    std::map<std::string, std::string> root_links;
    for (const auto& [path, repo] : in_root) root_links[path] = repo;
    make_repo("root", root_links);

    work_ = sandbox_.clone(repos_.at("root").remote, "work");
    copies_.push_back({"", "root"});
    for (const auto& [path, repo] : in_root) {
      copies_.push_back({path, repo});
      if (repo == "r1" && nested) copies_.push_back({path + "/" + inner_path, "r2"});
    }
    // Where a user left each copy: detached where the clone put it, or on main or feat.
    for (const Copy& copy : copies_) {
      std::string state = "detached";
      const unsigned where = pick(3);
      if (where > 0 && !(copy.path.empty() && where == 1)) {
        state = where == 1 ? "main" : "feat";
        sandbox_.git_result(dir(copy), {"switch", "-q", "-C", state});
      } else if (copy.path.empty()) {
        state = "main";
      }
      note("  copy " + label(copy.path) + " of " + copy.repo + ", " + state);
    }
  }

  void make_repo(const std::string& name, const std::map<std::string, std::string>& links) {
    Repo repo{name, sandbox_.make_remote(name, {{name + ".txt", name + "\n"}}), links};
    if (!links.empty()) {
      const fs::path scratch = sandbox_.scratch_clone(repo.remote);
      for (const auto& [path, child] : links) {
        sandbox_.git(scratch, {"submodule", "add", "--quiet", repos_.at(child).remote.string(), path});
      }
      sandbox_.git(scratch, {"commit", "--quiet", "-m", "add submodules"});
      sandbox_.git(scratch, {"push", "--quiet", "origin", "HEAD"});
    }
    repos_[name] = repo;
  }

  // ------------------------------------------------ user steps

  void user_step() {
    last_.reset();
    const Copy& copy = any_of(copies_);
    const std::string where = label(copy.path);
    const std::string number = std::to_string(counter_++);
    switch (pick(11)) {
      case 0:
      case 1: {  // edit a tracked file
        write_file(dir(copy) / (copy.repo + ".txt"), "edit " + number + "\n");
        note("edit " + where + "/" + copy.repo + ".txt");
        break;
      }
      case 2:
      case 10: {  // stage an edit or a new file
        const std::string file = pick(2) == 0 ? copy.repo + ".txt" : "new" + number + ".txt";
        write_file(dir(copy) / file, "staged " + number + "\n");
        sandbox_.git_result(dir(copy), {"add", "--", file});
        note("stage " + where + "/" + file);
        break;
      }
      case 3:
      case 4: {  // commit on whatever HEAD is
        write_file(dir(copy) / "work.txt", "work " + number + "\n");
        sandbox_.git_result(dir(copy), {"add", "--", "work.txt"});
        sandbox_.git_result(dir(copy), {"commit", "-q", "-a", "-m", "user work " + number});
        note("commit in " + where);
        break;
      }
      case 5:
      case 6: {  // switch branch, creating it when new
        const std::string branch = pick(2) == 0 ? "feat" : "main";
        if (sandbox_.git_result(dir(copy), {"switch", "-q", branch}).status != 0) {
          sandbox_.git_result(dir(copy), {"switch", "-q", "-c", branch});
        }
        note("switch " + where + " to " + branch);
        break;
      }
      case 7: {  // detach
        sandbox_.git_result(dir(copy), {"switch", "-q", "--detach"});
        note("detach " + where);
        break;
      }
      case 8: {  // someone else pushes a file
        const std::string branch = pick(2) == 0 ? "main" : "feat";
        sandbox_.commit_to_remote(repos_.at(copy.repo).remote, {{"theirs.txt", number + "\n"}},
                                  "their work " + number, branch);
        note("their push to " + copy.repo + " " + branch);
        break;
      }
      case 9: {  // someone else moves a submodule pointer to its remote's tip
        their_pointer_push(pick(2) == 0 ? "main" : "feat");
        break;
      }
    }
  }

  void their_pointer_push(const std::string& branch) {
    std::vector<std::pair<std::string, std::string>> links;  // (parent, path)
    for (const auto& [name, repo] : repos_) {
      for (const auto& [path, child] : repo.links) links.push_back({name, path});
    }
    if (links.empty()) return;
    const auto& [parent, path] = any_of(links);
    const Repo& child = repos_.at(repos_.at(parent).links.at(path));
    std::string tip = git(child.remote, {"rev-parse", "--verify", "-q", "refs/heads/" + branch});
    if (tip.empty()) tip = git(child.remote, {"rev-parse", "refs/heads/main"});
    const fs::path scratch = sandbox_.scratch_clone(repos_.at(parent).remote);
    if (sandbox_.git_result(scratch, {"switch", "-q", branch}).status != 0) {
      sandbox_.git_result(scratch, {"switch", "-q", "-c", branch});
    }
    sandbox_.git_result(scratch, {"update-index", "--cacheinfo", "160000," + tip + "," + path});
    if (sandbox_.git_result(scratch, {"commit", "-q", "-m", "their pointer"}).status == 0) {
      sandbox_.git_result(scratch, {"push", "-q", "origin", branch});
    }
    note("their pointer push to " + parent + " " + branch + ": " + path + " at " + tip.substr(0, 10));
  }

  // ------------------------------------------------ velkran steps

  void velkran_step() {
    static const std::vector<std::vector<std::string>> commands = {
        {"commit", "-a", "-m", "velkran commit"},
        {"commit", "-a", "-m", "velkran commit"},
        {"commit", "-m", "velkran commit of staged work"},
        {"commit", "-a", "-b", "feat", "-m", "velkran commit on feat"},
        {"push", "-m", "velkran push", "-a", "-b", "feat"},
        {"push", "-m", "velkran push", "-a", "-b", "feat"},
        {"push", "-m", "velkran push", "-a"},
        {"push"},
        {"push"},
        {"push", "-b", "feat"},
        {"branch", "feat"},
        {"branch", "main"},
        {"sync"},
        {"sync"},
        {"up"},
        {"up", "--reset"},
        {"checkout", "feat"},
        {"checkout", "main"},
        {"checkout", "-f", "feat"},
        {"merge", "feat"},
        {"merge", "main"},
        {"check", "--fix"},
        {"check", "--fix"},
    };
    if (pick(4) == 0) {
      targeted_step();
      return;
    }
    run_command(any_of(commands));
  }

  void run_command(const std::vector<std::string>& command) {
    // A user step since the last command invalidates the state seen after it.
    const Snapshot before = last_ ? *last_ : snapshot();
    const RunResult result = sandbox_.run(work_, binary(), command);
    note(shown(command) + " -> " + std::to_string(result.status));
    last_ = snapshot();
    check(before, *last_, command, result);
  }

  // A copy (the root too) on a detached HEAD holding a commit of its own,
  // then one of the moves that once lost such a commit; and the commit
  // whose only holder init --dedupe could remove before a push.
  void targeted_step() {
    static const std::vector<std::vector<std::string>> moves = {
        {"push", "-m", "velkran push", "-a", "-b", "feat"},
        {"checkout", "feat"},
        {"init"},
        {"up", "--reset"},
        {"checkout", "-f", "feat"},
    };
    const unsigned which = pick(static_cast<unsigned>(moves.size()) + 1);
    if (which == moves.size()) {
      user_step();
      run_command({"commit", "-a", "-m", "velkran commit"});
      run_command({"init", "--dedupe"});
      run_command({"push", "-b", "feat"});
      run_command({"init", "-r"});
      return;
    }
    const Copy& copy = any_of(copies_);
    const std::string number = std::to_string(counter_++);
    sandbox_.git_result(dir(copy), {"switch", "-q", "--detach"});
    write_file(dir(copy) / "work.txt", "detached work " + number + "\n");
    sandbox_.git_result(dir(copy), {"add", "--", "work.txt"});
    sandbox_.git_result(dir(copy), {"commit", "-q", "-m", "detached work " + number});
    note("detached commit in " + label(copy.path));
    last_.reset();
    run_command(moves[which]);
  }

  // ------------------------------------------------ what git says

  Snapshot snapshot() {
    Snapshot shot;
    for (const auto& [name, repo] : repos_) {
      for (auto& commit : lines_of(git(repo.remote, {"rev-list", "--all"}))) {
        shot.on_remote[name].insert(commit);
        shot.kept[name].insert(commit);
      }
    }
    for (const Copy& copy : copies_) {
      const fs::path here = dir(copy);
      if (!cloned(copy)) continue;
      for (auto& commit : lines_of(git(here, {"rev-list", "--branches", "--remotes"}))) {
        shot.kept[copy.repo].insert(commit);
        shot.in_copy[copy.path].insert(commit);
      }
      // HEAD's commit, then "refs/heads/NAME" on a branch or "HEAD" when detached.
      const auto head = lines_of(git(here, {"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"}));
      shot.heads[copy.path] = head.empty() ? "" : head[0];
      shot.branches[copy.path] =
          head.size() > 1 && text::starts_with(head[1], "refs/heads/") ? head[1].substr(11) : "";
      std::vector<std::string> files;
      for (auto& file : lines_of(git(here, {"diff", "--name-only", "--ignore-submodules=all", "HEAD"}))) {
        if (fs::is_regular_file(here / file)) files.push_back(file);
      }
      if (!files.empty()) {
        std::vector<std::string> args = {"hash-object", "--"};
        args.insert(args.end(), files.begin(), files.end());
        const auto blobs = lines_of(git(here, args));
        for (std::size_t i = 0; i < files.size() && i < blobs.size(); ++i) {
          shot.edits[{copy.path, files[i]}] = blobs[i];
        }
      }
    }
    // What only a detached HEAD holds, in any copy.
    for (const auto& [repo, kept] : shot.kept) shot.held[repo] = kept;
    for (const Copy& copy : copies_) {
      if (!cloned(copy) || !shot.branches[copy.path].empty()) continue;
      for (auto& commit : lines_of(git(dir(copy), {"rev-list", "HEAD", "--not", "--branches", "--remotes"}))) {
        shot.held[copy.repo].insert(commit);
        if (!shot.kept[copy.repo].contains(commit)) shot.detached_only.emplace(commit, copy.path);
      }
    }
    return shot;
  }

  const Copy& copy_at(const std::string& path) const {
    for (const Copy& copy : copies_) {
      if (copy.path == path) return copy;
    }
    return copies_.front();
  }
  bool is_copy(const std::string& path) const {
    for (const Copy& copy : copies_) {
      if (copy.path == path) return true;
    }
    return false;
  }

  // Whether `blob` is the content of `file` in some copy of `repo`, or part of
  // a commit on a branch or remote of it.
  bool edit_kept(const std::string& repo, const std::string& file, const std::string& blob) {
    for (const Copy& copy : copies_) {
      if (copy.repo != repo || !fs::is_regular_file(dir(copy) / file)) continue;
      if (git(dir(copy), {"hash-object", "--", file}) == blob) return true;
    }
    if (!git(repos_.at(repo).remote, {"log", "--all", "-n1", "--format=%H", "--find-object=" + blob}).empty()) {
      return true;
    }
    for (const Copy& copy : copies_) {
      if (copy.repo != repo) continue;
      if (!git(dir(copy), {"log", "--branches", "--remotes", "-n1", "--format=%H", "--find-object=" + blob})
               .empty()) {
        return true;
      }
    }
    return false;
  }

  void check(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& command,
             const RunResult& result) {
    const std::string output = result.out + result.err;
    const std::string verb = command[0];
    auto flag = [&](const std::string& name) {
      for (const auto& arg : command) {
        if (arg == name) return true;
      }
      return false;
    };
    const bool discards = (verb == "checkout" && flag("-f")) || (verb == "up" && flag("--reset"));
    std::vector<std::string> faults;

    // I1: commits on a branch or remote stay on one; a commit only a detached
    // HEAD held is still held, or the output names it (a saved branch, or
    // git's own "leaving ... behind").
    for (const auto& [repo, commits] : before.kept) {
      for (const auto& commit : commits) {
        if (!after.kept.at(repo).contains(commit)) {
          std::string where;
          for (const auto& [path, commits_there] : before.in_copy) {
            if (commits_there.contains(commit)) where += " " + label(path);
          }
          if (before.on_remote.at(repo).contains(commit)) where += " (its remote)";
          faults.push_back("I1: " + repo + " commit " + commit + " was on a branch or remote, now on none; held by" +
                           where);
        }
      }
    }
    // Moves that discard edits keep a detached HEAD's own commit all the same.
    {
      for (const auto& [commit, path] : before.detached_only) {
        const std::string repo = copy_at(path).repo;
        if (after.kept.at(repo).contains(commit) || after.held.at(repo).contains(commit)) continue;
        // Said so: kept on a saved branch, or git's own "leaving ... behind".
        if (contains(output, "velkran/saved/" + commit.substr(0, 10))) continue;
        if (contains(output, "leaving") && contains(output, commit.substr(0, 7))) continue;
        faults.push_back("I1: commit " + commit + " held only by the detached HEAD of " + label(path) +
                         " is left behind unnamed");
      }
    }

    // I2: every tracked edit is still in some copy's files or in a kept commit.
    const bool said_discarded = contains(output, "will be discarded");
    if (!(discards && (said_discarded || flag("--reset")))) {
      for (const auto& [where, blob] : before.edits) {
        const std::string repo = copy_at(where.first).repo;
        if (!edit_kept(repo, where.second, blob)) {
          faults.push_back("I2: edit of " + label(where.first) + ":" + where.second + " (" + blob.substr(0, 10) +
                           ") is lost");
        }
      }
    }

    // I3: every gitlink on a parent's remote names a commit on the child's remote.
    for (const auto& [name, repo] : repos_) {
      if (repo.links.empty()) continue;
      for (const auto& commit : after.on_remote.at(name)) {
        if (!links_checked_.insert(commit).second) continue;
        for (auto& entry : lines_of(git(repo.remote, {"ls-tree", "-r", commit}))) {
          const auto fields = text::fields(entry);
          if (fields.size() < 4 || fields[0] != "160000") continue;
          const auto link = repo.links.find(std::string(fields[3]));
          if (link == repo.links.end()) continue;
          if (!after.on_remote.at(link->second).contains(std::string(fields[2]))) {
            faults.push_back("I3: " + name + " commit " + commit.substr(0, 10) + " records " + link->first + " at " +
                             std::string(fields[2]) + ", missing from " + link->second + "'s remote");
          }
        }
      }
    }

    // I4
    if (result.status != 0 && result.status != 1) {
      faults.push_back("I4: exit " + std::to_string(result.status));
    }
    // A CONFLICT refusal moves no commit, touches no edit and pushes nothing
    // (commit -b and push -m put the tree on the branch before they compare
    // the copies, so branches may have been entered).
    if (result.status != 0 && contains(output, "CONFLICT")) {
      if (before.heads != after.heads || before.edits != after.edits || before.on_remote != after.on_remote) {
        faults.push_back("I4: the CONFLICT refusal changed the project");
      }
    }
    if (result.status == 0) check_reports(before, after, command, output, faults);

    if (!faults.empty()) {
      ADD_FAILURE() << text::join(faults, "\n") << "\n" << context(command, result);
    }
  }

  // Copies named in a warning line ("⚠ {path} — ...").
  std::set<std::string> warned(const std::string& output) {
    std::set<std::string> paths;
    static const std::regex line("⚠ (\\S+) — ");
    for (const auto& text : lines_of(output)) {
      std::smatch match;
      if (std::regex_search(text, match, line)) paths.insert(match[1]);
    }
    return paths;
  }

  // I4 for a command that exited 0: what its lines report was done.
  void check_reports(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& command,
                     const std::string& output, std::vector<std::string>& faults) {
    const std::string verb = command[0];
    const bool message_mode = verb == "commit" || (verb == "push" && command.size() > 1 && command[1] == "-m");
    const std::set<std::string> warnings = warned(output);
    static const std::regex commit_line("^→ (\\S+)( \\((canonical|cascade)\\))?$");
    static const std::regex push_line("^→ (\\S+) \\[([^\\]]+)\\]( \\(previously uncommitted\\))?$");
    static const std::regex root_push_line("^→ main repository \\[([^\\]]+)\\]$");
    for (const auto& line : lines_of(output)) {
      std::smatch match;
      if (message_mode && std::regex_match(line, match, commit_line) && is_copy(match[1])) {
        // "→ path": a commit was made there.
        const std::string path = match[1];
        if (before.heads.at(path) == after.heads.at(path)) {
          faults.push_back("I4: " + path + " reported committed, HEAD did not move");
        }
        if (verb == "push" && !after.on_remote.at(copy_at(path).repo).contains(after.heads.at(path))) {
          faults.push_back("I4: " + path + " reported committed and pushed, its commit is not on the remote");
        }
      } else if (verb == "push" && std::regex_match(line, match, push_line) && is_copy(match[1])) {
        const std::string path = match[1];
        const std::string tip = git(work_ / path, {"rev-parse", "-q", "--verify", "refs/heads/" + std::string(match[2])});
        if (tip.empty() || !after.on_remote.at(copy_at(path).repo).contains(tip)) {
          faults.push_back("I4: " + path + " reported pushed on " + std::string(match[2]) +
                           ", the remote lacks its branch tip");
        }
      } else if (verb == "push" && std::regex_match(line, match, root_push_line)) {
        const std::string tip = git(work_, {"rev-parse", "-q", "--verify", "refs/heads/" + std::string(match[1])});
        if (tip.empty() || !after.on_remote.at("root").contains(tip)) {
          faults.push_back("I4: root reported pushed, the remote lacks its branch tip");
        }
      }
    }
    if (message_mode && contains(output, "→ main repository\n") && !contains(output, "Nothing staged to commit") &&
        before.heads.at("") == after.heads.at("")) {
      faults.push_back("I4: root reported committed, HEAD did not move");
    }
    // Copies left with edits after commit -a are named in a warning.
    if (verb == "commit" && command[1] == "-a") {
      for (const Copy& copy : copies_) {
        if (copy.path.empty() || warnings.contains(copy.path)) continue;
        if (!git(dir(copy), {"status", "--porcelain", "-uno", "--ignore-submodules=all"}).empty()) {
          faults.push_back("I4: " + copy.path + " still has edits after commit -a, unreported");
        }
      }
    }
    // A sync that reports success leaves every copy of a repository on one
    // commit, apart from copies it warned about.
    if (verb == "sync") {
      std::map<std::string, std::set<std::string>> commits;
      for (const Copy& copy : copies_) {
        if (!copy.path.empty() && !warnings.contains(copy.path)) commits[copy.repo].insert(after.heads.at(copy.path));
      }
      for (const auto& [repo, ids] : commits) {
        if (ids.size() > 1) faults.push_back("I4: sync succeeded, copies of " + repo + " are on different commits");
      }
    }
    // branch NAME puts every copy on NAME, apart from copies it warned about.
    if (verb == "branch") {
      for (const Copy& copy : copies_) {
        if (warnings.contains(label(copy.path))) continue;
        if (after.branches.at(copy.path) != command[1]) {
          faults.push_back("I4: branch " + command[1] + " succeeded, " + label(copy.path) + " is on '" +
                           after.branches.at(copy.path) + "'");
        }
      }
    }
  }

  std::string context(const std::vector<std::string>& command, const RunResult& result) {
    std::string text = "--- replay: VELKRAN_SCENARIO_SEED=" + std::to_string(seed_) +
                       " VELKRAN_SCENARIOS=1 build/tests/e2e_tests --gtest_filter='Scenarios.*'\n--- steps:\n";
    for (const auto& step : log_) text += "  " + step + "\n";
    text += "--- output of " + shown(command) + ":\n" + result.out + result.err + "--- state:\n";
    for (const Copy& copy : copies_) {
      text += "  " + label(copy.path) + " (" + copy.repo + "): " + git(dir(copy), {"log", "-1", "--format=%h %s"}) +
              " on '" + git(dir(copy), {"symbolic-ref", "-q", "--short", "HEAD"}) + "'\n";
      for (auto& line : lines_of(git(dir(copy), {"for-each-ref", "--format=%(refname:short) %(objectname:short)",
                                                 "refs/heads"}))) {
        text += "      branch " + line + "\n";
      }
      for (auto& line : lines_of(git(dir(copy), {"status", "--porcelain", "-uno"}))) text += "      " + line + "\n";
    }
    for (const auto& [name, repo] : repos_) {
      for (auto& line : lines_of(git(repo.remote, {"for-each-ref", "--format=%(refname:short) %(objectname:short)"}))) {
        text += "  remote " + name + ": " + line + "\n";
      }
    }
    return text;
  }

  unsigned seed_;
  Sandbox sandbox_;
  std::mt19937 rng_;
  std::map<std::string, Repo> repos_;
  std::vector<Copy> copies_;
  fs::path work_;
  std::vector<std::string> log_;
  std::set<std::string> links_checked_;  // remote commits whose gitlinks were checked (I3)
  std::optional<Snapshot> last_;           // the state after the last command
  unsigned counter_ = 0;
};

TEST(Scenarios, TheContractHoldsAfterEveryCommand) {
  const unsigned first = env_number("VELKRAN_SCENARIO_SEED", 1);
  const unsigned count = env_number("VELKRAN_SCENARIOS", 10);
  const unsigned steps = env_number("VELKRAN_SCENARIO_STEPS", 16);
  for (unsigned seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scenario scenario(seed);
    scenario.run(steps);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace velkran::e2e
