// SIGINT or SIGTERM sent to velkran alone (not to its process group) while
// git runs: the signal reaches git, and velkran exits 128 + signal after it.
// Ctrl-C during foreach reaches every command running at the time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture.hpp"

extern char** environ;

namespace velkran::e2e {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`, checking every 20 ms.
template <typename Check>
bool wait_for(Check done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(Interrupt, ReachesTheRunningGitAndVelkranExitsAfterIt) {
  SKIP_UNDER_WINE("POSIX signals reach the children here; tests/wine/ctrl_c.sh covers Ctrl-C on Windows");
  for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    Sandbox sandbox;
    // A git that records its process id and then takes its time, as a slow
    // fetch or hook would.
    fs::path bin = sandbox.dir() / "bin";
    write_file(bin / "git", "#!/bin/sh\necho $$ > \"$0.pid.tmp\" && mv \"$0.pid.tmp\" \"$0.pid\"\nexec sleep 60\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    // The top of a working copy as velkran sees it before starting git.
    fs::create_directories(sandbox.dir() / ".git");

    std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    std::string home = "HOME=" + sandbox.home().string();
    std::vector<char*> env = {path.data(), home.data(), nullptr};
    std::string binary = velkran_binary();
    std::vector<char*> argv = {binary.data(), const_cast<char*>("status"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, sandbox.dir().c_str());
    pid_t velkran = 0;
    ASSERT_EQ(posix_spawn(&velkran, binary.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    fs::path pid_file = bin / "git.pid";
    ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file); }, 10s)) << "git never started";
    pid_t git = std::stoi(read_file(pid_file));

    ASSERT_EQ(::kill(velkran, signal), 0);
    int wait_status = 0;
    bool ended = wait_for([&] { return ::waitpid(velkran, &wait_status, WNOHANG) == velkran; }, 10s);
    if (!ended) ::kill(velkran, SIGKILL);
    ASSERT_TRUE(ended) << "velkran did not end";
    ASSERT_TRUE(WIFEXITED(wait_status)) << "velkran died of signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), status);
    // velkran waited for git, so git has ended and been reaped.
    bool git_gone = ::kill(git, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(git_gone) << "git (pid " << git << ") is still running";
    if (!git_gone) ::kill(git, SIGKILL);
  }
}

// Ctrl-C while foreach runs a command in four repositories at once: typed
// at a terminal (the signal goes to velkran's whole process group, as a
// terminal sends it) and sent to velkran alone (passed on by velkran). Every
// command gets it, and velkran exits 130 once they have all ended.
TEST(Interrupt, CtrlCReachesEveryCommandOfForeach) {
  SKIP_UNDER_WINE("POSIX signals reach the children here; tests/wine/ctrl_c.sh covers Ctrl-C on Windows");
  for (bool whole_group : {true, false}) {
    SCOPED_TRACE(whole_group ? "to the process group" : "to velkran alone");
    Sandbox sandbox;
    Project project = make_project(sandbox);
    fs::path marks = sandbox.dir() / "marks";
    fs::create_directories(marks);
    // Each command says it is ready, then waits; on SIGINT it leaves a mark
    // and ends (a background sleep so that the shell itself takes the signal).
    std::string script =
        "m=\"$MARKS/r$(echo \"$VELKRAN_PATH\" | tr / _)\"; "
        "trap 'touch \"$m.interrupted\"; kill $pid; exit 5' INT; "
        "sleep 60 >/dev/null 2>&1 & pid=$!; touch \"$m.ready\"; wait";

    std::string path = std::string("PATH=") + std::getenv("PATH");
    std::string home = "HOME=" + sandbox.home().string();
    std::string marks_var = "MARKS=" + marks.string();
    std::vector<char*> env = {path.data(), home.data(), marks_var.data(), nullptr};
    std::string binary = velkran_binary();
    std::vector<std::string> words = {binary, "-j", "4", "foreach", "sh", "-c", script};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, project.work.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t velkran = 0;
    ASSERT_EQ(posix_spawn(&velkran, binary.c_str(), &actions, &attributes, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    const std::vector<std::string> repositories = {"r.", "rapp", "rapp_lib", "rlibs_lib"};
    bool all_ready = wait_for(
        [&] {
          return std::ranges::all_of(repositories, [&](const std::string& r) { return fs::exists(marks / (r + ".ready")); });
        },
        20s);
    if (!all_ready) ::kill(-velkran, SIGKILL);
    ASSERT_TRUE(all_ready) << "the commands never all started";

    ASSERT_EQ(::kill(whole_group ? -velkran : velkran, SIGINT), 0);
    int wait_status = 0;
    bool ended = wait_for([&] { return ::waitpid(velkran, &wait_status, WNOHANG) == velkran; }, 10s);
    if (!ended) ::kill(-velkran, SIGKILL);
    ASSERT_TRUE(ended) << "velkran did not end";
    ASSERT_TRUE(WIFEXITED(wait_status)) << "velkran died of signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 130);
    for (const std::string& r : repositories) {
      EXPECT_TRUE(fs::exists(marks / (r + ".interrupted"))) << r << " never got the interrupt";
    }
  }
}

}  // namespace
}  // namespace velkran::e2e
