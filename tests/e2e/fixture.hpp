#pragma once
// End-to-end fixture: real repositories in a temporary directory with an
// isolated HOME, and the built velkran binary run against them.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkran::e2e {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Environment changes for one run: a value sets the variable, nullopt unsets it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A temporary directory holding a HOME whose .gitconfig sets the user,
// init.defaultBranch=main and protocol.file.allow=always. Removed at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The temporary directory.
  const fs::path& dir() const { return dir_; }
  // The isolated home directory.
  fs::path home() const { return dir_ / "home"; }

  // Runs any program with the sandbox environment.
  RunResult run(const fs::path& cwd, const std::string& program, const std::vector<std::string>& args,
                const EnvChanges& env = {}) const;
  // Runs git; fails the test when it exits non-zero. Returns trimmed stdout.
  std::string git(const fs::path& cwd, const std::vector<std::string>& args) const;
  // Runs git and returns its result without judging it.
  RunResult git_result(const fs::path& cwd, const std::vector<std::string>& args) const;
  // Runs the built velkran binary.
  RunResult velkran(const fs::path& cwd, const std::vector<std::string>& args,
                    const EnvChanges& env = {}) const;

  // Creates a bare remote `name`.git under remotes/ with one commit holding
  // `files` (path -> content; a README when empty). Returns the bare path.
  fs::path make_remote(const std::string& name, const std::map<std::string, std::string>& files = {});
  // The path of remote `name` (which must exist).
  fs::path remote(const std::string& name) const { return dir_ / "remotes" / (name + ".git"); }
  // Clones `remote` into a scratch working copy under scratch/ (fresh each call).
  fs::path scratch_clone(const fs::path& remote);
  // Clones `remote` into `dest` (relative to the sandbox) and initialises all
  // submodules recursively. Returns the working copy.
  fs::path clone(const fs::path& remote, const std::string& dest, bool recursive = true);

  // Adds `url` as submodule `path` of the repository at `remote` (through a
  // scratch clone) and pushes the new commit to it.
  void add_submodule(const fs::path& remote, const std::string& url, const std::string& path);
  // Commits `files` to `remote`'s branch through a scratch clone; returns the commit.
  std::string commit_to_remote(const fs::path& remote, const std::map<std::string, std::string>& files,
                               const std::string& message = "update", const std::string& branch = "main");

 private:
  fs::path dir_;
  int scratch_count_ = 0;
};

// The velkran program under test: VELKRAN_BINARY from the environment (such
// as tests/wine/run_exe.py, which runs velkran.exe under wine), else this
// build's own binary.
std::string velkran_binary();

// Whether the program under test is velkran.exe run under wine
// (VELKRAN_E2E_WINE set), where POSIX-only behaviour cannot be shown.
bool under_wine();

// Skips the current test when velkran.exe runs under wine, giving `reason`.
#define SKIP_UNDER_WINE(reason) \
  if (::velkran::e2e::under_wine()) GTEST_SKIP() << "not under wine: " << (reason)

// Writes `content` to `path`, creating parent directories.
void write_file(const fs::path& path, const std::string& content);
// Reads a whole file.
std::string read_file(const fs::path& path);
// Number of non-overlapping occurrences of `piece` in `text`.
std::size_t count_of(const std::string& text, const std::string& piece);

// The standard nested project:
//   root
//   ├─ app          (app.git)
//   │  └─ lib       (lib.git, duplicate)
//   ├─ libs/lib     (lib.git, canonical copy)
//   └─ extra        (extra.git, left uninitialised when `init_extra` is false)
struct Project {
  fs::path work;                        // the root working copy
  std::map<std::string, fs::path> remotes;  // "root", "app", "lib", "extra"
};
Project make_project(Sandbox& sandbox, bool init_extra = false);

}  // namespace velkran::e2e
