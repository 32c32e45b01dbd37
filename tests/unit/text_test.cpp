#include <gtest/gtest.h>

#include "console.hpp"
#include "text.hpp"

using namespace velkran;

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                         // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::from_utf8_lossy(c.in), c.out);
}

TEST(ToLower, UnicodeLettersWithoutLocales) {
  const std::pair<const char*, const char*> cases[] = {
      {"GitLab.Example.COM", "gitlab.example.com"},
      {"STRAẞE Ärger ÉCOLE", "straße ärger école"},
      {"ΣΟΦΊΑ ДОМ ԱՐՄ", "σοφία дом արմ"},
      {"ĀĂĄ ǅ Ｆｕｌｌ 𐐀", "āăą ǆ ｆｕｌｌ 𐐨"},
      {"ß ✔ 1-2_3", "ß ✔ 1-2_3"},
      {"BAD\xff" "BYTE", "bad\xff" "byte"},
  };
  for (const auto& [upper, lower] : cases) EXPECT_EQ(text::to_lower(upper), lower) << upper;
  EXPECT_EQ(text::to_lower("A\xC3"), "a\xC3");  // a cut sequence stays as it is
}

TEST(Trim, RemovesUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim("  a b \n"), "a b");
  EXPECT_EQ(text::trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(text::trim("\t\r\n"), "");
  EXPECT_EQ(text::trim_start(" M file\n"), "M file\n");
  EXPECT_EQ(text::trim("é"), "é");
}

TEST(Lines, DropCarriageReturnsAndFinalBreak) {
  auto lines = text::lines("a\r\nb\n\nc\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "c");
  EXPECT_TRUE(text::lines("").empty());
}

TEST(Fields, SplitAtWhiteSpaceRuns) {
  auto f = text::fields("160000 commit abc123\tlibs/lib\n");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2], "abc123");
  EXPECT_EQ(f[3], "libs/lib");
}

TEST(CutAtCharBoundary, NeverSplitsACharacter) {
  EXPECT_EQ(text::cut_at_char_boundary("abcdef", 3), "abc");
  EXPECT_EQ(text::cut_at_char_boundary("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(text::cut_at_char_boundary("ab", 3), "ab");
  EXPECT_EQ(text::char_count("aé€😀"), 4u);
}

TEST(ControlChars, C0DelAndC1ButNotOtherText) {
  const std::pair<std::string, bool> cases[] = {
      {"libs/café ☃ 😀", false},
      {"vendor/$(touch x)", false},
      {"a\tb", true},
      {"a\nb", true},
      {"\x1b]0;title\x07", true},
      {"del\x7f", true},
      {"csi\xC2\x9B" "2J", true},   // U+009B
      {"nbsp\xC2\xA0", false},      // U+00A0 is not a control
      {std::string("nul\0x", 5), true},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(text::has_control_char(in), expected) << in;
}

TEST(ColourDecision, ChoiceThenEnvironmentThenTerminal) {
  using std::nullopt;
  using console::ColorChoice;
  struct Case {
    ColorChoice choice;
    std::optional<std::string_view> force, no_color, clicolor, term;
    bool tty;
    bool expected;
  };
  const auto Auto = ColorChoice::Auto;
  const Case cases[] = {
      {Auto, nullopt, nullopt, nullopt, nullopt, true, true},
      {Auto, nullopt, nullopt, nullopt, nullopt, false, false},
      {Auto, "1", nullopt, nullopt, nullopt, false, true},
      {Auto, "1", "1", "0", "dumb", false, true},  // force wins over the environment
      {Auto, "0", nullopt, nullopt, nullopt, true, true}, // "0" does not force, the terminal decides
      {Auto, "0", nullopt, nullopt, nullopt, false, false},
      {Auto, nullopt, "1", nullopt, nullopt, true, false},
      {Auto, nullopt, "", nullopt, nullopt, true, true},   // an empty NO_COLOR is not set
      {Auto, nullopt, "", nullopt, nullopt, false, false},
      {Auto, nullopt, nullopt, nullopt, "dumb", true, false},
      {Auto, nullopt, nullopt, nullopt, "xterm-256color", true, true},
      {Auto, nullopt, nullopt, "0", nullopt, true, false},
      {Auto, nullopt, nullopt, "1", nullopt, false, false},
      {ColorChoice::Always, nullopt, "1", "0", "dumb", false, true},
      {ColorChoice::Never, "1", nullopt, nullopt, nullopt, true, false},
  };
  for (const auto& c : cases) {
    console::ColorEnvironment environment{
        .clicolor_force = c.force, .no_color = c.no_color, .clicolor = c.clicolor, .term = c.term,
        .stdout_is_terminal = c.tty};
    EXPECT_EQ(console::decide_color(c.choice, environment), c.expected)
        << "no_color=" << c.no_color.value_or("<unset>") << " term=" << c.term.value_or("<unset>");
  }
}

TEST(Paint, PlainWithoutColour) {
  console::set_color_enabled(false);
  EXPECT_EQ(console::paint("✔", console::green | console::bold), "✔");
  console::set_color_enabled(true);
  std::string painted = console::paint("✔", console::green | console::bold);
  EXPECT_NE(painted, "✔");
  EXPECT_NE(painted.find("✔"), std::string::npos);
  EXPECT_EQ(painted.rfind("\x1b[0m"), painted.size() - 4);
  console::set_color_enabled(false);
}

TEST(Visible, QuotesTextWithControlCharactersAsGitDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"libs/net", "libs/net"},
      {"café \"x\" a\\b", "café \"x\" a\\b"},  // nothing to show: left as it is
      {"a\x1b]0;title\x07z", "\"a\\033]0;title\\az\""},
      {"clear\x1b[2J", "\"clear\\033[2J\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {"\x08\x0b\x0c\x7f\x01", "\"\\b\\v\\f\\177\\001\""},
      {"csi\xc2\x9b" "2J \"q\" \\", "\"csi\\302\\2332J \\\"q\\\" \\\\\""},  // C1 control; quotes escaped once quoted
      {"\xc2\xa0ok", "\xc2\xa0ok"},                                       // no-break space is no control
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::visible(in), out) << in;
  EXPECT_EQ(text::visible_lines("Error: 'a\x1b[2J'\nCaused by \"x\"\x07"), "Error: 'a\\033[2J'\nCaused by \"x\"\\a");
}

TEST(Visible, PaintShowsControlCharactersWithOrWithoutColour) {
  for (bool colour : {false, true}) {
    console::set_color_enabled(colour);
    std::string painted = console::paint("n\x1b]0;x\x07", console::bold);
    EXPECT_EQ(painted.find('\x07'), std::string::npos);
    EXPECT_NE(painted.find("\"n\\033]0;x\\a\""), std::string::npos) << painted;
  }
  console::set_color_enabled(false);
}

TEST(TextWidthTest, CellWidthCountsWideAndCombiningCharacters) {
  struct Case {
    std::string text;
    std::size_t cells;
  };
  const std::vector<Case> cases = {
      {"build", 5},
      {"ünïcode", 7},
      {"e\u0301", 1},        // e + combining acute accent
      {"\u6e2c\u8a66", 4},   // two CJK ideographs
      {"\U0001F680 go", 5},  // rocket emoji, wide
      {"\uFF21", 2},         // fullwidth A
      {"a\xff" "b", 3},       // a byte that is not UTF-8 takes one cell
  };
  for (const auto& c : cases) EXPECT_EQ(text::cell_width(c.text), c.cells) << c.text;
  EXPECT_EQ(text::pad_visible("\u6e2c\u8a66", 6), "\u6e2c\u8a66  ");
}

TEST(TextWidthTest, PaddingCountsVisibleCharacters) {
  console::set_color_enabled(true);
  std::string styled = console::paint("ok", console::green);
  EXPECT_EQ(text::visible_width(styled), 2u);
  EXPECT_EQ(text::pad_visible(styled, 5), styled + "   ");
  EXPECT_EQ(text::pad_visible("ünïcode", 8), "ünïcode ");
  EXPECT_EQ(text::pad_visible("longer text", 4), "longer text");
  console::set_color_enabled(false);
}

