#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "config/config.hpp"
#include "config/home.hpp"
#include "config/secret.hpp"
#include "config/toml_codec.hpp"

namespace velkran::config {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

TEST(ConfigKey, SplitsAtTheFirstDot) {
  struct Case {
    std::string key;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  const Case cases[] = {
      {"gitlab.token", std::pair{"gitlab", "token"}},
      {"a.b.c", std::pair{"a", "b.c"}},
      {"a..b", std::pair{"a", ".b"}},
      {"gitlab", std::nullopt},
      {"gitlab.", std::nullopt},
      {".token", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_config_key(c.key), c.parts) << c.key;
}

TEST(ConfigKey, GetLooksUpSectionThenField) {
  Config config{Sections{{"a", {{"b.c", "deep"}}}, {"gitlab", {{"url", "u"}}}, {"empty", {}}}};
  EXPECT_EQ(config_get(config, "a.b.c"), "deep");
  EXPECT_EQ(config_get(config, "gitlab.url"), "u");
  for (const char* absent : {"gitlab.token", "other.url", "empty.x", "gitlab", "gitlab.", ".url"}) {
    EXPECT_EQ(config_get(config, absent), std::nullopt) << absent;
  }
}

TEST(ConfigMerge, LayerWinsKeyByKeyAndTargetOnlyKeysStay) {
  Config global{Sections{{"gitlab", {{"token", "global-token"}, {"url", "https://global"}}}, {"g", {}}}};
  Config local{Sections{{"gitlab", {{"token", "local-token"}}}, {"l", {{"x", "1"}}}, {"e", {}}}};
  merge_config(global, local);
  EXPECT_EQ(global, (Config{Sections{{"e", {}},
                                     {"g", {}},
                                     {"gitlab", {{"token", "local-token"}, {"url", "https://global"}}},
                                     {"l", {{"x", "1"}}}}}));
  EXPECT_FALSE(has_no_values(global));
  EXPECT_TRUE(has_no_values(Config{Sections{{"e", {}}}}));
  EXPECT_TRUE(has_no_values(Config{}));
}

TEST(Secret, MasksTokenFieldsByCharacterCount) {
  struct Case {
    std::string value;
    std::string masked;
  };
  const Case cases[] = {
      {"", "****"},
      {"12345678", "****"},
      {"123456789", "****6789"},
      {"glpat-abcdefghijklmn", "****klmn"},            // 20 characters
      {"\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea\u00eb", "****"},  // 8 characters, 16 bytes
      {"abcde\u00e9\u00e8\u00ea\u00eb", "****\u00e9\u00e8\u00ea\u00eb"},
      {"tokens-\U0001F511\U0001F512", "****s-\U0001F511\U0001F512"},  // 9 characters, 4-byte ones last
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.value), c.masked) << c.value;
}

TEST(Secret, OnlyTheTokenFieldIsSecret) {
  EXPECT_EQ(displayed_value("gitlab.token", "abcdefghijkl"), "****ijkl");
  EXPECT_EQ(displayed_value("other.token", "abcdefghijkl"), "****ijkl");
  for (const char* key : {"gitlab.url", "gitlab.tokens", "a.b.token", "token", ".token"}) {
    EXPECT_EQ(displayed_value(key, "abcdefghijkl"), "abcdefghijkl") << key;
  }
}

TEST(TomlCodec, WritesSortedTablesWithQuotedNamesWhereNeeded) {
  Config config{Sections{{"gitlab", {{"url", "https://gitlab.example.com"}, {"token", "t"}}},
                         {"a", {{"b.c", "v"}, {"plain_key-1", "w"}}},
                         {"my section", {}}}};
  auto text = serialize_config(config);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "[a]\n\"b.c\" = \"v\"\nplain_key-1 = \"w\"\n\n"
            "[gitlab]\ntoken = \"t\"\nurl = \"https://gitlab.example.com\"\n\n"
            "[\"my section\"]\n");
}

TEST(TomlCodec, WrittenTextReadsBackAsTheStoredStrings) {
  Config config{Sections{
      {"s", {{"quote", "say \"hi\""},
             {"backslash", "C:\\path\\"},
             {"newlines", "one\ntwo\r\n"},
             {"controls", std::string("tab\t nul\0 bell\x07 esc\x1b del\x7f", 25)},
             {"unicode", "\u00e4\u20ac\U0001F511"},
             {"empty", ""},
             {"", "empty name"},
             {"x.y", "dotted name"},
             {"with space", "'single'"}}},
      {"", {{"k", "empty section"}}},
      {"\u00e4", {{"\u00f6", "non-ascii names"}}}}};
  auto text = serialize_config(config);
  ASSERT_TRUE(text) << text.error().message;

  toml::table document = toml::parse(*text);
  Config read;
  for (auto&& [section, node] : document) {
    ASSERT_TRUE(node.is_table()) << section;
    for (auto&& [field, value] : *node.as_table()) {
      ASSERT_TRUE(value.is_string()) << section << "." << field;
      read.sections[std::string(section.str())][std::string(field.str())] = value.as_string()->get();
    }
  }
  EXPECT_EQ(read, config);

  auto parsed = parse_config_text(*text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, config);
}

TEST(TomlCodec, RefusesToWriteInvalidUtf8) {
  const Config cases[] = {
      Config{Sections{{"s", {{"k", "bad \xff value"}}}}},
      Config{Sections{{"s", {{"bad\xc3", "v"}}}}},
      Config{Sections{{"bad\xe2\x82", {{"k", "v"}}}}},
  };
  for (const auto& config : cases) EXPECT_FALSE(serialize_config(config));
}

TEST(TomlCodec, ReadsOnlyTablesOfStrings) {
  auto ok = parse_config_text("# comment\n[gitlab]\ntoken = 'literal'\n[empty]\n[b]\n\"x.y\" = \"\"\n");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, (Config{Sections{{"b", {{"x.y", ""}}}, {"empty", {}}, {"gitlab", {{"token", "literal"}}}}}));

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"[s]\nport = 8080\n", "expected a string for key 's.port' at line 2, column 8, found an integer"},
      {"[s]\nf = 1.5\n", "expected a string for key 's.f' at line 2, column 5, found a float"},
      {"[s]\nb = true\n", "expected a string for key 's.b' at line 2, column 5, found a boolean"},
      {"[s]\nlist = [\"a\"]\n", "expected a string for key 's.list' at line 2, column 8, found an array"},
      {"[a.b]\nc = \"1\"\n", "expected a string for key 'a.b' at line 1, column 1, found a table"},
      {"name = \"top\"\n", "expected a table for section 'name' at line 1, column 8, found a string"},
      {"[[arr]]\nk = \"v\"\n", "expected a table for section 'arr' at line 1, column 1, found an array"},
  };
  for (const auto& c : cases) {
    auto result = parse_config_text(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }

  auto syntax = parse_config_text("[s]\nk = \"unterminated\n");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().message.find("at line 2, column"), std::string::npos) << syntax.error().message;
}

TEST(HomeDirectory, FirstNonEmptyUnicodeValueWins) {
  using Env = std::optional<std::string_view>;
  struct Case {
    Env home;
    Env userprofile;
    std::optional<std::string> dir;
    std::string cause;
  };
  const Case cases[] = {
      {"/home/me", "/users/me", "/home/me", ""},
      {std::nullopt, "/users/me", "/users/me", ""},
      {"", "/users/me", "/users/me", ""},  // an empty HOME counts as unset
      {"/bad\xff", "/users/me", "/users/me", ""},
      {std::nullopt, std::nullopt, std::nullopt, "environment variable USERPROFILE not found"},
      {"", "", std::nullopt, "environment variable USERPROFILE is empty"},
      {std::nullopt, "\xff", std::nullopt, "environment variable USERPROFILE is not valid Unicode"},
  };
  for (const auto& c : cases) {
    auto dir = choose_home_directory(c.home, c.userprofile);
    if (c.dir) {
      ASSERT_TRUE(dir) << *c.dir;
      EXPECT_EQ(*dir, std::filesystem::path(*c.dir));
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error().message, "Cannot determine home directory (HOME / USERPROFILE)");
      EXPECT_EQ(dir.error().causes, std::vector<std::string>{c.cause});
    }
  }
}

}  // namespace
}  // namespace velkran::config
