#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "console.hpp"
#include "git/runner.hpp"
#include "log.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace velkran::git;

TEST(DirLabel, LastNormalComponentOrWholePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/work/lib", "lib"}, {"/work/lib/", "lib"}, {"lib", "lib"},    {"/", "/"},
      {".", "."},           {"a/..", "a/.."},      {"a/.", "a"},       {"/work/my lib", "my lib"},
  };
  for (const auto& [dir, label] : cases) EXPECT_EQ(dir_label(dir), label) << dir;
}

class RunnerTest : public ::testing::Test {
 protected:
  velkran::testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

TEST_F(RunnerTest, OutputOutsideARepositoryIsEmptyNotAnError) {
  auto out = git_output(dir_, {"rev-parse", "HEAD"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "");
}

TEST_F(RunnerTest, MissingDirectory) {
  fs::path missing = dir_ / "missing";
  auto out = git_output(missing, {"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "Failed to run: git status in " + missing.string());
  ASSERT_EQ(out.error().causes.size(), 1u);
  EXPECT_FALSE(git_succeeds(missing, {"status"}));
  EXPECT_FALSE(git_run(missing, {"status"}).has_value());
  EXPECT_FALSE(git_run_ok(missing, {"status"}).has_value());
}

TEST_F(RunnerTest, NonZeroExitNamesTheCodeAndFullDirectory) {
  auto run = git_run(dir_, {"rev-parse", "--verify", "HEAD"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().message,
            "git rev-parse --verify HEAD failed in " + dir_.string() + " (exit code: 128)");
  EXPECT_TRUE(run.error().causes.empty());
  auto ok = git_run_ok(dir_, {"rev-parse", "--verify", "HEAD"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(git_succeeds(dir_, {"rev-parse", "--verify", "HEAD"}));
  EXPECT_TRUE(git_succeeds(dir_, {"--version"}));
}

TEST_F(RunnerTest, OutputIsTrimmedAndArgumentsAreNotSplit) {
  ASSERT_TRUE(git_succeeds(dir_, {"init", "-q"}));
  // One argument with spaces and shell characters reaches git untouched.
  ASSERT_TRUE(git_run(dir_, {"config", "velkran.note", "  a b; $(echo x) *  "}).has_value());
  EXPECT_EQ(git_output(dir_, {"config", "velkran.note"}).value(), "a b; $(echo x) *");
  EXPECT_EQ(git_output_untrimmed(dir_, {"config", "velkran.note"}).value(), "  a b; $(echo x) *  ");
}

namespace {

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace

TEST_F(RunnerTest, DebugLogTracesEveryGitProcessWithoutPasswords) {
  set_env("VELKRAN_LOG", "debug");
  set_env("VELKRAN_LOG_STYLE", "never");
  velkran::log::install();
  ::testing::internal::CaptureStderr();
  (void)git_output(dir_, {"config", "--get", "remote.x.url"});
  (void)git_succeeds(dir_ / "missing", {"ls-remote", "https://user:secret@host/r.git"});
  std::string trace = ::testing::internal::GetCapturedStderr();
  unset_env("VELKRAN_LOG");
  unset_env("VELKRAN_LOG_STYLE");
  velkran::log::install();

  EXPECT_NE(trace.find("[DEBUG velkran] git config --get remote.x.url [in " + dir_.string() + "] exit 1 in "),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("git ls-remote https://host/r.git [in " + (dir_ / "missing").string() + "] not started"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
}

// Under a capture, what git writes lands in the transcript, in order with
// the program's own lines, stream by stream: all of it when verbose (after
// the echo line), otherwise only what a git that failed said. The captured
// bytes are not also handed back in the outcome.
TEST_F(RunnerTest, CapturedRunKeepsWhatGitSaysWhenVerboseOrFailing) {
  using velkran::console::Transcript;
  Transcript transcript;
  {
    velkran::console::CaptureScope scope(transcript);
    velkran::console::out("before\n");
    ASSERT_TRUE(git_run(dir_, {"--version"}).has_value());
    velkran::console::set_verbose(true);
    ASSERT_TRUE(git_run_ok(dir_, {"--version"}).value());
    velkran::console::set_verbose(false);
    EXPECT_FALSE(git_run(dir_, {"rev-parse", "--verify", "HEAD"}).has_value());
    velkran::console::err("after\n");
    EXPECT_EQ(velkran::console::capturing(), &transcript);
  }
  EXPECT_EQ(velkran::console::capturing(), nullptr);
  ASSERT_EQ(transcript.chunks.size(), 2u);
  EXPECT_EQ(transcript.chunks[0].first, Transcript::Stream::Out);
  const std::string& out = transcript.chunks[0].second;
  EXPECT_TRUE(out.starts_with("before\n  ▸ [" + dir_label(dir_) + "] git --version\ngit version ")) << out;
  EXPECT_EQ(out.find("git version "), out.rfind("git version ")) << out;
  EXPECT_EQ(transcript.chunks[1].first, Transcript::Stream::Err);
  EXPECT_TRUE(transcript.chunks[1].second.starts_with("fatal: ")) << transcript.chunks[1].second;
  EXPECT_TRUE(transcript.chunks[1].second.ends_with("after\n")) << transcript.chunks[1].second;
}
