/*
 * Builds real git repositories in a temporary directory and runs git and velkran on them as child
 * processes. Every child is started by Sandbox::run, which gives it the same isolated environment,
 * whether the call came through git, git_result or velkran. Content reaches a bare remote by way
 * of a scratch clone: commit there, then push. make_project stacks these steps into a nested
 * project, where the order counts because a submodule is pinned to the commit its remote has when
 * it is added.
 */
#include "fixture.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/process.hpp"
#include "text.hpp"

namespace velkran::e2e {

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "velkran-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  // Symlinks are resolved so that paths built from dir_ match those a child prints after resolving
  // its own directory.
  dir_ = fs::canonical(made);
  fs::create_directories(home());
  fs::create_directories(dir_ / "remotes");
  fs::create_directories(dir_ / "scratch");
  // Git finds this file through the HOME that run() sets. The file protocol is allowed because git
  // by default refuses to clone submodules from local paths.
  write_file(home() / ".gitconfig",
             "[user]\n\tname = Test User\n\temail = test@example.com\n"
             "[init]\n\tdefaultBranch = main\n"
             "[protocol \"file\"]\n\tallow = always\n"
             "[advice]\n\tdetachedHead = false\n");
}

Sandbox::~Sandbox() {
  if (std::getenv("VELKRAN_KEEP_SANDBOX") == nullptr) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
}

RunResult Sandbox::run(const fs::path& cwd, const std::string& program,
                       const std::vector<std::string>& args, const EnvChanges& env) const {
  // The child gets the sandbox environment through env(1): nothing of the
  // developer's own git or colour settings leaks in.
  std::vector<std::string> argv = {"-u", "GIT_DIR", "-u", "GIT_WORK_TREE", "-u", "GIT_INDEX_FILE",
                                   "-u", "XDG_CONFIG_HOME", "-u", "CLICOLOR_FORCE", "-u", "CLICOLOR",
                                   "-u", "VELKRAN_LOG", "-u", "GITLAB_TOKEN", "-u", "USERPROFILE",
                                   // Run through sudo, git would judge the sandbox's owner otherwise.
                                   "-u", "SUDO_UID"};
  EnvChanges settings = {{"HOME", home().string()},
                         {"GIT_CONFIG_NOSYSTEM", "1"},
                         {"GIT_TERMINAL_PROMPT", "0"},
                         {"NO_COLOR", "1"},
                         {"LC_ALL", "C.UTF-8"}};
  // The caller's changes win over the defaults: {"NO_COLOR", nullopt} replaces the "1" above and
  // ends up as "-u NO_COLOR".
  for (const auto& [name, value] : env) settings[name] = value;
  for (const auto& [name, value] : settings) {
    if (value) {
      argv.push_back(name + "=" + *value);
    } else {
      // Inserted at the front because env stops reading options at the first NAME=value argument.
      argv.insert(argv.begin(), {"-u", name});
    }
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  process::Command command{"env", argv, cwd, process::Stream::Null, process::Stream::Capture,
                           process::Stream::Capture};
  auto outcome = process::run(command);
  if (!outcome) {
    ADD_FAILURE() << "cannot start " << program << ": " << outcome.error().message;
    return {};
  }
  // A child ended by a signal reports -1, which no normal exit gives. A program that env cannot
  // find is no start failure here: env itself runs and exits with 127.
  return {outcome->signal != 0 ? -1 : outcome->exit_code, outcome->out, outcome->err};
}

RunResult Sandbox::git_result(const fs::path& cwd, const std::vector<std::string>& args) const {
  return run(cwd, "git", args);
}

std::string Sandbox::git(const fs::path& cwd, const std::vector<std::string>& args) const {
  RunResult result = git_result(cwd, args);
  // EXPECT does not stop the test, so the caller still gets whatever output there was.
  EXPECT_EQ(result.status, 0) << "git " << text::join(args, " ") << " in " << cwd << "\n"
                              << result.out << result.err;
  return std::string(text::trim(result.out));
}

RunResult Sandbox::velkran(const fs::path& cwd, const std::vector<std::string>& args,
                           const EnvChanges& env) const {
  return run(cwd, velkran_binary(), args, env);
}

fs::path Sandbox::make_remote(const std::string& name, const std::map<std::string, std::string>& files) {
  fs::path bare = remote(name);
  git(dir_, {"init", "--quiet", "--bare", bare.string()});
  fs::path work = scratch_clone(bare);
  std::map<std::string, std::string> content = files;
  // git commit fails when nothing is staged, so an empty `files` needs some content.
  if (content.empty()) content["README.md"] = "# " + name + "\n";
  for (const auto& [path, text] : content) write_file(work / path, text);
  git(work, {"add", "-A"});
  git(work, {"commit", "--quiet", "-m", "initial " + name});
  // The target branch is spelled out, so the result does not depend on the local branch name in a
  // clone of an empty repository.
  git(work, {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
  return bare;
}

fs::path Sandbox::scratch_clone(const fs::path& remote) {
  // The counter gives scratch/0, scratch/1 and so on, so no two clones share a directory.
  fs::path work = dir_ / "scratch" / std::to_string(scratch_count_++);
  git(dir_, {"clone", "--quiet", remote.string(), work.string()});
  return work;
}

fs::path Sandbox::clone(const fs::path& remote, const std::string& dest, bool recursive) {
  fs::path work = dir_ / dest;
  git(dir_, {"clone", "--quiet", remote.string(), work.string()});
  if (recursive) git(work, {"submodule", "update", "--quiet", "--init", "--recursive"});
  return work;
}

void Sandbox::add_submodule(const fs::path& remote, const std::string& url, const std::string& path) {
  fs::path work = scratch_clone(remote);
  // submodule add stages both .gitmodules and the pinned commit, so the commit needs no separate
  // add.
  git(work, {"submodule", "add", "--quiet", url, path});
  git(work, {"commit", "--quiet", "-m", "add submodule " + path});
  git(work, {"push", "--quiet", "origin", "HEAD"});
}

std::string Sandbox::commit_to_remote(const fs::path& remote, const std::map<std::string, std::string>& files,
                                      const std::string& message, const std::string& branch) {
  fs::path work = scratch_clone(remote);
  // Uses git_result because a missing branch is an expected outcome here, not a test failure. A
  // new branch starts from the commit the clone checked out.
  if (git_result(work, {"rev-parse", "--verify", "origin/" + branch}).status == 0) {
    git(work, {"checkout", "--quiet", branch});
  } else {
    git(work, {"checkout", "--quiet", "-b", branch});
  }
  for (const auto& [path, text] : files) write_file(work / path, text);
  git(work, {"add", "-A"});
  // `files` must change something on the branch, or the commit fails and with it the test.
  git(work, {"commit", "--quiet", "-m", message});
  git(work, {"push", "--quiet", "origin", branch});
  return git(work, {"rev-parse", "HEAD"});
}

std::string velkran_binary() {
  const char* chosen = std::getenv("VELKRAN_BINARY");
  // An empty variable counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : VELKRAN_DEFAULT_BINARY;
}

bool under_wine() {
  const char* wine = std::getenv("VELKRAN_E2E_WINE");
  return wine != nullptr && *wine != '\0';
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Binary mode keeps "\n" as one byte on every platform; an existing file is overwritten.
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Each search resumes after the previous match, so "aa" occurs twice in "aaaa", not three times.
// `piece` must not be empty, since its length is what moves the search on.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + piece.size())) {
    ++count;
  }
  return count;
}

Project make_project(Sandbox& sandbox, bool init_extra) {
  Project project;
  project.remotes["lib"] = sandbox.make_remote("lib", {{"lib.txt", "lib\n"}});
  project.remotes["app"] = sandbox.make_remote("app", {{"app.txt", "app\n"}});
  project.remotes["extra"] = sandbox.make_remote("extra", {{"extra.txt", "extra\n"}});
  project.remotes["root"] = sandbox.make_remote("root", {{"root.txt", "root\n"}});
  // Has to come before root adds app: root pins app's newest commit, and only this one contains
  // lib.
  sandbox.add_submodule(project.remotes["app"], project.remotes["lib"].string(), "lib");
  fs::path work = sandbox.scratch_clone(project.remotes["root"]);
  sandbox.git(work, {"submodule", "add", "--quiet", project.remotes["app"].string(), "app"});
  sandbox.git(work, {"submodule", "add", "--quiet", project.remotes["lib"].string(), "libs/lib"});
  sandbox.git(work, {"submodule", "add", "--quiet", project.remotes["extra"].string(), "extra"});
  sandbox.git(work, {"commit", "--quiet", "-m", "add submodules"});
  sandbox.git(work, {"push", "--quiet", "origin", "HEAD"});

  // Cloned without submodules, so that the update below decides which ones are initialised.
  project.work = sandbox.clone(project.remotes["root"], "work", false);
  std::vector<std::string> update = {"submodule", "update", "--quiet", "--init", "--recursive"};
  if (!init_extra) {
    // The paths limit only the top level; --recursive still descends into app and fetches app/lib,
    // while extra stays uninitialised.
    update.insert(update.end(), {"--", "app", "libs/lib"});
  }
  sandbox.git(project.work, update);
  return project;
}

}  // namespace velkran::e2e
