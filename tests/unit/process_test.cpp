#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace velkran;
namespace fs = std::filesystem;

namespace {

// The test child program (tests/support/test_child.cpp), beside this one.
std::string child() {
#ifdef _WIN32
  return (velkran::testing::program_directory() / "velkran_test_child.exe").string();
#else
  return (velkran::testing::program_directory() / "velkran_test_child").string();
#endif
}

process::Command command(std::vector<std::string> steps, process::Stream out = process::Stream::Capture,
                         process::Stream err = process::Stream::Capture) {
  return {child(), std::move(steps), {}, process::Stream::Null, out, err};
}

}  // namespace

TEST(Process, StreamsAreCapturedDiscardedOrFailToStart) {
  auto both = process::run(command({"out=out\n", "err=err\n", "exit=3"}));
  ASSERT_TRUE(both.has_value()) << both.error().message;
  EXPECT_EQ(both->out, "out\n");
  EXPECT_EQ(both->err, "err\n");
  EXPECT_EQ(both->exit_code, 3);
  EXPECT_FALSE(both->success());

  auto discarded = process::run(command({"out=out\n", "err=err\n"}, process::Stream::Null));
  ASSERT_TRUE(discarded.has_value());
  EXPECT_EQ(discarded->out, "");
  EXPECT_EQ(discarded->err, "err\n");
  EXPECT_TRUE(discarded->success());

  // Both pipes filled well past their buffers must not dead-lock.
  auto large = process::run(command({"outn=300000", "errn=300000"}));
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->out.size(), 300000u);
  EXPECT_EQ(large->err.size(), 300000u);

  EXPECT_FALSE(process::run({"velkran-no-such-program", {}, {}}).has_value());
  auto no_dir = command({});
  no_dir.cwd = fs::path(child()).parent_path() / "no-such-dir";
  EXPECT_FALSE(process::run(no_dir).has_value());
}

#ifndef _WIN32
// Windows has no signals: a child there always ends with an exit status.
TEST(Process, ATerminatingSignalIsReported) {
  auto killed = process::run({"sh", {"-c", "kill -TERM $$"}, {}, process::Stream::Null,
                              process::Stream::Null, process::Stream::Null});
  ASSERT_TRUE(killed.has_value());
  EXPECT_NE(killed->signal, 0);
  EXPECT_FALSE(killed->success());
}
#endif

TEST(Process, ATimeoutEndsTheChildAndKeepsWhatItWrote) {
  auto slow = command({"out=early\n", "err=warned\n", "sleep=20000", "out=late\n"});
  slow.timeout = std::chrono::milliseconds(300);
  const auto began = std::chrono::steady_clock::now();
  auto ended = process::run(slow);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  EXPECT_TRUE(ended->timed_out);
  EXPECT_FALSE(ended->success());
  EXPECT_EQ(ended->out, "early\n");
  EXPECT_EQ(ended->err, "warned\n");
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5));

  // One that ends in time is untouched by its timeout.
  auto quick = command({"out=done\n", "exit=4"});
  quick.timeout = std::chrono::seconds(20);
  auto finished = process::run(quick);
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->timed_out);
  EXPECT_EQ(finished->exit_code, 4);
  EXPECT_EQ(finished->out, "done\n");
}

// Also one longer than Windows' 260 characters, which a Windows child is
// given by its short name.
TEST(Process, WorkingDirectoryIsTheChildsOnly) {
  velkran::testing::TempDir temp;
  fs::path deep = temp.path();
  for (char c : std::string("abcdef")) deep /= std::string(50, c);
  fs::create_directories(platform::extended_length(deep));
  for (const fs::path& dir : {temp.path(), deep}) {
    SCOPED_TRACE(dir.string().size());
    auto cmd = command({"pwd"});
    cmd.cwd = dir;
    auto pwd = process::run(cmd);
    ASSERT_TRUE(pwd.has_value()) << pwd.error().message;
    ASSERT_TRUE(pwd->out.ends_with("\n"));
    fs::path shown = platform::to_path(pwd->out.substr(0, pwd->out.size() - 1));
    EXPECT_TRUE(fs::equivalent(platform::extended_length(shown), platform::extended_length(dir))) << pwd->out;
    EXPECT_FALSE(fs::equivalent(fs::current_path(), dir));
  }
}

TEST(Process, ArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "plain", "two words", "", "\"quoted\"", "back\\slash", "trailing\\", "trailing space\\",
      "\\\\server\\share\\", "a\\\"b", "tab\there", "* ? ; & | < > ^ % $HOME", "straße ✔", "-",
  };
  std::vector<std::string> steps{"args"};
  steps.insert(steps.end(), args.begin(), args.end());
  auto echoed = process::run(command(steps));
  ASSERT_TRUE(echoed.has_value());
  std::string expected;
  for (const auto& arg : args) expected += arg + "\n";
  EXPECT_EQ(echoed->out, expected);
}

TEST(Process, EnvironmentIsOursWithTheCommandsVariablesInPlace) {
  velkran::testing::set_env("VELKRAN_TEST_KEPT", "kept");
  velkran::testing::set_env("VELKRAN_TEST_REPLACED", "ours");
  auto cmd = command({"env=VELKRAN_TEST_KEPT", "env=VELKRAN_TEST_REPLACED", "env=VELKRAN_TEST_NEW",
                      "env=VELKRAN_TEST_UNSET"});
  cmd.env = {{"VELKRAN_TEST_REPLACED", "theirs"}, {"VELKRAN_TEST_NEW", "straße ✔ a=b"}};
  auto run = process::run(cmd);
  // Without variables of its own the child gets ours unchanged.
  auto plain = process::run(command({"env=VELKRAN_TEST_REPLACED", "env=VELKRAN_TEST_NEW"}));
  velkran::testing::set_env("VELKRAN_TEST_KEPT", std::nullopt);
  velkran::testing::set_env("VELKRAN_TEST_REPLACED", std::nullopt);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->out, "kept\ntheirs\nstraße ✔ a=b\nunset\n");
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(plain->out, "ours\nunset\n");
}

TEST(Process, ProgramIsFoundOnThePath) {
  const char* old = std::getenv("PATH");
  std::string saved = old != nullptr ? old : "";
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  velkran::testing::set_env("PATH", fs::path(child()).parent_path().string() + separator + saved);
  // No directory and no extension: the search path (and on Windows PATHEXT) finds it.
  auto found = process::run({"velkran_test_child", {"out=found", "exit=7"}, {}});
  velkran::testing::set_env("PATH", saved);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->out, "found");
  EXPECT_EQ(found->exit_code, 7);

  // The current directory is not searched: a git.exe inside a repository
  // never runs in place of the real one.
  fs::path old_cwd = fs::current_path();
  fs::current_path(fs::path(child()).parent_path());
  auto from_cwd = process::run({"velkran_test_child", {}, {}});
  fs::current_path(old_cwd);
  EXPECT_FALSE(from_cwd.has_value());
}

// Git for Windows puts git.exe in cmd\\ (the directory its installer adds to
// PATH) and bin\\; a relative PATH entry ("." or "bin", as a repository
// could hold) is never searched.
TEST(Process, FindProgramUsesAbsolutePathEntriesOnly) {
#ifdef _WIN32
  const std::string separator = ";";
  const std::string git = "git.exe";
#else
  const std::string separator = ":";
  const std::string git = "git";
#endif
  velkran::testing::TempDir temp;
  for (const char* dir : {"Git/cmd", "Git/bin", "repo", "repo/bin"}) {
    fs::create_directories(temp.path() / dir);
    fs::copy_file(child(), temp.path() / dir / git);
  }
  const char* old = std::getenv("PATH");
  const std::string saved = old != nullptr ? old : "";
  fs::path old_cwd = fs::current_path();
  fs::current_path(temp.path() / "repo");
  struct Case {
    std::string path;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {(temp.path() / "Git/cmd").string(), temp.path() / "Git/cmd" / git},
      {(temp.path() / "Git/bin").string(), temp.path() / "Git/bin" / git},
      {"bin" + separator + "." + separator + (temp.path() / "Git/cmd").string(), temp.path() / "Git/cmd" / git},
      {"bin" + separator + "." + separator + separator + "./bin", std::nullopt},
  };
  for (const Case& c : cases) {
    velkran::testing::set_env("PATH", c.path);
    std::optional<fs::path> found = process::find_program("git");
    EXPECT_EQ(found.has_value(), c.found.has_value()) << c.path;
    if (found && c.found) {
      EXPECT_TRUE(fs::equivalent(*found, *c.found)) << c.path << " -> " << found->string();
    }
  }
  velkran::testing::set_env("PATH", saved);
  fs::current_path(old_cwd);
}

TEST(Process, SafeFromSeveralThreadsAtOnce) {
  std::mutex lock;
  std::vector<std::string> faults;  // what each wrong run gave instead
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string word = std::to_string(t * 100 + i);
        auto echoed = process::run(command({"out=" + word, "err=" + word}));
        if (echoed && echoed->out == word && echoed->err == word && echoed->exit_code == 0) continue;
        std::string fault = !echoed ? "failed: " + echoed.error().message
                                    : "exit " + std::to_string(echoed->exit_code) + ", out '" + echoed->out +
                                          "', err '" + echoed->err + "'";
        std::lock_guard guard(lock);
        faults.push_back(word + ": " + fault);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::string all;
  for (const auto& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

#ifdef _WIN32
namespace {

struct ProbeRun {
  DWORD status = 0;
  std::string report;  // what the probe wrote to DIR/report, if anything
};

// Runs tests/support/interrupt_probe.cpp's SCENARIO with `dir`, started with
// `flags` (which decide the console it gets), and waits for it.
ProbeRun run_probe(const std::string& scenario, const fs::path& dir, DWORD flags) {
  fs::path probe = velkran::testing::program_directory() / "velkran_interrupt_probe.exe";
  std::wstring line = platform::to_path(platform::command_line(platform::from_path(probe),
                                                               {scenario, platform::from_path(dir)}))
                          .native();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ProbeRun run;
  if (!::CreateProcessW(probe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &info)) {
    ADD_FAILURE() << "the probe did not start: " << ::GetLastError();
    return run;
  }
  if (::WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the probe did not end within 60 s";
    ::TerminateProcess(info.hProcess, 1);
  }
  ::GetExitCodeProcess(info.hProcess, &run.status);
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  std::ifstream in(dir / "report");
  std::getline(in, run.report);
  return run;
}

}  // namespace

// A child shares our console, so that Ctrl-C on it reaches the child too (and
// no console window of its own opens); with no console at all, the child gets
// a console without a window rather than a window flashing up.
TEST(Process, ChildSharesOurConsoleOrGetsOneWithoutAWindow) {
  struct Case {
    const char* name;
    DWORD flags;  // how the program using the process layer was started
    const char* child_console;
  };
  const Case cases[] = {
      {"a console without a window", CREATE_NO_WINDOW, "shared"},
      {"no console", DETACHED_PROCESS, "own hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velkran::testing::TempDir dir;
    auto run = run_probe("console", dir.path(), c.flags);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.report, c.child_console);
  }
}

// Ctrl-C on the console reaches the running child; the program waits for the
// child to end and then exits 130, starts no child after it, and exits at
// once when no child runs.
TEST(Process, CtrlCReachesTheChildAndTheProgramExits130AfterIt) {
  struct Case {
    const char* scenario;
    std::vector<const char*> present;  // files that must exist when the probe has ended
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"running", {"child", "child.ended"}, {}},
      {"idle", {}, {}},
      {"pending", {"first", "first.ended"}, {"second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    velkran::testing::TempDir dir;
    // A console of its own (without a window), so that the event reaches the
    // probe and its children alone.
    auto run = run_probe(c.scenario, dir.path(), CREATE_NO_WINDOW);
    EXPECT_EQ(run.status, 130u) << run.report;
    EXPECT_EQ(run.report, "");
    for (const char* file : c.present) EXPECT_TRUE(fs::exists(dir.path() / file)) << file;
    for (const char* file : c.absent) EXPECT_FALSE(fs::exists(dir.path() / file)) << file;
  }
}
#endif

TEST(CommandLine, QuotesByTheWindowsRules) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"new\nline", "\"new\nline\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      // Backslashes are literal unless a quote follows them.
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"end\\\\ x\\\\", "\"end\\\\ x\\\\\\\\\""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"straße", "straße"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote_argument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(platform::command_line("C:\\Program Files\\Git\\cmd\\git.exe", {"commit", "-m", "a b", ""}),
            "\"C:\\Program Files\\Git\\cmd\\git.exe\" commit -m \"a b\" \"\"");
}
