#include "man_page.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace velkran::man {

namespace {

// `text` as roff running text: backslashes and hyphens escaped, a leading
// control character defused, every character beyond ASCII by its code point
// (the page stays ASCII whatever the reader's locale).
std::string roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        out += "\\-";
      } else if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) {
        out += "\\&";
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence (the grammar's texts are valid UTF-8).
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out += fmt::format("\\[u{:04X}]", static_cast<unsigned>(cp));
    i += length;
  }
  return out;
}

std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff(text) + "\\fR"; }

// "-r, --remote REMOTE" in roff.
std::string option_label(const cli::OptionOutline& option) {
  std::string out;
  for (const auto& name : option.names) out += (out.empty() ? "" : ", ") + bold(name);
  if (!option.value_name.empty()) out += " " + italic(option.value_name);
  return out;
}

// The usage line of a command: its path, [OPTIONS], its positionals.
std::string usage(const std::string& path, const cli::CommandOutline& command) {
  std::string out = bold(path);
  if (!command.options.empty()) out += " [" + italic("OPTIONS") + "]";
  if (!command.subcommands.empty()) out += " " + italic("COMMAND");
  for (const auto& positional : command.positionals) {
    const std::string value = italic(positional.value_name) + (positional.repeats ? "..." : "");
    out += positional.required ? " " + value : " [" + value + "]";
  }
  return out;
}

void options_list(std::string& out, const std::vector<cli::OptionOutline>& options) {
  for (const auto& option : options) {
    if (option.names.empty()) continue;
    out += ".TP\n" + option_label(option) + "\n" + roff(option.help) + "\n";
  }
}

void command_section(std::string& out, const std::string& path, const cli::CommandOutline& command) {
  out += ".SS \"" + roff(path) + "\"\n";
  out += usage(path, command) + "\n.PP\n" + roff(command.help) + "\n";
  if (!command.aliases.empty()) {
    std::string aliases;
    for (const auto& alias : command.aliases) aliases += (aliases.empty() ? "" : ", ") + bold(alias);
    out += ".PP\nAlias: " + aliases + "\n";
  }
  for (const auto& positional : command.positionals) {
    out += ".TP\n" + italic(positional.value_name) + "\n" + roff(positional.help) + "\n";
  }
  std::vector<cli::OptionOutline> own;
  for (const auto& option : command.options) {
    if (option.names.empty() || option.names.front() == "-h") continue;
    own.push_back(option);
  }
  options_list(out, own);
  for (const auto& sub : command.subcommands) command_section(out, path + " " + sub.name, sub);
}

struct Entry {
  const char* name;
  const char* text;
};

// Settings the program reads beyond its command line.
const Entry kConfigKeys[] = {
    {"check.allow_ssh_urls",
     "true lets check accept absolute SSH URLs in .gitmodules, for trees that use SSH on purpose."},
    {"gitlab.token", "Personal access token for the GitLab API. Never printed in clear."},
    {"gitlab.url", "Base URL of the GitLab server; without it, the server of the repository's origin URL."},
};

const Entry kEnvironment[] = {
    {"HOME", "Home directory holding the global configuration file."},
    {"USERPROFILE", "Home directory when HOME is not set (Windows)."},
    {"GITLAB_TOKEN", "GitLab token used when gitlab.token is not configured."},
    {"CLICOLOR_FORCE", "Any value but 0 turns colour on even when the output is not a terminal."},
    {"NO_COLOR", "When set and not empty, turns colour off."},
    {"TERM", "dumb turns colour off."},
    {"CLICOLOR", "0 turns colour off."},
    {"VELKRAN_LOG", "Filter of the diagnostic log on standard error (default: info)."},
    {"VELKRAN_LOG_STYLE", "Colour of the diagnostic log: never, always, or automatic."},
    {"VELKRAN_HTTP_CONNECT_TIMEOUT",
     "Seconds to wait for a connection to GitLab (default 30)."},
    {"VELKRAN_HTTP_STALL_TIMEOUT",
     "Seconds GitLab may send nothing before a request gives up (default 120)."},
    {"VELKRAN_CI_POLL_MS",
     "Milliseconds between the first looks of ci log --follow and ci wait (default 1000)."},
    {"CURL_CA_BUNDLE", "PEM file of certificate authorities to trust for HTTPS."},
    {"HTTPS_PROXY, NO_PROXY", "Proxy settings of the HTTPS client."},
};

const Entry kExitStatuses[] = {
    {"0", "Success."},
    {"1", "The command failed, or found problems (check, node shell)."},
    {"2", "The command line could not be parsed."},
    {"124", "ci wait (or ci list --wait) gave up at its --timeout."},
    {"130", "Interrupted by Ctrl-C, once the commands it started have ended."},
};

const Entry kFiles[] = {
    {"~/.config/velkran/config.toml", "Global configuration (TOML; keys written section.field)."},
    {".velkran.toml", "Project configuration in the root directory; its keys win over the global ones."},
};

void entries(std::string& out, const char* title, const Entry* begin, const Entry* end) {
  out += fmt::format(".SH {}\n", title);
  for (const Entry* entry = begin; entry != end; ++entry) {
    out += ".TP\n" + bold(entry->name) + "\n" + roff(entry->text) + "\n";
  }
}

}  // namespace

std::string page(const cli::CommandOutline& top) {
  std::string out;
  out += fmt::format(".TH VELKRAN 1 \"\" \"velkran {}\" \"User Commands\"\n", VELKRAN_VERSION);
  out += ".nh\n.ad l\n";
  out += ".SH NAME\nvelkran \\- " + roff(top.help) + "\n";
  out += ".SH SYNOPSIS\n" + usage("velkran", top) + "\n";
  out += ".SH DESCRIPTION\n"
         "velkran treats a git repository and every submodule below it, however deeply nested, as one "
         "project: it shows the state of all of them, switches, commits and pushes them children first, "
         "keeps duplicate copies of one repository aligned, checks that every recorded commit is on a "
         "remote, and drives GitLab CI.\n";
  out += ".SH OPTIONS\nGlobal options, accepted before and after the command name:\n";
  options_list(out, top.options);
  out += ".SH COMMANDS\n";
  for (const auto& sub : top.subcommands) command_section(out, "velkran " + sub.name, sub);
  entries(out, "CONFIGURATION", std::begin(kConfigKeys), std::end(kConfigKeys));
  entries(out, "ENVIRONMENT", std::begin(kEnvironment), std::end(kEnvironment));
  entries(out, "EXIT STATUS", std::begin(kExitStatuses), std::end(kExitStatuses));
  entries(out, "FILES", std::begin(kFiles), std::end(kFiles));
  out += ".SH SEE ALSO\n" + bold("git") + "(1), " + bold("git-submodule") + "(1)\n";
  return out;
}

}  // namespace velkran::man
