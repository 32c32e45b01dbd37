#include "fixture.hpp"

namespace velkran::e2e {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

bool initialised(const fs::path& dir) { return fs::exists(dir / ".git"); }

// The commit `repo` records for its submodule `path` in its index.
std::string recorded(const Sandbox& sandbox, const fs::path& repo, const std::string& path) {
  std::string line = sandbox.git(repo, {"ls-files", "--stage", "--", path});
  return line.size() > 47 ? line.substr(7, 40) : line;
}

// The standard project plus a third copy of lib below extra:
//   root ─ app ─ lib, libs/lib (canonical), extra ─ lib
fs::path make_triple_remote(Sandbox& sandbox) {
  fs::path lib = sandbox.make_remote("lib", {{"lib.txt", "lib\n"}});
  fs::path app = sandbox.make_remote("app", {{"app.txt", "app\n"}});
  fs::path extra = sandbox.make_remote("extra", {{"extra.txt", "extra\n"}});
  fs::path root = sandbox.make_remote("root", {{"root.txt", "root\n"}});
  sandbox.add_submodule(app, lib.string(), "lib");
  sandbox.add_submodule(extra, lib.string(), "lib");
  fs::path work = sandbox.scratch_clone(root);
  sandbox.git(work, {"submodule", "add", "--quiet", app.string(), "app"});
  sandbox.git(work, {"submodule", "add", "--quiet", lib.string(), "libs/lib"});
  sandbox.git(work, {"submodule", "add", "--quiet", extra.string(), "extra"});
  sandbox.git(work, {"commit", "--quiet", "-m", "add submodules"});
  sandbox.git(work, {"push", "--quiet", "origin", "HEAD"});
  return root;
}

TEST(Init, ClonesAndInitialisesFirstLevelOnly) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::path into = sandbox.dir() / "fresh";
  fs::create_directories(into);

  // The trailing "/" of the URL does not end up in the directory name.
  RunResult result = sandbox.velkran(into, {"init", project.remotes["root"].string() + "/"});
  ASSERT_EQ(result.status, 0) << result.err;
  fs::path target = into / "root";
  EXPECT_EQ(result.out, "⚙ Cloning " + project.remotes["root"].string() + "/ into root...\n"
                        "Initializing submodules (flat)...\n"
                        "✔ Submodules initialized\n"
                        "  ℹ 1 nested submodule(s) left uninitialized: run velkran init -r to clone them\n"
                        "\n  cd " + target.string() + "\n");
  EXPECT_EQ(sandbox.git(target, {"remote", "get-url", "origin"}), project.remotes["root"].string() + "/");
  EXPECT_TRUE(initialised(target / "app"));
  EXPECT_TRUE(initialised(target / "libs/lib"));
  EXPECT_TRUE(initialised(target / "extra"));
  EXPECT_FALSE(initialised(target / "app/lib"));
}

TEST(Init, RecursiveIntoANamedDirectoryEvenOneThatLooksLikeAnOption) {
  Sandbox sandbox;
  Project project = make_project(sandbox);

  RunResult result = sandbox.velkran(sandbox.dir(), {"init", "-r", "--", project.remotes["root"].string(), "-work"});
  ASSERT_EQ(result.status, 0) << result.err;
  fs::path target = sandbox.dir() / "-work";
  EXPECT_TRUE(has(result.out, " into -work...\nInitializing submodules (recursive)...\n✔ Submodules initialized\n"))
      << result.out;
  for (const char* sub : {"app", "app/lib", "libs/lib", "extra"}) EXPECT_TRUE(initialised(target / sub)) << sub;
  EXPECT_EQ(sandbox.git(target / "app/lib", {"rev-parse", "HEAD"}), recorded(sandbox, target / "app", "lib"));
}

TEST(Init, WithoutUrlOnlyUpdatesTheWorkingCopy) {
  Sandbox sandbox;
  Project project = make_project(sandbox);  // extra is not initialised
  ASSERT_FALSE(initialised(project.work / "extra"));

  RunResult result = sandbox.velkran(project.work, {"init"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Initializing submodules (flat)...\n✔ Submodules initialized\n");
  EXPECT_TRUE(initialised(project.work / "extra"));
}

TEST(Init, RecursiveDedupeKeepsOnlyTheShallowestOfThreeCopies) {
  Sandbox sandbox;
  fs::path root = make_triple_remote(sandbox);

  RunResult result = sandbox.velkran(sandbox.dir(), {"init", "--recursive", "--dedupe", root.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  fs::path target = sandbox.dir() / "root";
  EXPECT_TRUE(has(result.out,
                  "✔ Submodules initialized\n"
                  "  ↻ deinit duplicate: app/lib (canonical: libs/lib)\n"
                  "  ↻ deinit duplicate: extra/lib (canonical: libs/lib)\n"
                  "  ✔ Deinit'd 2 duplicate submodule(s) to save space\n"
                  "\n  cd " + target.string() + "\n"))
      << result.out;

  EXPECT_TRUE(initialised(target / "libs/lib"));
  for (const char* parent : {"app", "extra"}) {
    fs::path copy = target / parent / "lib";
    EXPECT_FALSE(initialised(copy)) << parent;
    EXPECT_TRUE(fs::is_directory(copy) && fs::is_empty(copy)) << parent;
    // The parent still records the pointer, and nothing is staged.
    EXPECT_EQ(recorded(sandbox, target / parent, "lib"), sandbox.git(target / "libs/lib", {"rev-parse", "HEAD"}));
    EXPECT_EQ(sandbox.git(target / parent, {"status", "--porcelain"}), "") << parent;
  }
}

TEST(Init, DedupeSkipsCopiesInsideADeinitialisedCopy) {
  //   root ─ app ─ lib          (canonical copies)
  //        └ deep ─ app ─ lib   (deinitialising deep/app removes deep/app/lib)
  Sandbox sandbox;
  fs::path lib = sandbox.make_remote("lib");
  fs::path app = sandbox.make_remote("app");
  fs::path deep = sandbox.make_remote("deep");
  fs::path root = sandbox.make_remote("root");
  sandbox.add_submodule(app, lib.string(), "lib");
  sandbox.add_submodule(deep, app.string(), "app");
  sandbox.add_submodule(root, app.string(), "app");
  sandbox.add_submodule(root, deep.string(), "deep");

  RunResult result = sandbox.velkran(sandbox.dir(), {"init", "-r", "-d", root.string()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "✔ Submodules initialized\n"
                                    "  ↻ deinit duplicate: deep/app (canonical: app)\n"
                                    "  ✔ Deinit'd 1 duplicate submodule(s) to save space\n"))
      << result.out;
  fs::path target = sandbox.dir() / "root";
  for (const char* kept : {"app", "app/lib", "deep"}) EXPECT_TRUE(initialised(target / kept)) << kept;
  EXPECT_FALSE(initialised(target / "deep/app"));
  EXPECT_FALSE(initialised(target / "deep/app/lib"));
  EXPECT_EQ(sandbox.git(target / "deep", {"status", "--porcelain"}), "");
}

TEST(Init, DedupeKeepsACopyWithLocalChanges) {
  // app/lib duplicates libs/lib but holds an edit or a new file: an edit
  // keeps it (said so), a new file makes git refuse to deinitialise it and
  // the command ends; nothing of either is lost.
  for (const std::string change : {"tracked", "untracked"}) {
    SCOPED_TRACE(change);
    Sandbox sandbox;
    Project project = make_project(sandbox);
    fs::path copy = project.work / "app" / "lib";
    if (change == "tracked") {
      write_file(copy / "lib.txt", "edited\n");
    } else {
      write_file(copy / "notes.txt", "mine\n");
    }

    RunResult result = sandbox.velkran(project.work, {"init", "-r", "-d"});
    if (change == "tracked") {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(has(result.out, "  ⚠ app/lib — holds commits or edits no other copy or remote has, kept\n"))
          << result.out;
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(has(result.out, "  ↻ deinit duplicate: app/lib (canonical: libs/lib)\n")) << result.out;
      EXPECT_TRUE(result.err.ends_with("Error: git submodule deinit -- lib failed in " +
                                       (project.work / "app").string() + " (exit code: 128)\n"))
          << result.err;
    }
    EXPECT_TRUE(initialised(copy));
    if (change == "tracked") {
      EXPECT_EQ(read_file(copy / "lib.txt"), "edited\n");
    } else {
      EXPECT_EQ(read_file(copy / "notes.txt"), "mine\n");
    }
  }
}

TEST(Init, DedupeWithNothingToDeinit) {
  // Flat: app/lib is not initialised, so the only initialised copy of lib is
  // the canonical one. Without URL there is no "cd" hint.
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::path work = sandbox.clone(project.remotes["root"], "plain", false);

  RunResult result = sandbox.velkran(work, {"init", "-d"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.ends_with("✔ Submodules initialized\n"
                                   "  ℹ 1 nested submodule(s) left uninitialized: run velkran init -r to clone them\n"
                                   "  · No duplicate submodules to deinit\n"))
      << result.out;
  EXPECT_TRUE(initialised(work / "libs/lib"));
}

TEST(Init, DedupeFindsTheCopiesOfARepositoryUnderAnAddressGitRewrites) {
  // The user's git fetches https://git.example.com/ from the sandbox's
  // remotes (url.<base>.insteadOf); one copy is declared under that address:
  //   app ─ libs/net ─ deps/shared   https://git.example.com/shared.git
  //       └ libs/shared               the remote's own path (canonical)
  Sandbox sandbox;
  const std::string alias = "https://git.example.com/";
  sandbox.git(sandbox.dir(),
              {"config", "--global", "url." + (sandbox.dir() / "remotes").string() + "/.insteadOf", alias});
  fs::path shared = sandbox.make_remote("shared", {{"shared.txt", "shared\n"}});
  fs::path net = sandbox.make_remote("net");
  fs::path app = sandbox.make_remote("app");
  sandbox.add_submodule(net, alias + "shared.git", "deps/shared");
  sandbox.add_submodule(app, alias + "net.git", "libs/net");
  sandbox.add_submodule(app, shared.string(), "libs/shared");

  RunResult result = sandbox.velkran(sandbox.dir(), {"init", "-r", "-d", alias + "app.git", "work"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "  ↻ deinit duplicate: libs/net/deps/shared (canonical: libs/shared)\n")) << result.out;
  const fs::path work = sandbox.dir() / "work";
  EXPECT_TRUE(initialised(work / "libs/shared"));
  EXPECT_FALSE(initialised(work / "libs/net/deps/shared"));

  // Deinitialised, it is still a copy of that repository: sync moves its
  // pointer with the canonical copy.
  write_file(work / "libs/shared/shared.txt", "moved\n");
  sandbox.git(work / "libs/shared", {"commit", "--quiet", "-am", "moved"});
  RunResult synced = sandbox.velkran(work, {"sync"});
  ASSERT_EQ(synced.status, 0) << synced.out << synced.err;
  EXPECT_EQ(recorded(sandbox, work / "libs/net", "deps/shared"), sandbox.git(work / "libs/shared", {"rev-parse", "HEAD"}))
      << synced.out;
}

TEST(Init, VerboseClonesWithProgressAndEchoesEveryGitCommand) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  std::string url = project.remotes["root"].string();

  // -j reaches git's own parallel clones.
  RunResult result = sandbox.velkran(sandbox.dir(), {"-v", "-j", "3", "init", "-r", "-d", url, "copy"});
  ASSERT_EQ(result.status, 0) << result.err;
  fs::path target = sandbox.dir() / "copy";
  std::string label = sandbox.dir().filename().string();
  EXPECT_TRUE(has(result.out, "  ▸ [" + label + "] git clone -- " + url + " copy\n")) << result.out;
  EXPECT_TRUE(has(result.out, "  ▸ [copy] git submodule update --init --jobs 3 -- app libs/lib extra\n")) << result.out;
  EXPECT_TRUE(has(result.out, "  ↻ deinit duplicate: app/lib (canonical: libs/lib)\n"
                              "  ▸ [app] git submodule deinit -- lib\n"))
      << result.out;
  EXPECT_FALSE(initialised(target / "app/lib"));
}

TEST(Init, Failures) {
  Sandbox sandbox;
  Project project = make_project(sandbox);
  fs::create_directories(sandbox.dir() / "taken");
  write_file(sandbox.dir() / "taken/file", "x");
  std::string url = project.remotes["root"].string();

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"init", "git@host:"}, "Error: Cannot derive directory name from URL 'git@host:'. Specify it explicitly.\n"},
      {{"init", "https://user:s3cret@host/.git"},
       "Error: Cannot derive directory name from URL 'https://host/.git'. Specify it explicitly.\n"},
      {{"init", url, "taken"},
       "Error: git clone --quiet -- " + url + " taken failed in " + sandbox.dir().string() + " (exit code: 128)\n"},
      {{"init", "https://user:s3cret@127.0.0.1:1/x.git"},
       "Error: git clone --quiet -- https://127.0.0.1:1/x.git x failed in " + sandbox.dir().string() +
           " (exit code: 128)\n"},
  };
  for (const auto& c : cases) {
    RunResult result = sandbox.velkran(sandbox.dir(), c.args);
    EXPECT_EQ(result.status, 1) << c.args[1];
    EXPECT_TRUE(result.err.ends_with(c.error)) << result.err;
    EXPECT_FALSE(has(result.out + result.err, "s3cret")) << result.out << result.err;
    EXPECT_FALSE(has(result.out, "Submodules initialized")) << result.out;
  }
  EXPECT_EQ(read_file(sandbox.dir() / "taken/file"), "x");
}

TEST(Init, SubmoduleUpdateFailureEndsTheCommand) {
  // A recorded submodule whose remote does not exist cannot be cloned.
  Sandbox sandbox;
  fs::path work = sandbox.dir() / "work";
  sandbox.git(sandbox.dir(), {"init", "-q", work.string()});
  write_file(work / ".gitmodules", "[submodule \"gone\"]\n\tpath = gone\n\turl = " +
                                       (sandbox.dir() / "no-such-remote").string() + "\n");
  sandbox.git(work, {"update-index", "--add", "--cacheinfo",
                     "160000,0123456789abcdef0123456789abcdef01234567,gone"});
  // With one job git's call is the plain sequential one.
  RunResult result = sandbox.velkran(work, {"-j", "1", "init"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(result.err, "Error: git submodule update --init -- gone failed in " + work.string())) << result.err;
  EXPECT_FALSE(has(result.out, "Submodules initialized")) << result.out;
}

}  // namespace
}  // namespace velkran::e2e
