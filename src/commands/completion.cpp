// completion: shell completion scripts written from the command grammar, so
// that every subcommand, alias and option the parser knows is offered.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "console.hpp"
#include "text.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace {

using cli::CommandOutline;
using cli::OptionOutline;

// What a value is completed with, from the value name the grammar gives it.
enum class ValueKind { Flag, None, File, Submodule, Paths, Shell };

// Serves options and positionals alike. An empty value name means the option takes no value. A
// name not listed here becomes None: the option still consumes the next word, but nothing is
// offered for it, so a new value name in the grammar needs a case here to get candidates.
ValueKind kind_of(const OptionOutline& option) {
  const std::string& name = option.value_name;
  if (name.empty()) return ValueKind::Flag;
  if (name == "SUBMODULE" || name == "ARGS") return ValueKind::Submodule;
  if (name == "PATHS") return ValueKind::Paths;
  if (name == "PATH" || name == "DIRECTORY" || name == "INVENTORY" || name == "IDENTITY") {
    return ValueKind::File;
  }
  if (name == "SHELL") return ValueKind::Shell;
  return ValueKind::None;
}

// These words are the link between the generated tables and the scripts, whose case and switch
// branches test for the same spellings, so both sides must change together. The empty word for
// Flag fits the scripts' test that an empty kind means no value follows. The last return is
// reached only by a value outside the enumerators.
std::string_view kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::Flag: return "";
    case ValueKind::None: return "none";
    case ValueKind::File: return "file";
    case ValueKind::Submodule: return "submodule";
    case ValueKind::Paths: return "paths";
    case ValueKind::Shell: return "shell";
  }
  return "none";
}

// Space separated, the form that compgen -W, compadd and fish's -a take as a word list.
std::string shells() {
  std::string out;
  for (const char* shell : cli::kShells) out += (out.empty() ? "" : " ") + std::string(shell);
  return out;
}

std::string join(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += sep;
    out += word;
  }
  return out;
}

// A command with its path of names from the top ("ci list"; "" for the top).
struct Visit {
  // Refers into the outline and does not copy it, so a Visit must not outlive that outline.
  // offered_options also depends on this, as it recognises the top command by its address.
  const CommandOutline& command;
  std::string path;
  std::vector<std::string> chain;  // the names leading to it, without the top
};

// Visits a command before its subcommands. Each child gets its own copy of the chain, so siblings
// don't see each other's names. Paths are built from main names and not aliases: the top is "",
// its child "ci" is "ci", and "list" below that is "ci list".
void walk(const CommandOutline& command, const std::string& path, std::vector<std::string> chain,
          const std::function<void(const Visit&)>& visit) {
  visit(Visit{command, path, chain});
  for (const auto& sub : command.subcommands) {
    std::vector<std::string> next = chain;
    next.push_back(sub.name);
    walk(sub, path.empty() ? sub.name : path + " " + sub.name, next, visit);
  }
}

// The options offered under a command: its own, then the global ones it
// falls through to (the top level's, help and version aside).
std::vector<OptionOutline> offered_options(const CommandOutline& top, const CommandOutline& command) {
  std::vector<OptionOutline> out = command.options;
  if (&command == &top) return out;
  for (const auto& global : top.options) {
    // Only the first name is compared, so help and version are left out as long as the grammar
    // lists -h and -V first.
    if (global.names.empty() || global.names.front() == "-h" || global.names.front() == "-V") continue;
    bool shadowed = false;
    for (const auto& own : command.options) {
      for (const auto& name : own.names) {
        // One shared name is enough to drop the whole global option. If a command had its own -v,
        // a global option named -v and --verbose would not be offered there under either name.
        for (const auto& global_name : global.names) shadowed = shadowed || name == global_name;
      }
    }
    if (!shadowed) out.push_back(global);
  }
  return out;
}

std::string quote_single(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A single-quoted string can't hold a quote, so the string is closed, an escaped quote added
    // and the string reopened: don't becomes 'don'\''t'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// ---------------------------------------------------------------- bash

// The shell functions bash and zsh share beside the grammar's tables: the
// walk over the words typed so far and the tree's submodule paths.
constexpr std::string_view kShellHelpers = R"SH(# Walks the words before the one being completed, given as arguments: sets
# _velkran_at (the command path they lead to), _velkran_expect (what the word
# being completed is, when it is an option's value), _velkran_count (the
# positional words since the last command) and _velkran_root (-C's value).
_velkran_walk() {
  _velkran_at="" _velkran_expect="" _velkran_count=0 _velkran_root=""
  local word
  while (($#)); do
    word="$1"
    shift
    if [[ "$word" == -* ]]; then
      _velkran_kind "$_velkran_at" "$word"
      if [[ -n "$REPLY" ]]; then
        if (($# == 0)); then
          _velkran_expect="$REPLY"
          return 0
        fi
        if [[ "$word" == "-C" || "$word" == "--path" ]]; then _velkran_root="$1"; fi
        shift
      fi
      continue
    fi
    _velkran_resolve "$_velkran_at" "$word"
    if [[ -n "$REPLY" ]]; then
      _velkran_at="$REPLY"
      _velkran_count=0
    else
      _velkran_count=$((_velkran_count + 1))
    fi
  done
  return 0
}
# The submodule paths of the tree being completed in, read at completion time.
_velkran_paths() {
  if [[ -n "$_velkran_root" ]]; then
    "$_velkran_program" -C "$_velkran_root" __complete-paths 2>/dev/null
  else
    "$_velkran_program" __complete-paths 2>/dev/null
  fi
}
)SH";

// The grammar as shell functions that bash and zsh share: each answers in
// REPLY for a command path ("ci list"; "" for the top).
std::string grammar_tables(const CommandOutline& top) {
  // Each string collects the case arms of one shell function during a single walk of the grammar;
  // the function headers and the default arms are put around them afterwards.
  std::string subs, resolve, opts, kinds, positionals;
  walk(top, "", {}, [&](const Visit& v) {
    std::vector<std::string> names;
    for (const auto& sub : v.command.subcommands) {
      names.push_back(sub.name);
      for (const auto& alias : sub.aliases) names.push_back(alias);
      std::string target = v.path.empty() ? sub.name : v.path + " " + sub.name;
      // The key is the current path, a slash and the typed word: "/ci" at the top, "ci/list" below
      // ci. Aliases join the same arm and yield the main name's path, so the later lookups need no
      // arms for alias paths.
      std::string pattern = fmt::format("\"{}/{}\"", v.path, sub.name);
      for (const auto& alias : sub.aliases) pattern += fmt::format("|\"{}/{}\"", v.path, alias);
      resolve += fmt::format("    {}) REPLY=\"{}\" ;;\n", pattern, target);
    }
    // A command without subcommands gets no arm. The default arm then answers with an empty REPLY,
    // which tells the scripts to go on to positionals.
    if (!names.empty()) subs += fmt::format("    \"{}\") REPLY=\"{}\" ;;\n", v.path, join(names));

    std::vector<std::string> option_names;
    for (const auto& option : offered_options(top, v.command)) {
      for (const auto& name : option.names) option_names.push_back(name);
      // Flags are left out of the kinds table, so they get the empty answer and _velkran_walk does
      // not skip the word after them.
      if (kind_of(option) == ValueKind::Flag) continue;
      std::string pattern;
      for (const auto& name : option.names) {
        pattern += fmt::format("{}\"{}/{}\"", pattern.empty() ? "" : "|", v.path, name);
      }
      kinds += fmt::format("    {}) REPLY={} ;;\n", pattern, kind_word(kind_of(option)));
    }
    opts += fmt::format("    \"{}\") REPLY=\"{}\" ;;\n", v.path, join(option_names));

    for (std::size_t i = 0; i < v.command.positionals.size(); ++i) {
      const OptionOutline& positional = v.command.positionals[i];
      const bool last = i + 1 == v.command.positionals.size();
      // The last positional, when it repeats, matches every index through the trailing star. With
      // two positionals on a command x, the second repeating, the arms are "x/0" and "x/"*, so
      // index 5 gets the second one's kind. The star arm has to come last because case takes the
      // first match.
      std::string pattern = last && positional.repeats ? fmt::format("\"{}/\"*", v.path)
                                                        : fmt::format("\"{}/{}\"", v.path, i);
      positionals += fmt::format("    {}) REPLY={} ;;\n", pattern, kind_word(kind_of(positional)));
    }
  });

  std::string out;
  out += "# The subcommands (with aliases) below a command path.\n";
  // REPLY is shared by these functions, so the default arm must clear it; otherwise an unknown
  // word would be answered with the result of the previous lookup.
  out += "_velkran_subs() {\n  case \"$1\" in\n" + subs + "    *) REPLY=\"\" ;;\n  esac\n}\n";
  out += "# The command path that a word leads to from a command path.\n";
  out += "_velkran_resolve() {\n  case \"$1/$2\" in\n" + resolve + "    *) REPLY=\"\" ;;\n  esac\n}\n";
  out += "# The options offered under a command path.\n";
  out += "_velkran_opts() {\n  case \"$1\" in\n" + opts + "    *) REPLY=\"\" ;;\n  esac\n}\n";
  out += "# What the value of an option is completed with; empty for a flag.\n";
  out += "_velkran_kind() {\n  case \"$1/$2\" in\n" + kinds + "    *) REPLY=\"\" ;;\n  esac\n}\n";
  out += "# What the positional argument at an index is completed with.\n";
  out += "_velkran_positional() {\n  case \"$1/$2\" in\n" + positionals + "    *) REPLY=\"\" ;;\n  esac\n}\n";
  out += kShellHelpers;
  return out;
}

std::string bash_functions(const CommandOutline& top) {
  std::string out = grammar_tables(top);
  // This text passes through fmt::format, so the shell's own braces are doubled and the one single
  // pair receives the shell list. The tables and kShellHelpers are appended outside the call and
  // keep plain braces. _velkran first walks the words before the cursor, then settles on the first
  // that applies: an option's value, an option name, a subcommand, a positional. For "velkran ci "
  // the walk ends at path "ci", and the subcommands of ci are offered.
  out += fmt::format(R"SH(# Candidates for a value of the kind $1 matching $2. Text read from the tree
# is data: it is matched and stored as it is, never expanded by the shell.
_velkran_values() {{
  local kind="$1" cur="$2"
  case "$kind" in
    file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    submodule) _velkran_paths_matching "$cur" ;;
    paths)
      _velkran_paths_matching "$cur"
      mapfile -t -O "${{#COMPREPLY[@]}}" COMPREPLY < <(compgen -f -- "$cur")
      ;;
    shell) mapfile -t COMPREPLY < <(compgen -W "{}" -- "$cur") ;;
  esac
}}
# Adds to COMPREPLY every submodule path that starts with $1.
_velkran_paths_matching() {{
  local line
  while IFS= read -r line; do
    [[ "$line" == "$1"* ]] && COMPREPLY+=("$line")
  done < <(_velkran_paths)
}}
_velkran() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}" at expect count
  _velkran_program="${{COMP_WORDS[0]}}"
  COMPREPLY=()
  _velkran_walk "${{COMP_WORDS[@]:1:COMP_CWORD-1}}"
  at="$_velkran_at" expect="$_velkran_expect" count="$_velkran_count"
  if [[ -n "$expect" ]]; then
    _velkran_values "$expect" "$cur"
    return 0
  fi
  if [[ "$cur" == -* ]]; then
    _velkran_opts "$at"
    mapfile -t COMPREPLY < <(compgen -W "$REPLY" -- "$cur")
    return 0
  fi
  _velkran_subs "$at"
  if [[ -n "$REPLY" ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$REPLY" -- "$cur")
    return 0
  fi
  _velkran_positional "$at" "$count"
  _velkran_values "$REPLY" "$cur"
  return 0
}}
)SH",
                     shells());
  return out;
}

std::string bash_script(const CommandOutline& top) {
  // With -o filenames bash treats the candidates as file names and quotes special characters on
  // insertion. _velkran_paths_matching stores paths unquoted, so a path with a space depends on
  // this to stay one word.
  return "# bash completion for velkran; load with: source <(velkran completion bash)\n" +
         bash_functions(top) + "complete -o filenames -F _velkran velkran\n";
}

// zsh: the same tables, read through zsh's own completion system. compadd
// quotes what it inserts, so a path from the tree stays one literal word.
// Installed under site-functions the file is the body of _velkran; sourced,
// it registers the function.
std::string zsh_script(const CommandOutline& top) {
  // The #compdef tag has to be the first line for zsh's completion system to pick the file up. Zsh
  // arrays start at 1, so words[1] is the program and the walk gets words 2 to CURRENT-1. Zsh
  // doesn't split an unquoted variable, hence ${=REPLY} to turn the tables' word lists into
  // separate candidates. The :# filter removes the empty element left when the tree has no paths.
  return "#compdef velkran\n# zsh completion for velkran; load with: source <(velkran completion zsh)\n" +
         grammar_tables(top) + fmt::format(R"SH(_velkran() {{
  local cur="${{words[CURRENT]}}" at expect count REPLY
  local -a candidates
  _velkran_program="${{words[1]}}"
  _velkran_walk "${{(@)words[2,CURRENT-1]}}"
  at="$_velkran_at" expect="$_velkran_expect" count="$_velkran_count"
  # zsh hands over words as typed, quotes included.
  _velkran_root="${{(Q)_velkran_root}}"
  if [[ -z "$expect" ]]; then
    if [[ "$cur" == -* ]]; then
      _velkran_opts "$at"
      compadd -- ${{=REPLY}}
      return
    fi
    _velkran_subs "$at"
    if [[ -n "$REPLY" ]]; then
      compadd -- ${{=REPLY}}
      return
    fi
    _velkran_positional "$at" "$count"
    expect="$REPLY"
  fi
  case "$expect" in
    file) _files ;;
    submodule|paths)
      candidates=("${{(@f)$(_velkran_paths)}}")
      candidates=("${{(@)candidates:#}}")
      compadd -- "${{(@)candidates}}"
      if [[ "$expect" == paths ]]; then _files; fi
      ;;
    shell) compadd -- {} ;;
  esac
}}
if [[ "${{funcstack[1]}}" == _velkran ]]; then
  _velkran "$@"
else
  compdef _velkran velkran
fi
)SH",
                                           shells());
}

// ---------------------------------------------------------------- fish

std::string fish_script(const CommandOutline& top) {
  // Fish gets declarative complete rules and does not use the shared tables. __velkran_paths
  // repeats a typed -C or --path when it calls the program, so the paths come from the tree the
  // user named. The closing -f rule turns file names off by default, which is why rules that want
  // them carry -F.
  std::string out =
      "# fish completion for velkran; load with: velkran completion fish | source\n"
      "function __velkran_paths\n"
      "    set -l tokens (commandline -opc)\n"
      "    set -l root\n"
      "    for i in (seq (count $tokens))\n"
      "        if contains -- $tokens[$i] -C --path\n"
      "            set root -C $tokens[(math $i + 1)]\n"
      "        end\n"
      "    end\n"
      "    $tokens[1] $root __complete-paths 2>/dev/null\n"
      "end\n"
      "complete -c velkran -f\n";
  walk(top, "", {}, [&](const Visit& v) {
    // The condition that the command line is inside this command.
    std::string inside;
    std::vector<std::string> chain_names;
    // Follows the chain down from the top, adding one test per level that accepts the name or its
    // aliases. For "ci list", leaving aliases aside, inside becomes "__fish_seen_subcommand_from
    // ci; and __fish_seen_subcommand_from list".
    const CommandOutline* at = &top;
    for (const auto& name : v.chain) {
      for (const auto& sub : at->subcommands) {
        if (sub.name != name) continue;
        std::vector<std::string> names{sub.name};
        names.insert(names.end(), sub.aliases.begin(), sub.aliases.end());
        inside += fmt::format("{}__fish_seen_subcommand_from {}", inside.empty() ? "" : "; and ", join(names));
        // The loop holds on to the list it started with, so the new position takes effect at the
        // next name of the chain.
        at = &sub;
      }
    }
    std::vector<std::string> below;
    for (const auto& sub : v.command.subcommands) {
      below.push_back(sub.name);
      below.insert(below.end(), sub.aliases.begin(), sub.aliases.end());
    }
    if (!below.empty()) {
      // Subcommands are offered only until one has been typed. At the top __fish_use_subcommand
      // tests that; further down the rule needs the parent commands present and none of the names
      // below them.
      std::string cond = v.chain.empty() ? "__fish_use_subcommand"
                                         : inside + "; and not __fish_seen_subcommand_from " + join(below);
      for (const auto& sub : v.command.subcommands) {
        for (const auto& name : [&] {
               std::vector<std::string> n{sub.name};
               n.insert(n.end(), sub.aliases.begin(), sub.aliases.end());
               return n;
             }()) {
          out += fmt::format("complete -c velkran -n {} -a {} -d {}\n", quote_single(cond), name,
                             quote_single(sub.help));
        }
      }
    }
    const std::vector<OptionOutline>& options = v.chain.empty() ? v.command.options : v.command.options;
    for (const auto& option : options) {
      std::string line = "complete -c velkran";
      // For the top command inside is empty and its options get no condition, so fish offers them
      // after a subcommand too. That is why only a command's own options are written here, without
      // offered_options.
      if (!inside.empty()) line += " -n " + quote_single(inside);
      for (const auto& name : option.names) {
        // Fish wants names without dashes: --path becomes "-l path" and -C becomes "-s C".
        line += name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1);
      }
      // -x asks for a value and keeps file names out, while -r -F asks for a value and brings them
      // back over the script-wide -f. A flag adds nothing, so fish expects no value after it.
      switch (kind_of(option)) {
        case ValueKind::Flag: break;
        case ValueKind::None: line += " -x"; break;
        case ValueKind::File: line += " -r -F"; break;
        case ValueKind::Submodule:
        case ValueKind::Paths: line += " -x -a '(__velkran_paths)'"; break;
        case ValueKind::Shell: line += " -x -a " + quote_single(shells()); break;
      }
      out += line + " -d " + quote_single(option.help) + "\n";
    }
    if (!v.chain.empty() && !v.command.positionals.empty()) {
      std::string cond = inside;
      // The first positional alone decides what is offered for a command's arguments. Paths adds
      // -F because such an argument may be a plain file as well as a submodule.
      switch (kind_of(v.command.positionals.front())) {
        case ValueKind::Submodule:
          out += fmt::format("complete -c velkran -n {} -a '(__velkran_paths)'\n", quote_single(cond));
          break;
        case ValueKind::Paths:
          out += fmt::format("complete -c velkran -n {} -F -a '(__velkran_paths)'\n", quote_single(cond));
          break;
        case ValueKind::Shell:
          out += fmt::format("complete -c velkran -n {} -a {}\n", quote_single(cond), quote_single(shells()));
          break;
        default:
          break;
      }
    }
  });
  return out;
}

// ---------------------------------------------------------------- PowerShell

std::string powershell_script(const CommandOutline& top) {
  // Collects one hashtable entry per command path. The script finds its place by looking up each
  // typed word in Names and appending the result to $path, which is the key of the next entry.
  std::string commands;
  walk(top, "", {}, [&](const Visit& v) {
    std::vector<std::string> subs, opts, values, aliases;
    for (const auto& sub : v.command.subcommands) {
      subs.push_back(quote_single(sub.name));
      // A main name maps to itself, so one lookup both recognises a word as a subcommand and gives
      // the name to append. Aliases map to the main name, as the entries are keyed by main names
      // only.
      aliases.push_back(fmt::format("{} = {}", quote_single(sub.name), quote_single(sub.name)));
      for (const auto& alias : sub.aliases) {
        subs.push_back(quote_single(alias));
        aliases.push_back(fmt::format("{} = {}", quote_single(alias), quote_single(sub.name)));
      }
    }
    for (const auto& option : offered_options(top, v.command)) {
      for (const auto& name : option.names) {
        opts.push_back(quote_single(name));
        // Flags are left out of Values, so their lookup gives null and the script does not skip
        // the word after them.
        if (kind_of(option) != ValueKind::Flag) {
          values.push_back(fmt::format("{} = {}", quote_single(name), quote_single(kind_word(kind_of(option)))));
        }
      }
    }
    std::string positional = v.command.positionals.empty()
                                 ? "''"
                                 : quote_single(kind_word(kind_of(v.command.positionals.front())));
    // In the format string @{{{}}} is a literal @{, the argument, and a literal }. The outer
    // braces of the entry are doubled for the same reason.
    commands += fmt::format(
        "    {} = @{{ Subs = @({}); Names = @{{{}}}; Options = @({}); Values = @{{{}}}; Positional = {} }}\n",
        quote_single(v.path), join(subs, ", "), join(aliases, "; "), join(opts, ", "), join(values, "; "),
        positional);
  });
  // The first placeholder takes the command entries and the second the quoted shell names.
  // Inserted arguments are not scanned for braces again, so the entries keep theirs single while
  // the script's own are doubled. Only words ending before the cursor go into $words, which keeps
  // the word being completed out of the walk. An option still waiting for its value at the end of
  // the walk sets $expect, and that takes precedence over options and subcommands.
  return fmt::format(R"PS(# PowerShell completion for velkran; load with:
#   velkran completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName velkran, velkran.exe -ScriptBlock {{
  param($wordToComplete, $commandAst, $cursorPosition)
  $commands = @{{
{}  }}
  $shells = @({})
  $path = ''
  $root = $null
  $expect = $null
  $words = @($commandAst.CommandElements | Where-Object {{ $_.Extent.EndOffset -lt $cursorPosition }} |
    ForEach-Object {{ $_.ToString() }})
  for ($i = 1; $i -lt $words.Count; $i++) {{
    $word = $words[$i]
    $command = $commands[$path]
    if ($word.StartsWith('-')) {{
      $kind = $command.Values[$word]
      if ($kind) {{
        if ($i + 1 -ge $words.Count) {{ $expect = $kind; break }}
        $i++
        if ($word -eq '-C' -or $word -eq '--path') {{ $root = $words[$i] }}
      }}
      continue
    }}
    $name = $command.Names[$word]
    if ($name) {{ $path = (@($path, $name) | Where-Object {{ $_ }}) -join ' ' }}
  }}
  $command = $commands[$path]
  if (-not $expect) {{
    if ($wordToComplete.StartsWith('-')) {{ $candidates = $command.Options }}
    elseif ($command.Subs.Count -gt 0) {{ $candidates = $command.Subs }}
    else {{ $expect = $command.Positional }}
  }}
  if ($expect) {{
    switch ($expect) {{
      'submodule' {{ $candidates = if ($root) {{ & $words[0] -C $root __complete-paths }} else {{ & $words[0] __complete-paths }} }}
      'paths' {{ $candidates = if ($root) {{ & $words[0] -C $root __complete-paths }} else {{ & $words[0] __complete-paths }} }}
      'shell' {{ $candidates = $shells }}
      'file' {{ return }}
      default {{ $candidates = @() }}
    }}
  }}
  # Paths from the tree are data: matched as plain text, and inserted in
  # single quotes unless they are plain words, so nothing in them is evaluated.
  $prefix = $wordToComplete.Trim([char[]]"'`"")
  $candidates | Where-Object {{ $_ -and $_.StartsWith($prefix, [System.StringComparison]::OrdinalIgnoreCase) }} |
    ForEach-Object {{
      $text = $_
      if ($text -notmatch '^[\w./:+=-]+$') {{
        $text = "'" + [System.Management.Automation.Language.CodeGeneration]::EscapeSingleQuotedStringContent($text) + "'"
      }}
      [System.Management.Automation.CompletionResult]::new($text, $_, 'ParameterValue', $_)
    }}
}}
)PS",
                     commands, join([] {
                       std::vector<std::string> out;
                       // Quoted one by one, because a PowerShell array literal needs separate
                       // strings and not the space-separated list from shells().
                       for (const char* shell : cli::kShells) out.push_back(quote_single(shell));
                       return out;
                     }(), ", "));
}

}  // namespace

Result<> completion(const cli::Completion& args) {
  // Has to live until the script is built, since the visits hold references into it. The shell
  // name is compared exactly, and an unknown one returns an error with nothing printed.
  const CommandOutline top = cli::outline();
  if (args.shell == "bash") console::out(bash_script(top));
  else if (args.shell == "zsh") console::out(zsh_script(top));
  else if (args.shell == "fish") console::out(fish_script(top));
  else if (args.shell == "powershell") console::out(powershell_script(top));
  else return fail("Unknown shell '{}'", args.shell);
  return {};
}

// Called back by the generated scripts through __complete-paths while the user is completing, so
// the candidates follow the current tree and not the one present when the script was generated.
// Submodules that aren't initialised are listed too.
Result<> complete_paths(const RunContext& ctx) {
  tree::SubmoduleTree tree = tree::build(ctx.root);
  std::string out;
  // One path a line: a path that would break a line, or drive the terminal
  // while a shell lists it, is not offered.
  for (const auto& node : tree.nodes) {
    if (!text::has_control_char(node.rel_path)) out += node.rel_path + "\n";
  }
  console::out(out);
  return {};
}

}  // namespace velkran::commands
