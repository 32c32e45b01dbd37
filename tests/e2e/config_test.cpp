#include <toml++/toml.h>

#include "fixture.hpp"

namespace velkran::e2e {
namespace {

using Values = std::map<std::string, std::string>;  // "section.field" -> value

fs::path global_file(const fs::path& home) { return home / ".config" / "velkran" / "config.toml"; }

// Reads `path` with toml++ directly; every entry must be a table of strings.
Values read_back(const fs::path& path) {
  Values values;
  toml::table document = toml::parse_file(path.string());
  for (auto&& [section, node] : document) {
    EXPECT_TRUE(node.is_table()) << section;
    if (!node.is_table()) continue;
    for (auto&& [field, value] : *node.as_table()) {
      EXPECT_TRUE(value.is_string()) << section << "." << field;
      if (value.is_string()) {
        values[std::string(section.str()) + "." + std::string(field.str())] = value.as_string()->get();
      }
    }
  }
  return values;
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

std::string error_text(const std::string& message, const std::string& cause) {
  return "Error: " + message + "\n\nCaused by:\n    " + cause + "\n";
}

class ConfigCommand : public ::testing::Test {
 protected:
  ConfigCommand() : root(sandbox.dir() / "project") { fs::create_directories(root); }

  // Runs "velkran config ARGS"; variables mapped to nullopt in `env` are unset.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    std::vector<std::string> full = {"config"};
    full.insert(full.end(), args.begin(), args.end());
    return sandbox.velkran(root, full, env);
  }

  fs::path local() const { return root / ".velkran.toml"; }
  fs::path global() const { return global_file(sandbox.home()); }

  Sandbox sandbox;
  fs::path root;
};

TEST_F(ConfigCommand, SetGetAndListShowValuesWithTokensMasked) {
  struct Case {
    std::string key;
    std::string value;
    std::string shown;
  };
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
  for (const auto& [key, value] : shown) expected += key + " = " + value + "\n";
  RunResult list = run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, expected);

  EXPECT_EQ(read_back(local()), stored);
  EXPECT_FALSE(fs::exists(global()));
}

TEST_F(ConfigCommand, SettingRebuildsTheFileSorted) {
  ASSERT_EQ(run({"set", "gitlab.url", "https://one"}).status, 0);
  EXPECT_EQ(read_file(local()), "[gitlab]\nurl = \"https://one\"\n");

  write_file(local(),
             "# my settings\n[zeta]\nb = 'two'\na = \"one\"\n\n[gitlab]\nurl = \"https://one\"\n[empty]\n");
  ASSERT_EQ(run({"set", "gitlab.url", "https://two"}).status, 0);
  EXPECT_EQ(read_file(local()),
            "[empty]\n\n[gitlab]\nurl = \"https://two\"\n\n[zeta]\na = \"one\"\nb = \"two\"\n");

  ASSERT_EQ(run({"set", "a.b.c", "x"}).status, 0);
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
  EXPECT_EQ(run({"get", "gitlab.url"}).out, "https://global.example.com\n");
  EXPECT_EQ(run({"list"}).out,
            "gitlab.token = ****2222\n"
            "gitlab.url = https://global.example.com\n"
            "only.global = g\n"
            "only.local = l\n");

  EXPECT_EQ(read_back(global()), (Values{{"gitlab.token", "global-token-1111"},
                                         {"gitlab.url", "https://global.example.com"},
                                         {"only.global", "g"}}));
  EXPECT_EQ(read_back(local()), (Values{{"gitlab.token", "local-token-2222"}, {"only.local", "l"}}));
}

TEST_F(ConfigCommand, HomeComesFromHomeThenUserprofile) {
  const fs::path profile = sandbox.dir() / "profile";
  struct Case {
    std::string name;
    EnvChanges env;
    std::string cause;  // empty: the global file goes under `profile`
  };
  const Case cases[] = {
      {"HOME unset", {{"HOME", std::nullopt}, {"USERPROFILE", profile.string()}}, ""},
      {"HOME empty", {{"HOME", ""}, {"USERPROFILE", profile.string()}}, ""},
      {"both unset", {{"HOME", std::nullopt}}, "environment variable USERPROFILE not found"},
      {"both empty", {{"HOME", ""}, {"USERPROFILE", ""}}, "environment variable USERPROFILE is empty"},
  };
  write_file(local(), "[project]\nname = \"demo\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(profile);
    RunResult set = run({"set", "-g", "gitlab.url", "https://profile"}, c.env);
    RunResult list = run({"list"}, c.env);
    if (c.cause.empty()) {
      EXPECT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(set.out, "✔ gitlab.url = https://profile (" + global_file(profile).string() + ")\n");
      EXPECT_EQ(read_back(global_file(profile)), (Values{{"gitlab.url", "https://profile"}}));
      EXPECT_EQ(list.out, "gitlab.url = https://profile\nproject.name = demo\n");
    } else {
      EXPECT_EQ(set.status, 1);
      EXPECT_EQ(set.out, "");
      EXPECT_EQ(set.err, error_text("Cannot determine home directory (HOME / USERPROFILE)", c.cause));
      // Reading skips the global level without a word.
      EXPECT_EQ(list.status, 0);
      EXPECT_EQ(list.out, "project.name = demo\n");
      EXPECT_EQ(list.err, "");
    }
    EXPECT_FALSE(fs::exists(root / ".config"));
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
        bool touches_other_level = args[0] == "set" && (args[1] == "-g") != broken_global;
        RunResult result = run(args);
        if (touches_other_level) {
          EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args) << result.err;
          continue;
        }
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
        if (c.cause.empty()) {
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
  for (const std::string key : {"gitlab", "gitlab.", ".token"}) {
    RunResult set = run({"set", key, "value"});
    EXPECT_EQ(set.status, 1) << key;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "Error: Invalid key '" + key + "'. Use section.field format (e.g. gitlab.token)\n");
    EXPECT_FALSE(fs::exists(local())) << key;
  }
  ASSERT_EQ(run({"set", "gitlab.token", "secret-token-value"}).status, 0);
  for (const std::string key : {"gitlab", "gitlab.", ".token", "gitlab.url"}) {
    RunResult get = run({"get", key});
    EXPECT_EQ(get.status, 1) << key;
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "✘ Key '" + key + "' not set\n");
  }
}

TEST_F(ConfigCommand, ListWithoutValuesPrintsTheHint) {
  const std::string hint = "No configuration set.\n  Use velkran config set <key> <value> to set a value\n";
  RunResult none = run({"list"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, hint);

  write_file(local(), "[empty]\n");
  write_file(global(), "# nothing yet\n[gitlab]\n");
  RunResult empty_tables = run({"list"});
  EXPECT_EQ(empty_tables.status, 0);
  EXPECT_EQ(empty_tables.out, hint);
}

TEST_F(ConfigCommand, WrittenFilesAreOwnerOnlyAndKeepTheirMode) {
  ASSERT_EQ(run({"set", "gitlab.token", "local-secret-1"}).status, 0);
  ASSERT_EQ(run({"set", "-g", "gitlab.token", "global-secret-1"}).status, 0);
  EXPECT_EQ(mode_of(local()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(global()), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(local(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run({"set", "gitlab.url", "https://x"}).status, 0);
  EXPECT_EQ(mode_of(local()), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A global file that links into a dotfiles directory stays a link.
  const fs::path dotfiles = sandbox.home() / "dotfiles" / "velkran.toml";
  write_file(dotfiles, "[gitlab]\ntoken = \"linked-secret\"\n");
  fs::remove(global());
  fs::create_symlink(dotfiles, global());
  ASSERT_EQ(run({"set", "-g", "gitlab.url", "https://linked"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(global()));
  EXPECT_EQ(read_back(dotfiles), (Values{{"gitlab.token", "linked-secret"}, {"gitlab.url", "https://linked"}}));
  // A link whose target is not written yet: the target is created, the link stays.
  fs::remove(dotfiles);
  ASSERT_EQ(run({"set", "-g", "gitlab.url", "https://dangling"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(global()));
  EXPECT_EQ(read_back(dotfiles), (Values{{"gitlab.url", "https://dangling"}}));
  EXPECT_EQ(mode_of(dotfiles), fs::perms::owner_read | fs::perms::owner_write);

  // No temporary files stay behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".velkran.toml"});
}

TEST_F(ConfigCommand, UncreatableDirectoryIsReported) {
  write_file(sandbox.home() / ".config", "a file, not a directory\n");
  RunResult set = run({"set", "-g", "gitlab.url", "u"});
  EXPECT_EQ(set.status, 1);
  EXPECT_TRUE(set.err.starts_with("Error: Failed to create config directory: " +
                                  (sandbox.home() / ".config" / "velkran").string() + "\n\nCaused by:\n    "))
      << set.err;
}

TEST_F(ConfigCommand, LocalFileIsTheOneInTheRootOnly) {
  write_file(local(), "[a]\nb = \"from project\"\n");
  fs::create_directories(root / "sub");

  RunResult below = sandbox.velkran(root / "sub", {"config", "get", "a.b"});
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.err, "✘ Key 'a.b' not set\n");

  RunResult with_path = sandbox.velkran(sandbox.dir(), {"--path", "project", "config", "get", "a.b"});
  EXPECT_EQ(with_path.out, "from project\n");

  RunResult set = sandbox.velkran(root, {"--path", "sub", "config", "set", "a.b", "from sub"});
  EXPECT_EQ(set.out, "✔ a.b = from sub (sub/.velkran.toml)\n");
  EXPECT_EQ(read_back(root / "sub" / ".velkran.toml"), (Values{{"a.b", "from sub"}}));
  EXPECT_EQ(read_back(local()), (Values{{"a.b", "from project"}}));
}

}  // namespace
}  // namespace velkran::e2e
