// The README's user sections against the grammar and the manual page: the
// command table lists every command with its aliases, and the tables of
// configuration keys, environment variables and exit statuses hold every one
// the manual page names.

#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "fixture.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

std::string readme() { return read_file(fs::path(VELKRAN_SOURCE_DIR) / "README.md"); }

// The table row that starts with `cell`, or "" when there is none.
std::string row_starting(const std::string& readme, const std::string& cell) {
  for (std::string_view line : text::lines(readme)) {
    if (line.starts_with(cell)) return std::string(line);
  }
  return {};
}

void expect_command_rows(const std::string& readme, const cli::CommandOutline& command, const std::string& prefix) {
  for (const auto& sub : command.subcommands) {
    const std::string path = prefix + sub.name;
    const std::string row = row_starting(readme, "| `" + path + "` |");
    EXPECT_NE(row, "") << "no row for " << path;
    for (const auto& alias : sub.aliases) {
      EXPECT_TRUE(row.starts_with("| `" + path + "` | `" + alias + "` |")) << row;
    }
    expect_command_rows(readme, sub, path + " ");
  }
}

TEST(Readme, CommandTableListsEveryCommandWithItsAliases) {
  expect_command_rows(readme(), cli::outline(), "");
}

// The terms of the entries of section `title` of the roff page: "\fBNAME\fR"
// after each ".TP", split at ", ".
std::vector<std::string> man_terms(const std::string& page, const std::string& title) {
  std::vector<std::string> terms;
  const std::size_t start = page.find(".SH " + title + "\n");
  if (start == std::string::npos) return terms;
  const std::size_t end = page.find("\n.SH ", start + 1);
  const std::vector<std::string_view> lines = text::lines(std::string_view(page).substr(start, end - start));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string term(lines[i + 1]);
    if (!term.starts_with("\\fB") || !term.ends_with("\\fR")) continue;
    term = term.substr(3, term.size() - 6);
    for (std::size_t at; (at = term.find("\\-")) != std::string::npos;) term.erase(at, 1);
    for (std::size_t from = 0;;) {
      const std::size_t comma = term.find(", ", from);
      terms.push_back(term.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 2;
    }
  }
  return terms;
}

TEST(Readme, TablesHoldEveryKeyVariableAndExitStatusOfTheManualPage) {
  Sandbox sandbox;
  const std::string page = sandbox.velkran(sandbox.dir(), {"__man-page"}).out;
  const std::string text = readme();
  for (const char* section : {"CONFIGURATION", "ENVIRONMENT", "EXIT STATUS"}) {
    const std::vector<std::string> terms = man_terms(page, section);
    EXPECT_GE(terms.size(), 3u) << section;
    for (const std::string& term : terms) {
      bool in_table = false;
      for (std::string_view line : text::lines(text)) {
        in_table = in_table || (line.starts_with("| `") && line.find("`" + term + "`") < line.find(" | ", 2));
      }
      EXPECT_TRUE(in_table) << section << ": " << term;
    }
  }
}

}  // namespace
}  // namespace velkran::e2e
