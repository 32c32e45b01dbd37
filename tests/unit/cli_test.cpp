#include <gtest/gtest.h>

#include "cli.hpp"

using namespace velkran::cli;

namespace {

std::variant<Cli, ParseExit> parse_line(std::vector<std::string> words) {
  words.insert(words.begin(), "velkran");
  return parse(words);
}

Cli parsed(std::vector<std::string> words) {
  auto result = parse_line(words);
  if (auto* exit = std::get_if<ParseExit>(&result)) {
    ADD_FAILURE() << "refused: " << exit->err;
    return {};
  }
  return std::get<Cli>(result);
}

}  // namespace

TEST(Grammar, AcceptsOrRefuses) {
  struct Case {
    std::vector<std::string> words;
    int status;  // -1: accepted; otherwise the parser's exit status
  };
  const Case cases[] = {
      {{}, 2},
      {{"status"}, -1},
      {{"s"}, -1},
      {{"co", "feature"}, -1},
      {{"checkout"}, 2},
      {{"commit"}, 2},
      {{"commit", "-m", "msg"}, -1},
      {{"push"}, -1},
      {{"push", "-a"}, 2},
      {{"push", "--all", "-b", "feature"}, 2},
      {{"push", "-a", "-m", "msg"}, -1},
      {{"merge"}, 2},
      {{"merge", "--abort"}, -1},
      {{"ci", "jobs", "12x"}, 2},
      {{"ci", "jobs", "-5"}, 2},
      {{"ci", "list", "--limit", "ten"}, 2},
      {{"ci", "jobs", "18446744073709551615"}, -1},
      {{"ci", "jobs", "18446744073709551616"}, 2},
      {{"ci", "stop", "-j", "99999999999999999999999"}, 2},
      {{"ci"}, 2},
      {{"node"}, 2},
      {{"config"}, 2},
      {{"config", "set", "a.b"}, 2},
      {{"frobnicate"}, 2},
      {{"status", "--bogus"}, 2},
      {{"--help"}, 0},
      {{"-V"}, -1},  // the version command
      {{"help"}, 0},
      {{"help", "push"}, 0},
      {{"push", "--help"}, 0},
      {{"sync", "-n"}, -1},
      {{"version"}, -1},
  };
  for (const auto& c : cases) {
    auto result = parse_line(c.words);
    auto* exit = std::get_if<ParseExit>(&result);
    if (c.status < 0) {
      EXPECT_EQ(exit, nullptr) << ::testing::PrintToString(c.words) << (exit ? exit->err : "");
    } else {
      ASSERT_NE(exit, nullptr) << ::testing::PrintToString(c.words);
      EXPECT_EQ(exit->status, c.status) << ::testing::PrintToString(c.words);
      EXPECT_EQ(c.status == 0, exit->err.empty()) << ::testing::PrintToString(c.words);
    }
  }
}

TEST(Grammar, GlobalOptionsAnywhere) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-v", "-C", "/tmp/x", "status"},
           {"status", "-v", "-C", "/tmp/x"},
           {"-v", "status", "--path", "/tmp/x"},
           {"config", "list", "-v", "-C", "/tmp/x"},
       }) {
    Cli cli = parsed(words);
    EXPECT_TRUE(cli.verbose) << ::testing::PrintToString(words);
    ASSERT_TRUE(cli.path.has_value());
    EXPECT_EQ(*cli.path, "/tmp/x");
  }
}

// -j is the global worker count everywhere except under `ci run`, whose -j
// names a job.
TEST(Grammar, JobsIsGlobalButCiRunKeepsItsJob) {
  EXPECT_EQ(parsed({"status"}).jobs, 0u);
  EXPECT_EQ(parsed({"-j", "3", "status"}).jobs, 3u);
  EXPECT_EQ(parsed({"check", "--jobs", "8"}).jobs, 8u);
  Cli ci = parsed({"ci", "run", "-j", "7"});
  EXPECT_EQ(ci.jobs, 0u);
  auto* run = std::get_if<CiRun>(&std::get<Ci>(ci.command));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->job, 7u);
  for (const char* bad : {"0", "-2", "many"}) {
    auto refused = parse_line({"-j", bad, "status"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(refused)) << bad;
    EXPECT_EQ(std::get<ParseExit>(refused).status, 2) << bad;
  }
}

TEST(Grammar, ShortFDependsOnTheSubcommand) {
  Cli check = parsed({"check", "-f"});
  EXPECT_TRUE(std::get<Check>(check.command).fetch);
  EXPECT_FALSE(check.force);

  Cli global_check = parsed({"-f", "check"});
  EXPECT_TRUE(global_check.force);
  EXPECT_FALSE(std::get<Check>(global_check.command).fetch);

  Cli co = parsed({"checkout", "main", "-f"});
  EXPECT_TRUE(std::get<Checkout>(co.command).force);
  Cli global_co = parsed({"-f", "checkout", "main"});
  EXPECT_TRUE(global_co.force);

  Cli push = parsed({"push", "-f"});
  EXPECT_TRUE(push.force);
}

TEST(Grammar, ValuesAndDefaults) {
  auto up = std::get<Up>(parsed({"up"}).command);
  EXPECT_EQ(up.remote, "origin");
  EXPECT_FALSE(up.submodule);

  auto commit = std::get<Commit>(parsed({"c", "-m", "msg", "-a", "x", "y", "-b", "feat"}).command);
  EXPECT_EQ(commit.message, "msg");
  EXPECT_TRUE(commit.all);
  EXPECT_EQ(commit.branch, "feat");
  EXPECT_EQ(commit.paths, (std::vector<std::string>{"x", "y"}));

  auto shell = std::get<NodeShell>(std::get<Node>(parsed({"node", "shell", "uptime", "-H", "a", "-H", "b"}).command));
  EXPECT_EQ(shell.command, "uptime");
  EXPECT_EQ(shell.hosts, (std::vector<std::string>{"a", "b"}));

  auto jobs = std::get<CiJobs>(std::get<Ci>(parsed({"ci", "jobs", "123"}).command));
  EXPECT_EQ(jobs.pipeline_id, 123u);

  auto set = std::get<ConfigSet>(std::get<Config>(parsed({"config", "set", "gitlab.token", "t", "--global"}).command));
  EXPECT_EQ(set.key, "gitlab.token");
  EXPECT_TRUE(set.global);

  auto merge = std::get<Merge>(parsed({"m", "--abort"}).command);
  EXPECT_TRUE(merge.abort);
  EXPECT_FALSE(merge.name);
}

TEST(Grammar, CiListBranchHasThreeStates) {
  auto absent = std::get<CiList>(std::get<Ci>(parsed({"ci", "list"}).command));
  EXPECT_FALSE(absent.branch.has_value());
  EXPECT_EQ(absent.limit, 20u);

  auto bare = std::get<CiList>(std::get<Ci>(parsed({"ci", "list", "-b"}).command));
  ASSERT_TRUE(bare.branch.has_value());
  EXPECT_FALSE(bare.branch->has_value());

  auto named = std::get<CiList>(std::get<Ci>(parsed({"ci", "list", "-b", "dev", "-l", "5"}).command));
  ASSERT_TRUE(named.branch.has_value());
  EXPECT_EQ(named.branch->value_or(""), "dev");
  EXPECT_EQ(named.limit, 5u);
}

// Everything from the command's first word (or after "--") is the command's
// own, also words that are velkran's options or subcommands; velkran's
// options before it stay velkran's.
TEST(Grammar, ForeachLeavesTheCommandItsOwnWords) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> command;
    bool verbose;
    unsigned jobs;
  };
  const Case cases[] = {
      {{"foreach", "git", "log", "-v", "-n", "1"}, {"git", "log", "-v", "-n", "1"}, false, 0},
      {{"foreach", "--", "sh", "-c", "echo -j 2"}, {"sh", "-c", "echo -j 2"}, false, 0},
      {{"-v", "foreach", "-j", "3", "git", "-C", "x", "status", "--json"}, {"git", "-C", "x", "status", "--json"}, true, 3},
      {{"foreach", "status", "--fail-fast"}, {"status", "--fail-fast"}, false, 0},
      {{"foreach", "--", "--bottom-up"}, {"--bottom-up"}, false, 0},
  };
  for (const auto& c : cases) {
    Cli cli = parsed(c.words);
    auto* foreach = std::get_if<Foreach>(&cli.command);
    ASSERT_NE(foreach, nullptr) << ::testing::PrintToString(c.words);
    EXPECT_EQ(foreach->command, c.command) << ::testing::PrintToString(c.words);
    EXPECT_EQ(cli.verbose, c.verbose) << ::testing::PrintToString(c.words);
    EXPECT_EQ(cli.jobs, c.jobs) << ::testing::PrintToString(c.words);
    EXPECT_FALSE(foreach->bottom_up || foreach->fail_fast || foreach->json);
  }

  auto options = std::get<Foreach>(
      parsed({"foreach", "--bottom-up", "--copies", "one", "--fail-fast", "--json", "make", "-k"}).command);
  EXPECT_TRUE(options.bottom_up && options.fail_fast && options.json);
  EXPECT_EQ(options.copies, "one");
  EXPECT_EQ(options.command, (std::vector<std::string>{"make", "-k"}));
  EXPECT_EQ(std::get<Foreach>(parsed({"foreach", "true"}).command).copies, "all");

  for (const auto& refused : std::vector<std::vector<std::string>>{
           {"foreach"}, {"foreach", "--"}, {"foreach", "--copies", "some", "true"},
           {"foreach", "--fail-fast", "--keep-going", "true"}, {"foreach", "--bogus", "true"}}) {
    auto result = parse_line(refused);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << ::testing::PrintToString(refused);
    EXPECT_EQ(std::get<ParseExit>(result).status, 2) << ::testing::PrintToString(refused);
  }
}

TEST(Grammar, NodeShellTimeoutIsADuration) {
  using std::chrono::milliseconds;
  const std::pair<const char*, std::optional<milliseconds>> durations[] = {
      {"30", milliseconds(30'000)}, {"30s", milliseconds(30'000)}, {"500ms", milliseconds(500)},
      {"2m", milliseconds(120'000)}, {"1h", milliseconds(3'600'000)}, {"0", std::nullopt},
      {"", std::nullopt}, {"s", std::nullopt}, {"1.5s", std::nullopt}, {"-3s", std::nullopt},
      {"10 s", std::nullopt}, {"5d", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : durations) EXPECT_EQ(parse_duration(text), expected) << text;

  auto shell = std::get<NodeShell>(std::get<Node>(parsed({"node", "shell", "--timeout", "5s", "uptime"}).command));
  EXPECT_EQ(shell.timeout, milliseconds(5000));
  EXPECT_FALSE(std::get<NodeShell>(std::get<Node>(parsed({"node", "shell", "uptime"}).command)).timeout);
  auto refused = parse_line({"node", "shell", "--timeout", "soon", "uptime"});
  ASSERT_TRUE(std::holds_alternative<ParseExit>(refused));
  EXPECT_EQ(std::get<ParseExit>(refused).status, 2);
}
