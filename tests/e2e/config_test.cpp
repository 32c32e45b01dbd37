/*
 * Runs the real binary's config commands in a sandbox and checks the exit status, the printed text
 * and the files left on disk. The ConfigCommand fixture supplies a project directory, the paths of
 * the project and the global file, and a run() that starts the binary in that directory. Tests
 * prepare either file by hand or through "config set", then look at the result through the binary
 * as well as on disk. read_back() parses with toml++ directly, so what a file holds is judged
 * apart from the masked output of the program.
 */
#include <unistd.h>

#include <toml++/toml.h>

#include "fixture.hpp"

namespace velkran::e2e {
namespace {

using Values = std::map<std::string, std::string>;  // "section.field" -> value

// Takes the home directory as a parameter because one test expects the file under a USERPROFILE
// directory instead of the sandbox's home.
fs::path global_file(const fs::path& home) { return home / ".config" / "velkran" / "config.toml"; }

// Reads `path` with toml++ directly; every entry must be a table of strings.
Values read_back(const fs::path& path) {
  Values values;
  toml::table document = toml::parse_file(path.string());
  for (auto&& [section, node] : document) {
    EXPECT_TRUE(node.is_table()) << section;
    // EXPECT_TRUE records the failure but goes on, and as_table() gives null for any other kind of
    // node, so the entry must be skipped here.
    if (!node.is_table()) continue;
    for (auto&& [field, value] : *node.as_table()) {
      EXPECT_TRUE(value.is_string()) << section << "." << field;
      if (value.is_string()) {
        // Section and field are joined with a dot, so the field "b.c" in table [a] comes back as
        // "a.b.c", the same key that was given to "config set".
        values[std::string(section.str()) + "." + std::string(field.str())] = value.as_string()->get();
      }
    }
  }
  return values;
}

// fs::status follows links, so for a symlink this is the mode of its target.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The exact layout of an error with a cause: message, blank line, then the cause indented by four
// spaces.
std::string error_text(const std::string& message, const std::string& cause) {
  return "Error: " + message + "\n\nCaused by:\n    " + cause + "\n";
}

// GoogleTest builds a new fixture for each test, so settings written by one test do not reach the
// next.
class ConfigCommand : public ::testing::Test {
 protected:
  ConfigCommand() : root(sandbox.dir() / "project") { fs::create_directories(root); }

  // Runs "velkran config ARGS"; variables mapped to nullopt in `env` are unset.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    // The binary starts in `root`, which makes root/.velkran.toml the project file unless a --path
    // or -C argument says otherwise.
    std::vector<std::string> full = {"config"};
    full.insert(full.end(), args.begin(), args.end());
    return sandbox.velkran(root, full, env);
  }

  fs::path local() const { return root / ".velkran.toml"; }
  fs::path global() const { return global_file(sandbox.home()); }

  // Must stay declared before `root`: members are initialized in declaration order, and the
  // initializer of `root` calls sandbox.dir().
  Sandbox sandbox;
  fs::path root;
};

TEST_F(ConfigCommand, SetGetAndListShowValuesWithTokensMasked) {
  struct Case {
    std::string key;
    std::string value;
    std::string shown;
  };
  // The masking rule in rows: a token of up to eight characters shows as "****" alone, a longer
  // one adds its last four, so "12345678" gives "****" and "123456789" gives "****6789".
  // Characters are counted, not bytes. The field must be exactly "token": "other.tokens" is shown
  // in full.
  const Case cases[] = {
      {"gitlab.url", "https://gitlab.example.com", "https://gitlab.example.com"},
      {"gitlab.token", "glpat-0123456789abcd", "****abcd"},  // 20 characters
      {"ci.token", "", "****"},
      {"deploy.token", "12345678", "****"},
      {"mirror.token", "123456789", "****6789"},
      {"unicode.token", "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea\u00eb\u00ef", "****\u00e8\u00ea\u00eb\u00ef"},
      {"short.token", "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea\u00eb", "****"},  // 8 characters, 16 bytes
      {"a.b.c", "field with a dot", "field with a dot"},
      {"quoting.value", "say \"hi\" \\ 'there'", "say \"hi\" \\ 'there'"},
      {"other.tokens", "not-a-secret-value", "not-a-secret-value"},
  };
  Values stored;
  for (const auto& c : cases) {
    // All keys are set before the first is read, so each set also has to keep what the earlier
    // ones stored.
    RunResult set = run({"set", c.key, c.value});
    EXPECT_EQ(set.status, 0) << c.key << set.err;
    EXPECT_EQ(set.out, "✔ " + c.key + " = " + c.shown + " (" + local().string() + ")\n");
    stored[c.key] = c.value;
  }
  for (const auto& c : cases) {
    RunResult get = run({"get", c.key});
    EXPECT_EQ(get.status, 0) << c.key << get.err;
    EXPECT_EQ(get.out, c.shown + "\n");
  }

  std::string expected;
  std::map<std::string, std::string> shown;  // map order is the listing order here
  for (const auto& c : cases) shown[c.key] = c.shown;
  for (const auto& [key, value] : shown) expected += key + " = " + value + " (project)\n";
  RunResult list = run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, expected);

  // Masking concerns output alone; the file must hold the full values, with quotes, backslashes
  // and non-ASCII text intact.
  EXPECT_EQ(read_back(local()), stored);
  // Without --global the other level must not even be created.
  EXPECT_FALSE(fs::exists(global()));
}

TEST_F(ConfigCommand, SettingRebuildsTheFileSorted) {
  ASSERT_EQ(run({"set", "gitlab.url", "https://one"}).status, 0);
  EXPECT_EQ(read_file(local()), "[gitlab]\nurl = \"https://one\"\n");

  // A file as a person might write it: a comment, single quotes, fields and tables out of order,
  // and a table with nothing in it.
  write_file(local(),
             "# my settings\n[zeta]\nb = 'two'\na = \"one\"\n\n[gitlab]\nurl = \"https://one\"\n[empty]\n");
  ASSERT_EQ(run({"set", "gitlab.url", "https://two"}).status, 0);
  // The file is written anew from its parsed values: the comment is gone, quotes are double,
  // tables and fields are sorted and separated by one blank line. The empty table survives.
  EXPECT_EQ(read_file(local()),
            "[empty]\n\n[gitlab]\nurl = \"https://two\"\n\n[zeta]\na = \"one\"\nb = \"two\"\n");

  ASSERT_EQ(run({"set", "a.b.c", "x"}).status, 0);
  // A key splits at its first dot, so "a.b.c" is field "b.c" of table [a]. The field needs quotes,
  // since a bare b.c would mean a nested table in TOML.
  EXPECT_NE(read_file(local()).find("[a]\n\"b.c\" = \"x\"\n"), std::string::npos) << read_file(local());
}

TEST_F(ConfigCommand, LocalFileWinsKeyByKeyOverTheGlobalOne) {
  RunResult set_global = run({"set", "--global", "gitlab.token", "global-token-1111"});
  EXPECT_EQ(set_global.out, "✔ gitlab.token = ****1111 (" + global().string() + ")\n");
  ASSERT_EQ(run({"set", "-g", "gitlab.url", "https://global.example.com"}).status, 0);
  ASSERT_EQ(run({"set", "-g", "only.global", "g"}).status, 0);
  ASSERT_EQ(run({"set", "gitlab.token", "local-token-2222"}).status, 0);
  ASSERT_EQ(run({"set", "only.local", "l"}).status, 0);

  EXPECT_EQ(run({"get", "gitlab.token"}).out, "****2222\n");
  // The project file has a [gitlab] table too, but without url. The global value still shows,
  // because the levels merge by key and not by table.
  EXPECT_EQ(run({"get", "gitlab.url"}).out, "https://global.example.com\n");
  // The suffix names the level each value came from, and the overridden global token is not listed
  // a second time.
  EXPECT_EQ(run({"list"}).out,
            "gitlab.token = ****2222 (project)\n"
            "gitlab.url = https://global.example.com (global)\n"
            "only.global = g (global)\n"
            "only.local = l (project)\n");

  // Merging happens on reading only. Neither file takes over values from the other.
  EXPECT_EQ(read_back(global()), (Values{{"gitlab.token", "global-token-1111"},
                                         {"gitlab.url", "https://global.example.com"},
                                         {"only.global", "g"}}));
  EXPECT_EQ(read_back(local()), (Values{{"gitlab.token", "local-token-2222"}, {"only.local", "l"}}));
}

TEST_F(ConfigCommand, UnsetRemovesAKeyFromOneFileOnly) {
  write_file(global(), "[gitlab]\ntoken = \"global-token-1111\"\nurl = \"https://global\"\n");
  write_file(local(), "[gitlab]\ntoken = \"local-token-2222\"\n\n[only]\nlocal = \"l\"\n");

  // The project value goes; the global one shows through again.
  RunResult unset = run({"unset", "gitlab.token"});
  EXPECT_EQ(unset.status, 0) << unset.err;
  EXPECT_EQ(unset.out, "✔ Removed gitlab.token (" + local().string() + ")\n");
  EXPECT_EQ(read_back(local()), (Values{{"only.local", "l"}}));
  EXPECT_EQ(read_file(local()), "[only]\nlocal = \"l\"\n");  // the emptied table goes too
  EXPECT_EQ(run({"get", "gitlab.token"}).out, "****1111\n");

  RunResult global_unset = run({"unset", "--global", "gitlab.url"});
  EXPECT_EQ(global_unset.status, 0) << global_unset.err;
  EXPECT_EQ(read_back(global()), (Values{{"gitlab.token", "global-token-1111"}}));
  // The token left in the global file is now the effective one, so the list gives its origin as
  // global.
  EXPECT_EQ(run({"list"}).out, "gitlab.token = ****1111 (global)\nonly.local = l (project)\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Unset looks at one file and does not fall back: "only.local" exists in the project file, yet
  // with -g it counts as not set. A missing argument is a usage error with status 2, the other
  // failures give 1.
  const Case cases[] = {
      {{"unset", "gitlab.url"}, 1, "✘ Key 'gitlab.url' not set in " + local().string() + "\n"},
      {{"unset", "-g", "only.local"}, 1, "✘ Key 'only.local' not set in " + global().string() + "\n"},
      {{"unset", "gitlab"}, 1, "Error: Invalid key 'gitlab'. Use section.field format (e.g. gitlab.token)\n"},
      {{"unset"}, 2, "key is required"},
  };
  // Whole contents are kept for comparison, so a failed unset that merely reformatted a file would
  // be caught as well.
  const std::string global_before = read_file(global());
  const std::string local_before = read_file(local());
  for (const auto& c : cases) {
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.out, "");
    if (c.status == 1) {
      EXPECT_EQ(result.err, c.err);
    } else {
      // For the usage error just the phrase is looked for, leaving the text around it free.
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
  }
  EXPECT_EQ(read_file(global()), global_before);
  EXPECT_EQ(read_file(local()), local_before);

  // Without a project file there is nothing to remove, and nothing is created.
  fs::remove(local());
  // With the file gone the key is simply not set, and the command must not leave an empty file
  // behind.
  EXPECT_EQ(run({"unset", "only.local"}).status, 1);
  EXPECT_FALSE(fs::exists(local()));
}

TEST_F(ConfigCommand, HomeComesFromHomeThenUserprofile) {
  SKIP_UNDER_WINE("wine sets USERPROFILE itself");
  const fs::path profile = sandbox.dir() / "profile";
  struct Case {
    std::string name;
    EnvChanges env;
    std::string cause;  // empty: the global file goes under `profile`
  };
  // An empty variable counts like a missing one as far as the fallback goes, but the cause tells
  // the two apart. The "both unset" row removes HOME alone and relies on USERPROFILE being absent
  // from the sandbox's environment.
  const Case cases[] = {
      {"HOME unset", {{"HOME", std::nullopt}, {"USERPROFILE", profile.string()}}, ""},
      {"HOME empty", {{"HOME", ""}, {"USERPROFILE", profile.string()}}, ""},
      {"both unset", {{"HOME", std::nullopt}}, "environment variable USERPROFILE not found"},
      {"both empty", {{"HOME", ""}, {"USERPROFILE", ""}}, "environment variable USERPROFILE is empty"},
  };
  // Gives "list" a project value to show in the rows where no global level can be found.
  write_file(local(), "[project]\nname = \"demo\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous row, which would otherwise let a set that wrote nothing
    // pass.
    fs::remove_all(profile);
    RunResult set = run({"set", "-g", "gitlab.url", "https://profile"}, c.env);
    RunResult list = run({"list"}, c.env);
    if (c.cause.empty()) {
      EXPECT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(set.out, "✔ gitlab.url = https://profile (" + global_file(profile).string() + ")\n");
      EXPECT_EQ(read_back(global_file(profile)), (Values{{"gitlab.url", "https://profile"}}));
      EXPECT_EQ(list.out, "gitlab.url = https://profile (global)\nproject.name = demo (project)\n");
    } else {
      EXPECT_EQ(set.status, 1);
      EXPECT_EQ(set.out, "");
      EXPECT_EQ(set.err, error_text("Cannot determine home directory (HOME / USERPROFILE)", c.cause));
      // Reading skips the global level without a word.
      EXPECT_EQ(list.status, 0);
      EXPECT_EQ(list.out, "project.name = demo (project)\n");
      EXPECT_EQ(list.err, "");
    }
    // An empty HOME joined with ".config" would be a relative path and end up in the working
    // directory, which is `root`.
    EXPECT_FALSE(fs::exists(root / ".config"));
    // The sandbox's usual home must stay untouched as well, since HOME no longer points to it.
    EXPECT_FALSE(fs::exists(global()));
  }
}

TEST_F(ConfigCommand, BrokenFileAtEitherLevelStopsReadingAndItsOwnSet) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nullopt: a directory stands at the path
    std::string message;                 // "read" or "parse"
    std::string cause;                   // empty: only checked to name a line
  };
  // The byte e9 opens a multi-byte sequence in UTF-8 and a quote cannot continue it, so that row
  // fails as a read error before any parsing. Line and column count from 1 and point at the value:
  // in "port = 8080" the 8 is at column 8, in token = "abc" the opening quote is at column 9.
  const Case cases[] = {
      {"directory", std::nullopt, "read", "Is a directory"},
      {"not UTF-8", "[gitlab]\nurl = \"caf\xe9\"\n", "read", "the file is not valid UTF-8"},
      {"syntax", "[gitlab\nurl = \"x\"\n", "parse", ""},
      {"integer", "[server]\nport = 8080\n", "parse",
       "expected a string for key 'server.port' at line 2, column 8, found an integer"},
      {"top-level string", "token = \"abc\"\n", "parse",
       "expected a table for section 'token' at line 1, column 9, found a string"},
      {"nested table", "[gitlab.extra]\nk = \"v\"\n", "parse",
       "expected a string for key 'gitlab.extra' at line 1, column 1, found a table"},
  };
  for (bool broken_global : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (broken_global ? " (global)" : " (local)"));
      // Both paths are cleared, for a previous round may have left a directory at one of them and
      // a valid file, written by the succeeding set, at the other.
      fs::remove_all(local());
      fs::remove_all(global());
      const fs::path broken = broken_global ? global() : local();
      if (c.content) {
        write_file(broken, *c.content);
      } else {
        fs::create_directories(broken);
      }
      const std::string message =
          (c.message == "read" ? "Failed to read config: " : "Failed to parse config: ") + broken.string();

      for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
               {"list"}, {"get", "gitlab.url"}, {"set", "gitlab.url", "u"}, {"set", "-g", "gitlab.url", "u"}}) {
        // True for a set that writes the healthy level: with the local file broken, "set -g" gives
        // true != false. Such a set does not need the broken file and must succeed. The test of
        // args[0] comes first because {"list"} has no args[1].
        bool touches_other_level = args[0] == "set" && (args[1] == "-g") != broken_global;
        RunResult result = run(args);
        if (touches_other_level) {
          EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args) << result.err;
          continue;
        }
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
        if (c.cause.empty()) {
          // The wording of a syntax error is not pinned, so just the frame around it and the line
          // number are checked.
          EXPECT_TRUE(result.err.starts_with("Error: " + message + "\n\nCaused by:\n    ")) << result.err;
          EXPECT_NE(result.err.find("line 1"), std::string::npos) << result.err;
        } else {
          EXPECT_EQ(result.err, error_text(message, c.cause));
        }
      }
      if (c.content) EXPECT_EQ(read_file(broken), *c.content);  // the failed set wrote nothing
    }
  }
}

TEST_F(ConfigCommand, KeysWithoutAUsableDotAreRefusedOrNotSet) {
  // A key needs text on both sides of the dot. These lack the dot, the field or the section.
  for (const std::string key : {"gitlab", "gitlab.", ".token"}) {
    RunResult set = run({"set", key, "value"});
    EXPECT_EQ(set.status, 1) << key;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "Error: Invalid key '" + key + "'. Use section.field format (e.g. gitlab.token)\n");
    // The key is refused before anything is written, so no project file appears.
    EXPECT_FALSE(fs::exists(local())) << key;
  }
  // With a token stored, a lookup that ignored the empty half of "gitlab." or ".token" would have
  // something to find by mistake.
  ASSERT_EQ(run({"set", "gitlab.token", "secret-token-value"}).status, 0);
  for (const std::string key : {"gitlab", "gitlab.", ".token", "gitlab.url"}) {
    RunResult get = run({"get", key});
    EXPECT_EQ(get.status, 1) << key;
    EXPECT_EQ(get.out, "");
    // Get treats a malformed key like a missing one and does not print set's format message.
    EXPECT_EQ(get.err, "✘ Key '" + key + "' not set\n");
  }
}

TEST_F(ConfigCommand, ListWithoutValuesPrintsTheHint) {
  const std::string hint = "No configuration set.\n  Use velkran config set <key> <value> to set a value\n";
  RunResult none = run({"list"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, hint);

  // Tables without fields hold no values, so files that exist but carry nothing lead to the same
  // hint as no files.
  write_file(local(), "[empty]\n");
  write_file(global(), "# nothing yet\n[gitlab]\n");
  RunResult empty_tables = run({"list"});
  EXPECT_EQ(empty_tables.status, 0);
  EXPECT_EQ(empty_tables.out, hint);
}

TEST_F(ConfigCommand, WrittenFilesAreOwnerOnlyAndKeepTheirMode) {
  SKIP_UNDER_WINE("file modes are POSIX; Windows files carry access lists");
  ASSERT_EQ(run({"set", "gitlab.url", "https://local"}).status, 0);
  ASSERT_EQ(run({"set", "-g", "gitlab.token", "global-secret-1"}).status, 0);
  // A new file gets mode 0600 even when, as here, its value is no token.
  EXPECT_EQ(mode_of(local()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(global()), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(local(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run({"set", "gitlab.url", "https://x"}).status, 0);
  // Mode 0640 was chosen by hand and the file holds no token, so rewriting it must keep the
  // group's read access.
  EXPECT_EQ(mode_of(local()), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A global file that links into a dotfiles directory stays a link.
  const fs::path dotfiles = sandbox.home() / "dotfiles" / "velkran.toml";
  write_file(dotfiles, "[gitlab]\ntoken = \"linked-secret\"\n");
  fs::remove(global());
  fs::create_symlink(dotfiles, global());
  ASSERT_EQ(run({"set", "-g", "gitlab.url", "https://linked"}).status, 0);
  // The write has to go to the link's target. Renaming a new file over the link's own path would
  // turn it into a plain file and leave the dotfiles copy outdated.
  EXPECT_TRUE(fs::is_symlink(global()));
  EXPECT_EQ(read_back(dotfiles), (Values{{"gitlab.token", "linked-secret"}, {"gitlab.url", "https://linked"}}));
  // A link whose target is not written yet: the target is created, the link stays.
  fs::remove(dotfiles);
  ASSERT_EQ(run({"set", "-g", "gitlab.url", "https://dangling"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(global()));
  EXPECT_EQ(read_back(dotfiles), (Values{{"gitlab.url", "https://dangling"}}));
  // A target created through the link gets the same 0600 as any other new file.
  EXPECT_EQ(mode_of(dotfiles), fs::perms::owner_read | fs::perms::owner_write);

  // No temporary files stay behind.
  std::vector<std::string> names;
  // The listing covers the project directory, where several sets have run by now.
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".velkran.toml"});
}

TEST_F(ConfigCommand, UncreatableDirectoryIsReported) {
  // A plain file where the parent directory should be makes creating .config/velkran fail for any
  // user, root included.
  write_file(sandbox.home() / ".config", "a file, not a directory\n");
  RunResult set = run({"set", "-g", "gitlab.url", "u"});
  EXPECT_EQ(set.status, 1);
  // The system's own words for the failure follow the indent and are left open.
  EXPECT_TRUE(set.err.starts_with("Error: Failed to create config directory: " +
                                  (sandbox.home() / ".config" / "velkran").string() + "\n\nCaused by:\n    "))
      << set.err;
}

TEST_F(ConfigCommand, LocalFileIsTheOneInTheRootOnly) {
  write_file(local(), "[a]\nb = \"from project\"\n");
  fs::create_directories(root / "sub");

  // Parent directories are not searched: from "sub" the project file one level up is not seen.
  RunResult below = sandbox.velkran(root / "sub", {"config", "get", "a.b"});
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.err, "✘ Key 'a.b' not set\n");

  // A relative --path is taken from the working directory, so "project" is found from the sandbox
  // directory.
  RunResult with_path = sandbox.velkran(sandbox.dir(), {"--path", "project", "config", "get", "a.b"});
  EXPECT_EQ(with_path.out, "from project\n");

  RunResult set = sandbox.velkran(root, {"--path", "sub", "config", "set", "a.b", "from sub"});
  // The file is shown as the system writes paths: "sub\.velkran.toml" on Windows.
  EXPECT_EQ(set.out, std::string("✔ a.b = from sub (sub") + (under_wine() ? "\\" : "/") + ".velkran.toml)\n");
  EXPECT_EQ(read_back(root / "sub" / ".velkran.toml"), (Values{{"a.b", "from sub"}}));
  // The set through --path must leave the file in the working directory alone.
  EXPECT_EQ(read_back(local()), (Values{{"a.b", "from project"}}));
}

TEST_F(ConfigCommand, CreatedProjectFileIsExcludedFromGit) {
  // A repository of its own, a submodule (whose .git is a file pointing into
  // the parent's gitdir) and a directory below a repository's top.
  Project project = make_project(sandbox);
  // Makes the fixture's project directory the top of a repository of its own for the first row.
  sandbox.git(root, {"init", "-q"});
  fs::create_directories(project.work / "docs");
  fs::create_directories(project.work / "we*rd [dir]");
  fs::create_directories(project.work / "we[i]rd [dir]");
  struct Case {
    std::string name;
    fs::path dir;
    fs::path exclude;
    std::string line;
    bool posix_only = false;  // a name Windows cannot hold
  };
  // The leading slash ties the pattern to the top of the repository, so files of that name
  // elsewhere are not hidden. "*" and "[" get a backslash, while "]" and the space stay. Without
  // it, "/we[i]rd" would match a directory "weird" and miss the one really named "we[i]rd".
  const Case cases[] = {
      {"repository", root, root / ".git" / "info" / "exclude", "/.velkran.toml"},
      {"submodule", project.work / "app", project.work / ".git" / "modules" / "app" / "info" / "exclude",
       "/.velkran.toml"},
      {"below the top", project.work / "docs", project.work / ".git" / "info" / "exclude", "/docs/.velkran.toml"},
      {"glob characters in the path", project.work / "we*rd [dir]", project.work / ".git" / "info" / "exclude",
       "/we\\*rd \\[dir]/.velkran.toml", true},
      {"brackets in the path", project.work / "we[i]rd [dir]", project.work / ".git" / "info" / "exclude",
       "/we\\[i]rd \\[dir]/.velkran.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows forbids "*" in names (wine shows such a directory under another name).
    if (c.posix_only && under_wine()) continue;
    RunResult set = sandbox.velkran(c.dir, {"config", "set", "gitlab.token", "glpat-secret-0001"});
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_EQ(sandbox.velkran(c.dir, {"config", "set", "gitlab.url", "https://x"}).status, 0);
    // Two sets have run by now, and the pattern must still stand in the exclude file once.
    EXPECT_EQ(count_of(read_file(c.exclude), c.line + "\n"), 1u) << read_file(c.exclude);
    // git add -A leaves it out, and status does not offer it.
    sandbox.git(c.dir, {"add", "-A"});
    // Empty output means the file is neither staged by the add above nor listed as untracked.
    EXPECT_EQ(sandbox.git(c.dir, {"status", "--porcelain", "--", ".velkran.toml"}), "");
    EXPECT_EQ(sandbox.git(c.dir, {"ls-files", "--", ".velkran.toml"}), "");
  }
  // A root that does not exist yet is made, and its file excluded too.
  RunResult fresh = sandbox.velkran(project.work, {"-C", "new/dir", "config", "set", "gitlab.token", "glpat-x-0009"});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  // The directory was given relative to the working copy's top, and the pattern is written from
  // that top.
  EXPECT_EQ(count_of(read_file(project.work / ".git" / "info" / "exclude"), "/new/dir/.velkran.toml\n"), 1u);
  // By default git shows an untracked directory as one entry, "new/". This option lists the files
  // inside, so the token file would be named if it were not excluded.
  EXPECT_EQ(sandbox.git(project.work, {"status", "--porcelain", "--untracked-files=all", "--", "new"}), "");

  // Outside any working copy nothing but the file is written.
  fs::path plain = sandbox.dir() / "plain";
  fs::create_directories(plain);
  ASSERT_EQ(sandbox.velkran(plain, {"config", "set", "gitlab.url", "https://x"}).status, 0);
  EXPECT_TRUE(fs::exists(plain / ".velkran.toml"));
  // Writing the setting must not create a repository or an exclude file of its own.
  EXPECT_FALSE(fs::exists(plain / ".git"));
}

TEST_F(ConfigCommand, TokenIsNotWrittenIntoATrackedProjectFile) {
  sandbox.git(root, {"init", "-q"});
  write_file(local(), "[gitlab]\nurl = \"https://gitlab.example.com\"\n");
  // "-f" adds the file whatever ignore rules apply, which gives the tracked state this test needs.
  sandbox.git(root, {"add", "-f", ".velkran.toml"});
  sandbox.git(root, {"commit", "-q", "-m", "project settings"});

  RunResult refused = run({"set", "gitlab.token", "glpat-secret-0002"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: Refusing to write gitlab.token into " + local().string() +
                             ": git tracks that file, so the secret would be committed\n"
                             "Keep it in your own configuration instead: velkran config set --global "
                             "gitlab.token <value>\n");
  // The refusal comes before the write, so the tracked file keeps its exact text.
  EXPECT_EQ(read_file(local()), "[gitlab]\nurl = \"https://gitlab.example.com\"\n");
  // The error must not repeat the token, as terminal output often ends up in logs.
  EXPECT_EQ(refused.err.find("glpat-secret"), std::string::npos);

  // Settings that are no secret still go there; the token goes to the global file.
  EXPECT_EQ(run({"set", "gitlab.url", "https://other.example.com"}).status, 0);
  EXPECT_EQ(run({"set", "--global", "gitlab.token", "glpat-secret-0002"}).status, 0);
  EXPECT_EQ(read_back(global()), (Values{{"gitlab.token", "glpat-secret-0002"}}));
  // A tracked file deleted from the working tree is still tracked.
  fs::remove(local());
  // What counts is git's index and not the file on disk: writing the token would bring back a file
  // whose next commit carries it.
  EXPECT_EQ(run({"set", "gitlab.token", "glpat-secret-0003"}).status, 1);
  EXPECT_FALSE(fs::exists(local()));
}

TEST_F(ConfigCommand, FileHoldingATokenBecomesOwnerOnly) {
  SKIP_UNDER_WINE("file modes are POSIX; Windows files carry access lists");
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  const auto shared = owner_only | fs::perms::group_read | fs::perms::others_read;
  for (bool global_level : {false, true}) {
    SCOPED_TRACE(global_level ? "global" : "local");
    const fs::path file = global_level ? global() : local();
    write_file(file, "[gitlab]\nurl = \"https://x\"\n");
    // Mode 0644, which lets other users read the file.
    fs::permissions(file, shared);
    std::vector<std::string> set = {"set", "gitlab.url", "https://y"};
    // Inserted right after "set", so the arguments grow from three to four. The key and the value
    // are therefore replaced by their position from the end.
    if (global_level) set.insert(set.begin() + 1, "--global");
    ASSERT_EQ(run(set).status, 0);
    EXPECT_EQ(mode_of(file), shared);  // no secret in it: its mode stays

    set[set.size() - 2] = "ci.token";
    set.back() = "secret-value-0004";
    ASSERT_EQ(run(set).status, 0);
    // Storing a token takes away the access of group and others, overriding the rule that an
    // existing mode is kept.
    EXPECT_EQ(mode_of(file), owner_only);
    fs::permissions(file, shared);
    set[set.size() - 2] = "other.key";
    ASSERT_EQ(run(set).status, 0);
    // The key set last is harmless, so the decision rests on everything the file holds and not on
    // the key being written.
    EXPECT_EQ(mode_of(file), owner_only);  // it still holds the token
  }
}

TEST_F(ConfigCommand, FileThatCannotBeReadIsAnErrorNamingIt) {
  SKIP_UNDER_WINE("file modes are POSIX; Windows files carry access lists");
  // Root reads any file whatever its mode, so under root the binary runs as
  // an unprivileged user for this test.
  const bool as_root = ::geteuid() == 0;
  auto run_as_user = [&](const std::vector<std::string>& args) {
    std::vector<std::string> line = {"config"};
    line.insert(line.end(), args.begin(), args.end());
    if (!as_root) return sandbox.velkran(root, line);
    // setpriv switches the ids and then starts what follows "--". Clearing the supplementary
    // groups keeps root's group rights from opening the files after all.
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", velkran_binary()};
    full.insert(full.end(), line.begin(), line.end());
    return sandbox.run(root, "setpriv", full);
  };
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  // The other user has to pass through the sandbox directory to reach anything below it.
  fs::permissions(sandbox.dir(), open);
  write_file(global(), "[gitlab]\ntoken = \"glpat-secret-0005\"\n");
  fs::permissions(global(), readable);
  fs::create_directories(root / "sub");
  write_file(root / "sub" / ".velkran.toml", "[gitlab]\nurl = \"https://sub\"\n");
  fs::permissions(root / "sub" / ".velkran.toml", readable);
  // Shows that the binary runs and can read the global file before anything is locked, so the
  // later failures come from the locks. Under root a failing probe skips the test; for an ordinary
  // user it falls through to the assertion.
  RunResult probe = run_as_user({"get", "gitlab.token"});
  if (probe.status != 0 && as_root) GTEST_SKIP() << "cannot run the binary as another user: " << probe.err;
  ASSERT_EQ(probe.out, "****0005\n") << probe.err;

  struct Case {
    std::string name;
    fs::path locked;    // gets mode 000 for the case
    fs::path file;      // the file the error names
    std::vector<std::vector<std::string>> commands;
  };
  // In the first row the file itself is readable but its directory is closed. This must not pass
  // for a missing global file, which reading would skip silently. The last row expects a relative
  // path because "--path sub" was given as one.
  const Case cases[] = {
      {"home not searchable", sandbox.home(), global(),
       {{"list"}, {"get", "gitlab.token"}, {"set", "-g", "gitlab.url", "u"}}},
      {"global file mode 000", global(), global(), {{"list"}, {"get", "gitlab.url"}, {"set", "-g", "a.b", "u"}}},
      {"project directory not searchable", root / "sub", fs::path("sub") / ".velkran.toml",
       {{"--path", "sub", "list"}, {"--path", "sub", "get", "gitlab.token"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is restored after each row, as the next one needs access again: the second row
    // locks a file inside the home that the first one closed.
    const fs::perms before = fs::status(c.locked).permissions();
    fs::permissions(c.locked, fs::perms::none);
    for (const auto& command : c.commands) {
      RunResult result = run_as_user(command);
      // These checks do not stop the test on failure, so the line that restores the mode is still
      // reached.
      EXPECT_EQ(result.status, 1) << ::testing::PrintToString(command);
      EXPECT_EQ(result.out, "") << ::testing::PrintToString(command);
      EXPECT_EQ(result.err, error_text("Failed to read config: " + c.file.string(), "Permission denied"));
    }
    fs::permissions(c.locked, before);
  }
  // The sets that failed on the locked file must have left its content as it was.
  EXPECT_EQ(read_back(global()), (Values{{"gitlab.token", "glpat-secret-0005"}}));
}

}  // namespace
}  // namespace velkran::e2e
