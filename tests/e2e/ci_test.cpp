// The ci commands against a real local HTTP(S) server standing in for GitLab.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_gitlab.hpp"
#include "fixture.hpp"

namespace velkran::e2e {
namespace {

const std::string ROOT_API = "/api/v4/projects/group%2Froot/";

std::string pipeline_json(int id, const std::string& status, const std::string& ref = "main",
                          const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"iid\":3,\"status\":\"" + status + "\",\"ref\":\"" + ref +
         "\",\"sha\":\"0123456789abcdef\",\"created_at\":\"2024-05-01T12:34:56.789Z\"," +
         "\"web_url\":\"https://gl.example/p/" + std::to_string(id) + "\",\"user\":{\"id\":1}" + extra + "}";
}

std::string job_json(int id, const std::string& name, const std::string& stage, const std::string& status,
                     const std::string& duration = "null", const std::string& runner = "null") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"stage\":\"" + stage +
         "\",\"status\":\"" + status + "\",\"duration\":" + duration + ",\"runner\":" + runner +
         ",\"web_url\":\"https://gl.example/j/" + std::to_string(id) + "\"}";
}

// One repository whose origin is the fake server's project group/root.
class CiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path remote = sandbox.make_remote("root");
    work = sandbox.clone(remote, "work");
    sandbox.git(work, {"remote", "set-url", "origin", server.base() + "/group/root.git"});
    head = sandbox.git(work, {"rev-parse", "HEAD"});
  }

  RunResult ci(const std::vector<std::string>& args, EnvChanges env = {}) {
    std::vector<std::string> full = {"ci"};
    full.insert(full.end(), args.begin(), args.end());
    env.try_emplace("GITLAB_TOKEN", "env-token");
    env.try_emplace("NO_PROXY", "*");
    return sandbox.velkran(work, full, env);
  }

  void detach() { sandbox.git(work, {"checkout", "--quiet", "--detach"}); }

  Sandbox sandbox;
  FakeGitLab server;
  fs::path work;
  std::string head;
};

TEST_F(CiTest, ListShowsPipelinesOfHeadCommitWithStagesAndJobs) {
  server.on("GET", ROOT_API + "pipelines", 200,
            "[" + pipeline_json(12, "failed") + "," + pipeline_json(11, "success") + "]");
  server.on("GET", ROOT_API + "pipelines/12/jobs", 200,
            "[" + job_json(101, "build", "build", "success", "119.6") + "," +
                job_json(102, "unit", "test", "failed", "42") + "," + job_json(103, "lint", "test", "running") +
                "," + job_json(104, "deploy", "deploy", "manual") + "," + job_json(105, "docs", "deploy", "success") +
                "]");
  // The jobs of pipeline 11 cannot be fetched: its line says so, and the
  // command fails at the end.
  server.on("GET", ROOT_API + "pipelines/11/jobs", 500, R"({"message":"500 Internal Server Error"})");

  RunResult result = ci({"list"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: The jobs of 1 pipeline could not be fetched\n\nCaused by:\n"
            "    root #11: GitLab API GET failed: " +
                server.base() + ROOT_API + "pipelines/11/jobs\n    HTTP status 500: 500 Internal Server Error\n");
  EXPECT_EQ(result.out,
            "  failed #12 main 01234567 2024-05-01 12:34\n"
            "    success build\n"
            "      success 101      build                          2m0s\n"
            "    failed test\n"
            "      failed 102      unit                           42s\n"
            "      running 103      lint                           \n"
            "    created deploy\n"
            "      manual 104      deploy                         \n"
            "      success 105      docs                           \n"
            "  success #11 main 01234567 2024-05-01 12:34 ✘ jobs could not be fetched\n");

  // The bridges of 12 are asked for too (none here: this server has no such
  // route and answers 404, as a GitLab without the endpoint would).
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, ROOT_API + "pipelines?per_page=20&order_by=id&sort=desc&sha=" + head);
  EXPECT_EQ(requests[1].target, ROOT_API + "pipelines/12/jobs?per_page=100");
  EXPECT_EQ(requests[2].target, ROOT_API + "pipelines/12/bridges?per_page=100");
  EXPECT_EQ(requests[3].target, ROOT_API + "pipelines/11/jobs?per_page=100");
  for (const auto& request : requests) EXPECT_EQ(request.token, "env-token");
  EXPECT_EQ(result.out.find("env-token"), std::string::npos);
}

TEST_F(CiTest, ListWithoutPipelinesSaysSo) {
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  RunResult result = ci({"list"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "  No pipelines found.\n");
}

TEST_F(CiTest, ListBranchChoiceDecidesTheFilter) {
  struct Case {
    std::vector<std::string> args;
    bool detached;
    std::string query;  // empty: the command fails
  };
  const std::vector<Case> cases = {
      {{"list", "-b"}, false, "per_page=20&order_by=id&sort=desc&ref=main"},
      {{"list", "--all"}, false, "per_page=20&order_by=id&sort=desc&ref=main"},
      {{"list", "--all", "--branch", "develop"}, false, "per_page=20&order_by=id&sort=desc&ref=develop"},
      {{"list", "-b", "main", "-l", "5"}, true, "per_page=5&order_by=id&sort=desc&ref=main"},
      {{"list", "-b", "feature/a b"}, false, "per_page=20&order_by=id&sort=desc&ref=feature%2Fa%20b"},
      {{"list", "-b"}, true, ""},
      {{"list", "--all"}, true, ""},
  };
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    sandbox.git(work, {"checkout", "--quiet", "main"});
    if (c.detached) detach();
    std::size_t before = server.requests().size();
    RunResult result = ci(c.args);
    auto requests = server.requests();
    if (c.query.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("Error: HEAD is detached in root — specify branch name explicitly"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(requests.size(), before);
    } else {
      ASSERT_EQ(result.status, 0) << result.err;
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().query, c.query);
    }
  }
}

TEST_F(CiTest, TokenAndServerComeFromConfigurationFirst) {
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  // The remote names another server; the configured URL wins, the project
  // path still comes from the remote.
  sandbox.git(work, {"remote", "set-url", "origin", "git@gitlab.invalid:group/root.git"});
  write_file(work / ".velkran.toml",
             "[gitlab]\ntoken = \"config-token\"\nurl = \"" + server.base() + "\"\n");
  RunResult result = ci({"list"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].token, "config-token");
  EXPECT_EQ(requests[0].path, ROOT_API + "pipelines");
}

TEST_F(CiTest, MissingTokenFailsBeforeAnyRequest) {
  RunResult result = ci({"list"}, {{"GITLAB_TOKEN", std::nullopt}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: GitLab API token not configured.\n"
            "Set it with: velkran config set gitlab.token <YOUR_PAT>\n"
            "Or export GITLAB_TOKEN=<YOUR_PAT>\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CiTest, FailedRequestShowsUrlWithoutCredentialsOrToken) {
  server.on("GET", ROOT_API + "pipelines", 500, "{}");
  std::string with_user = "http://alice:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/group/root.git";
  sandbox.git(work, {"remote", "set-url", "origin", with_user});
  RunResult result = ci({"list"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: GitLab API GET failed: " + server.base() + ROOT_API + "pipelines\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("500"), std::string::npos);
  for (const std::string& secret : {"alice", "s3cret", "env-token"}) {
    EXPECT_EQ((result.out + result.err).find(secret), std::string::npos) << secret;
  }
  // The user and password of the origin URL never reach the API.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].authorization, "");
  EXPECT_EQ(server.requests()[0].token, "env-token");
}

TEST_F(CiTest, TokenWithLineBreakIsNeverSent) {
  // It would end the header and start another one of its own.
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  RunResult result = ci({"list"}, {{"GITLAB_TOKEN", "tok\r\nX-Injected: 1"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: GitLab API GET failed: " + server.base() + ROOT_API + "pipelines\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("X-Injected"), std::string::npos) << result.err;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CiTest, UnparsableRemoteIsReported) {
  sandbox.git(work, {"remote", "set-url", "origin", "/srv/git/app"});
  RunResult result = ci({"list"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: Cannot parse remote URL '/srv/git/app' — expected SSH (git@host:path) or HTTPS format\n");

  // No origin at all is git's failure, not an empty URL.
  sandbox.git(work, {"remote", "remove", "origin"});
  RunResult none = ci({"list"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: Failed to get remote URL for 'origin'\n\nCaused by:\n    0: git remote get-url origin failed in " +
                          work.string() + " (exit code: 2)\n    1: error: No such remote 'origin'\n");
  EXPECT_TRUE(server.requests().empty());
}

// A self-managed GitLab under a path (https://host/gitlab): the path of
// gitlab.url is not part of the project's path in an http(s) remote.
TEST_F(CiTest, ServerUnderAPathIsLeftOutOfTheProjectPath) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string remote;
    std::string url;  // gitlab.url
    std::string path;  // of the request
  };
  const std::vector<Case> cases = {
      {server.base() + "/gitlab/group/root.git", server.base() + "/gitlab", "/gitlab" + ROOT_API + "pipelines"},
      {server.base() + "/gitlab/group/root.git", server.base() + "/gitlab/", "/gitlab/" + ROOT_API + "pipelines"},
      // An SSH path never holds the web server's path.
      {"git@127.0.0.1:gitlab/group/root.git", server.base() + "/gitlab",
       "/gitlab/api/v4/projects/gitlab%2Fgroup%2Froot/pipelines"},
      // A project whose group only starts like the path keeps it.
      {server.base() + "/gitlabber/root.git", server.base() + "/gitlab", "/gitlab/api/v4/projects/gitlabber%2Froot/pipelines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote + " " + c.url);
    sandbox.git(work, {"remote", "set-url", "origin", c.remote});
    write_file(work / ".velkran.toml", "[gitlab]\nurl = \"" + c.url + "\"\ntoken = \"t\"\n");
    server.on("GET", c.path, 200, "[]");
    RunResult result = ci({"list", "-b", "main"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(server.requests().back().path, c.path);
  }
}

TEST_F(CiTest, MalformedAnswerIsReportedWithTheMissingField) {
  server.on("GET", ROOT_API + "pipelines", 200, R"([{"id":1,"status":"success","ref":"main"}])");
  RunResult result = ci({"list"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: Failed to parse JSON from: " + server.base() + ROOT_API + "pipelines"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("sha"), std::string::npos) << result.err;
}

TEST_F(CiTest, RedirectsKeepTheTokenOnlyOnTheSameServer) {
  std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/elsewhere";
  server.on("GET", ROOT_API + "pipelines", 302, "", server.base() + "/moved/pipelines");
  server.on("GET", "/moved/pipelines", 302, "", elsewhere);
  server.on("GET", "/elsewhere", 200, "[]");
  RunResult result = ci({"list"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/moved/pipelines");
  EXPECT_EQ(requests[1].token, "env-token");
  EXPECT_EQ(requests[2].path, "/elsewhere");
  EXPECT_FALSE(requests[2].has_token);

  // The other origin refuses the request without the token: the cause is
  // the redirect, not the token.
  server.on("GET", "/elsewhere", 401, R"({"message":"401 Unauthorized"})");
  RunResult refused = ci({"list"});
  EXPECT_EQ(refused.status, 1);
  std::string origin = "http://localhost:" + std::to_string(server.port());
  EXPECT_NE(refused.err.find("HTTP status 401: 401 Unauthorized\n    The request was redirected to " + origin +
                             ", where the token is not sent\n    If GitLab answers there, set gitlab.url to it: "
                             "velkran config set gitlab.url " + origin + "\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("did not accept the token"), std::string::npos) << refused.err;
}

TEST_F(CiTest, JobsTableOfLatestPipelineStaysAlignedWithColours) {
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(7, "running") + "]");
  server.on("GET", ROOT_API + "pipelines/7/jobs", 200,
            "[" + job_json(70, "compile", "build", "success", "119.6", R"({"id":3,"description":"fast box"})") +
                "," + job_json(71, "test", "test", "waiting_for_resource", "null", R"({"id":4})") + "]");
  RunResult plain = ci({"jobs"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "ℹ Using pipeline 7 (running)\n"
            "ID         NAME                           STAGE            STATUS       DURATION   RUNNER\n"
            "70         compile                        build            success      120s       fast box\n"
            "71         test                           test             waiting                 -\n");
  EXPECT_EQ(server.requests().at(0).query, "per_page=1&order_by=id&sort=desc&sha=" + head);

  RunResult coloured = ci({"jobs", "7"}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", std::nullopt}});
  ASSERT_EQ(coloured.status, 0) << coloured.err;
  ASSERT_NE(coloured.out.find('\x1b'), std::string::npos);
  std::string stripped;
  for (std::size_t i = 0; i < coloured.out.size(); ++i) {
    if (coloured.out[i] == '\x1b') {
      i = coloured.out.find('m', i);
      continue;
    }
    stripped += coloured.out[i];
  }
  EXPECT_EQ(stripped, plain.out.substr(plain.out.find('\n') + 1));
}

TEST_F(CiTest, JobsWithoutPipelineForHeadFails) {
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  RunResult result = ci({"jobs"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: No pipelines found for current commit\n");
}

TEST_F(CiTest, LogTakesTheIdAsJobThenAsPipeline) {
  server.on("GET", ROOT_API + "jobs/55/trace", 200, "raw log\nno newline at end");
  server.on("GET", ROOT_API + "pipelines/9/jobs", 200,
            "[" + job_json(90, "a", "s", "success") + "," + job_json(91, "b", "s", "running") + "," +
                job_json(92, "c", "s", "failed") + "]");
  server.on("GET", ROOT_API + "jobs/92/trace", 200, "failure log\n");

  RunResult as_job = ci({"log", "55"});
  ASSERT_EQ(as_job.status, 0) << as_job.err;
  EXPECT_EQ(as_job.out, "raw log\nno newline at end");

  RunResult as_pipeline = ci({"log", "9"});
  ASSERT_EQ(as_pipeline.status, 0) << as_pipeline.err;
  EXPECT_EQ(as_pipeline.out, "ℹ Selected job 92 (c) [failed]\nℹ Job 92 log:\nfailure log\n");
  EXPECT_EQ(server.request_lines(),
            (std::vector<std::string>{"GET " + ROOT_API + "jobs/55/trace", "GET " + ROOT_API + "jobs/9/trace",
                                      "GET " + ROOT_API + "pipelines/9/jobs?per_page=100",
                                      "GET " + ROOT_API + "jobs/92/trace"}));

  // Neither a job nor a pipeline: both answers are the causes.
  RunResult neither = ci({"log", "404"});
  EXPECT_EQ(neither.status, 1);
  EXPECT_EQ(neither.err, "Error: neither job 404 nor pipeline 404 was found\n\nCaused by:\n"
                         "    0: GitLab API GET failed: " + server.base() + ROOT_API + "jobs/404/trace\n"
                         "    1: HTTP status 404: 404 Not found\n"
                         "    2: GitLab API GET failed: " + server.base() + ROOT_API + "pipelines/404/jobs\n"
                         "    3: HTTP status 404: 404 Not found\n");

  // A job that has not started has no log yet (404 from the trace, as
  // GitLab's jobs documentation says), and is no pipeline: its log is empty.
  server.on("GET", ROOT_API + "jobs/66", 200, job_json(66, "later", "test", "pending"));
  RunResult pending = ci({"log", "66"});
  ASSERT_EQ(pending.status, 0) << pending.err;
  EXPECT_EQ(pending.out, "");
}

TEST_F(CiTest, LogWithoutIdUsesLatestPipelineOfHead) {
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(9, "running") + "]");
  server.on("GET", ROOT_API + "pipelines/9/jobs", 200, "[]");
  RunResult result = ci({"log"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "ℹ Pipeline 9 (running)\n");
  EXPECT_EQ(result.err, "Error: No jobs found in pipeline 9\n");
}

TEST_F(CiTest, RunTriggersPipelineOnBranch) {
  server.on("POST", ROOT_API + "pipeline", 201, pipeline_json(30, "created", "release"));
  detach();
  RunResult detached = ci({"run"});
  EXPECT_EQ(detached.status, 1);
  EXPECT_EQ(detached.err, "Error: HEAD is detached — specify --branch\n");
  EXPECT_TRUE(server.requests().empty());

  RunResult result = ci({"run", "--branch", "release"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "⚙ Triggering pipeline on release...\n"
            "✔ Created pipeline 30 [created] on release\n"
            "  https://gl.example/p/30\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, ROOT_API + "pipeline");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, R"({"ref":"release"})");
  EXPECT_EQ(requests[0].token, "env-token");
}

TEST_F(CiTest, RunJobPlaysThenRetries) {
  struct Case {
    int play_status;
    int retry_status;
    std::vector<std::string> paths;  // after the API prefix
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {200, 200, {"jobs/5/play"}, "⚙ Running/retrying job 5...\n✔ Started job 5 (deploy) [pending]\n  https://gl.example/j/5\n", ""},
      {400, 201, {"jobs/5/play", "jobs/5/retry"}, "⚙ Running/retrying job 5...\n✔ Started job 5 (deploy) [pending]\n  https://gl.example/j/5\n", ""},
      {400, 403, {"jobs/5/play", "jobs/5/retry"}, "⚙ Running/retrying job 5...\n",
       "Error: Failed to run job 5: GitLab API POST failed: " + server.base() + ROOT_API +
           "jobs/5/retry\n\nCaused by:\n    HTTP status 403: 403 Forbidden  - Job is not retryable\n"
           "    If the token is the cause: it needs the api scope (read_api is enough for list, jobs and log) "
           "and access to this project\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.play_status * 1000 + c.retry_status);
    FakeGitLab fresh;
    sandbox.git(work, {"remote", "set-url", "origin", fresh.base() + "/group/root.git"});
    fresh.on("POST", ROOT_API + "jobs/5/play", c.play_status, job_json(5, "deploy", "deploy", "pending"));
    // The refusal body GitLab sends for a job that cannot be retried.
    fresh.on("POST", ROOT_API + "jobs/5/retry", c.retry_status,
             c.retry_status == 403 ? R"({"message":"403 Forbidden  - Job is not retryable"})"
                                   : job_json(5, "deploy", "deploy", "pending"));
    // The job form always acts on the root's project.
    RunResult result = ci({"run", "--sub", "nowhere", "--job", "5"});
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.out);
    std::string expected_err = c.err;
    if (!expected_err.empty()) {
      std::string base = server.base();
      expected_err.replace(expected_err.find(base), base.size(), fresh.base());
    }
    EXPECT_EQ(result.err, expected_err);
    std::vector<std::string> expected;
    for (const auto& path : c.paths) expected.push_back("POST " + ROOT_API + path);
    EXPECT_EQ(fresh.request_lines(), expected);
    for (const auto& request : fresh.requests()) {
      EXPECT_TRUE(request.body.empty());
      EXPECT_TRUE(request.content_type.empty()) << request.content_type;
    }
  }
}

TEST_F(CiTest, BumpRetriesLatestPipelineOfHead) {
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  RunResult none = ci({"bump"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: No pipelines found for current commit in root\n");

  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(8, "failed") + "]");
  server.on("POST", ROOT_API + "pipelines/8/retry", 201, pipeline_json(8, "running"));
  RunResult result = ci({"bump"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "ℹ Latest pipeline for HEAD: 8 [failed] on main\n"
            "⚙ Retrying all jobs in pipeline 8...\n"
            "✔ Pipeline 8 retried [running] on main\n"
            "  https://gl.example/p/8\n");
  EXPECT_EQ(server.request_lines().back(), "POST " + ROOT_API + "pipelines/8/retry");
}

TEST_F(CiTest, StopCancelsNewestActivePipelineOfBranch) {
  server.on("GET", ROOT_API + "pipelines", 200,
            "[" + pipeline_json(21, "success") + "," + pipeline_json(20, "pending") + "," +
                pipeline_json(19, "running") + "]");
  server.on("POST", ROOT_API + "pipelines/20/cancel", 200, pipeline_json(20, "canceled"));
  RunResult result = ci({"stop"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "ℹ Cancelling latest running pipeline 20\n"
            "✔ Cancelled pipeline 20 [canceled] on main\n"
            "  https://gl.example/p/20\n");
  EXPECT_EQ(server.request_lines(),
            (std::vector<std::string>{"GET " + ROOT_API + "pipelines?per_page=10&order_by=id&sort=desc&ref=main",
                                      "POST " + ROOT_API + "pipelines/20/cancel"}));

  // Detached: the newest pipelines of every branch, none of them active.
  detach();
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(21, "success") + "]");
  RunResult idle = ci({"stop"});
  EXPECT_EQ(idle.status, 1);
  EXPECT_EQ(idle.err, "Error: No running/pending pipeline found for current branch\n");
  EXPECT_EQ(server.requests().back().query, "per_page=10&order_by=id&sort=desc");
}

TEST_F(CiTest, StopJobCancelsIt) {
  server.on("POST", ROOT_API + "jobs/6/cancel", 200, job_json(6, "e2e", "test", "canceled"));
  RunResult result = ci({"stop", "--job", "6", "99"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "⚙ Cancelling job 6...\n✔ Cancelled job 6 (e2e) [canceled]\n  https://gl.example/j/6\n");
  EXPECT_EQ(server.request_lines(), std::vector<std::string>{"POST " + ROOT_API + "jobs/6/cancel"});
}

// A job's life as GitLab's jobs API shows it: pending, its trace answered
// with 404 ("Job not found or no log file") until the runner sends a first
// part; running, the trace growing; canceling while after_script runs (not
// an end: the log still grows); canceled, with the runner's last line.
struct JobLife {
  std::vector<std::string> statuses = {"pending", "running", "running", "canceling", "canceled"};
  std::vector<std::string> traces = {"", "step 1\n", "step 1\nstep 2 caf\xe9\n",
                                     "step 1\nstep 2 caf\xe9\nRunning after_script\n",
                                     "step 1\nstep 2 caf\xe9\nRunning after_script\nERROR: Job failed: canceled\n"};

  // Serves job `id` of the root project on `server`, one stage per look at it.
  void serve(FakeGitLab& server, int id) const {
    auto statuses_copy = statuses;
    server.on("GET", ROOT_API + "jobs/" + std::to_string(id), [statuses_copy, id](const ReceivedRequest&, int call) {
      Reply reply;
      std::size_t at = std::min<std::size_t>(call, statuses_copy.size() - 1);
      std::string started = at == 0 ? "null" : "\"2024-05-01T12:35:00Z\"";
      reply.body = "{\"id\":" + std::to_string(id) + ",\"name\":\"build\",\"stage\":\"build\",\"status\":\"" +
                   statuses_copy[at] + "\",\"started_at\":" + started + "}";
      return reply;
    });
    auto traces_copy = traces;
    server.on("GET", ROOT_API + "jobs/" + std::to_string(id) + "/trace", [traces_copy](const ReceivedRequest&, int call) {
      Reply reply;
      std::size_t at = std::min<std::size_t>(call, traces_copy.size() - 1);
      if (traces_copy[at].empty()) {
        reply.status = 404;
        reply.body = R"({"message":"404 Job not found or no log file"})";
      } else {
        reply.body = traces_copy[at];
      }
      return reply;
    });
  }
};

TEST_F(CiTest, FollowWaitsForThePendingLogAndStopsOnlyWhenTheJobHasEnded) {
  JobLife life;
  const std::string whole = life.traces.back();
  struct Case {
    std::vector<std::string> args;
    std::string before_log;  // what is printed before the log
  };
  const std::vector<Case> cases = {
      {{"log", "--follow", "77"}, ""},
      {{"log", "--follow"}, "ℹ Pipeline 9 (running)\nℹ Selected job 77 (build) [pending]\nℹ Job 77 log:\n"},
      // 9 is no job: it is read as the pipeline.
      {{"log", "--follow", "9"}, "ℹ Selected job 77 (build) [pending]\nℹ Job 77 log:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A fresh server: the calls count from 0 again.
    FakeGitLab fresh;
    sandbox.git(work, {"remote", "set-url", "origin", fresh.base() + "/group/root.git"});
    fresh.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(9, "running") + "]");
    fresh.on("GET", ROOT_API + "pipelines/9/jobs", 200, "[" + job_json(77, "build", "build", "pending") + "]");
    life.serve(fresh, 77);
    std::size_t before = fresh.requests().size();
    RunResult result = ci(c.args, {{"VELKRAN_CI_POLL_MS", "20"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == c.before_log + whole) << result.out;
    std::vector<std::string> follow;
    auto requests = fresh.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      std::string path = requests[i].path.substr(ROOT_API.size());
      if (path.starts_with("jobs/77")) follow.push_back(path);
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < life.statuses.size(); ++i) {
      expected.push_back("jobs/77");
      expected.push_back("jobs/77/trace");
    }
    EXPECT_EQ(follow, expected);
  }
}

TEST_F(CiTest, CtrlCEndsFollowingAtOnce) {
  SKIP_UNDER_WINE("POSIX signals reach the children here; tests/wine/ctrl_c.sh covers Ctrl-C on Windows");
  server.on("GET", ROOT_API + "jobs/78/trace", 200, "still going\n");
  server.on("GET", ROOT_API + "jobs/78", 200, job_json(78, "build", "build", "running"));
  auto start = std::chrono::steady_clock::now();
  RunResult result = sandbox.run(work, "timeout", {"--preserve-status", "-k", "5", "-s", "INT", "2", velkran_binary(), "ci", "log",
                                                   "--follow", "78"},
                                 {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.out, "still going\n");
}

TEST_F(CiTest, JsonDocumentsHoldTheRecordsAndNothingElseOnStandardOutput) {
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(12, "failed") + "," + pipeline_json(11, "success") + "]");
  server.on("GET", ROOT_API + "pipelines/12/jobs", 200,
            "[" + job_json(101, "build", "build", "success", "119.6", R"({"id":3,"description":"box"})") + "," +
                job_json(102, "unit", "test", "failed") + "]");
  server.on("GET", ROOT_API + "pipelines/11/jobs", 500, R"({"message":"500 Internal Server Error"})");

  RunResult list = ci({"list", "--json"});
  EXPECT_EQ(list.status, 1);  // as without --json: the jobs of 11 are missing
  EXPECT_NE(list.err.find("Error: The jobs of 1 pipeline could not be fetched"), std::string::npos) << list.err;
  auto document = nlohmann::json::parse(list.out);
  EXPECT_EQ(document["version"], 1);
  ASSERT_EQ(document["projects"].size(), 1u);
  const auto& project = document["projects"][0];
  EXPECT_EQ(project["name"], "root");
  ASSERT_EQ(project["pipelines"].size(), 2u);
  const auto& first = project["pipelines"][0];
  EXPECT_EQ(first["id"], 12);
  EXPECT_EQ(first["status"], "failed");
  EXPECT_EQ(first["sha"], "0123456789abcdef");
  EXPECT_EQ(first["web_url"], "https://gl.example/p/12");
  EXPECT_EQ(first["stages"], nlohmann::json::parse(R"([{"name":"build","status":"success"},{"name":"test","status":"failed"}])"));
  ASSERT_EQ(first["jobs"].size(), 2u);
  EXPECT_EQ(first["jobs"][0]["duration"], 119.6);
  EXPECT_EQ(first["jobs"][0]["runner"]["description"], "box");
  EXPECT_TRUE(first["jobs"][1]["runner"].is_null());
  EXPECT_TRUE(first["jobs_error"].is_null());
  const auto& second = project["pipelines"][1];
  EXPECT_TRUE(second["jobs"].is_null());
  EXPECT_EQ(second["jobs_error"],
            nlohmann::json({{"message", "GitLab API GET failed: " + server.base() + ROOT_API + "pipelines/11/jobs"},
                            {"status", 500},
                            {"reason", "500 Internal Server Error"}}));

  RunResult jobs = ci({"jobs", "--json"});
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  EXPECT_EQ(jobs.err, "ℹ Using pipeline 12 (failed)\n");
  auto table = nlohmann::json::parse(jobs.out);
  EXPECT_EQ(table["version"], 1);
  EXPECT_EQ(table["pipeline"], nlohmann::json::parse(R"({"id":12,"status":"failed"})"));
  ASSERT_EQ(table["jobs"].size(), 2u);
  EXPECT_EQ(table["jobs"][1]["name"], "unit");
  EXPECT_EQ(table["jobs"][1]["stage"], "test");
  EXPECT_TRUE(table["jobs"][1]["duration"].is_null());
}

// GitLab's error bodies, as its REST API documentation shows them
// (https://docs.gitlab.com/api/rest/troubleshooting/): the reason is a cause
// under the failing request, with the status and, for 401/403, a token hint.
TEST_F(CiTest, RefusalsShowGitLabsReasonAndStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    int status;
    std::string body;
    std::vector<std::string> shown;  // pieces of standard error
  };
  const std::string url = server.base() + ROOT_API;
  const std::vector<Case> cases = {
      {{"list", "-b", "main"}, "GET", "pipelines", 404, R"({"message":"404 Project Not Found"})",
       {"Error: GitLab API GET failed: " + url + "pipelines\n\nCaused by:\n    HTTP status 404: 404 Project Not Found\n"}},
      {{"run", "-b", "nosuch"}, "POST", "pipeline", 400, R"({"message":{"base":["Reference not found"]}})",
       {"Error: GitLab API POST failed: " + url + "pipeline\n\nCaused by:\n    HTTP status 400: Reference not found\n"}},
      {{"list", "-b", "main"}, "GET", "pipelines", 403,
       R"({"error":"insufficient_scope","error_description":"The request requires higher privileges than provided by the access token.","scope":"api"})",
       {"HTTP status 403: insufficient_scope: The request requires higher privileges than provided by the access "
        "token.\n",
        "it needs the api scope"}},
      {{"list", "-b", "main"}, "GET", "pipelines", 401, R"({"message":"401 Unauthorized"})",
       {"HTTP status 401: 401 Unauthorized\n", "GitLab did not accept the token"}},
      {{"list", "-b", "main"}, "GET", "pipelines", 502,
       "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>nginx</body></html>",
       {"HTTP status 502: 502 Bad Gateway\n"}},
      // A proxy that echoes the request back.
      {{"list", "-b", "main"}, "GET", "pipelines", 400, "PRIVATE-TOKEN: glpat-secret\nHost: x",
       {"HTTP status 400: PRIVATE-TOKEN: ****\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    server.on(c.method, ROOT_API + c.path, c.status, c.body);
    RunResult result = ci(c.args, {{"GITLAB_TOKEN", "glpat-secret"}});
    EXPECT_EQ(result.status, 1);
    for (const auto& piece : c.shown) EXPECT_NE(result.err.find(piece), std::string::npos) << result.err;
    EXPECT_EQ((result.out + result.err).find("glpat-secret"), std::string::npos);
  }
}

TEST_F(CiTest, RetryAfterIsWaitedForAtMostTwice) {
  struct Case {
    int status;
    std::string retry_after;  // empty: no header
    int refusals;             // answers before the listing succeeds
    int requests;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {429, "1", 2, 3, true},
      {503, "1", 1, 2, true},
      {429, "1", 3, 3, false},    // a third refusal is the error
      {503, "", 1, 1, false},     // no Retry-After: no retry
      {429, "120", 1, 1, false},  // longer than a minute: not waited for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.retry_after + " x" + std::to_string(c.refusals));
    FakeGitLab fresh;
    sandbox.git(work, {"remote", "set-url", "origin", fresh.base() + "/group/root.git"});
    fresh.on("GET", ROOT_API + "pipelines", [c](const ReceivedRequest&, int call) {
      Reply reply;
      if (call < c.refusals) {
        reply.status = c.status;
        reply.body = R"({"message":"Retry later"})";
        if (!c.retry_after.empty()) reply.headers["Retry-After"] = c.retry_after;
      } else {
        reply.body = "[]";
      }
      return reply;
    });
    RunResult result = ci({"list", "-b", "main"});
    EXPECT_EQ(fresh.requests().size(), static_cast<std::size_t>(c.requests));
    EXPECT_EQ(result.status, c.succeeds ? 0 : 1) << result.err;
    int waits = c.requests - 1;
    for (int i = 1; i <= waits; ++i) {
      std::string line = "⚠ GitLab answered " + std::to_string(c.status) + " (" +
                         (c.status == 429 ? "too many requests" : "service unavailable") + "): retrying in 1 s (" +
                         std::to_string(i) + " of 2)\n";
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    }
    if (!c.succeeds) {
      EXPECT_NE(result.err.find("HTTP status " + std::to_string(c.status) + ": Retry later"), std::string::npos)
          << result.err;
    }
    if (c.retry_after == "120") {
      EXPECT_NE(result.err.find("GitLab asks to wait 120 s before trying again"), std::string::npos) << result.err;
    }
  }
}

TEST_F(CiTest, StalledServerIsAnErrorNotAHang) {
  server.on("GET", ROOT_API + "pipelines", [](const ReceivedRequest&, int) {
    Reply reply;
    reply.body = "[]";
    reply.delay = std::chrono::milliseconds(3000);
    return reply;
  });
  // Failing at all shows the time-out fired: the server answers after 3 s.
  RunResult result = ci({"list", "-b", "main"}, {{"VELKRAN_HTTP_STALL_TIMEOUT", "1"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: GitLab API GET failed: " + server.base() + ROOT_API + "pipelines\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("the server sent nothing for 1 s"), std::string::npos) << result.err;
}

// Paging as https://docs.gitlab.com/api/rest/#pagination describes it:
// per_page at most 100, the next page named by X-Next-Page (empty on the last).
Responder paged(const std::vector<std::string>& items, std::size_t per_page_cap = 100) {
  return [items, per_page_cap](const ReceivedRequest& request, int) {
    std::size_t per_page = 20;
    std::size_t page = 1;
    for (std::string_view rest = request.query; !rest.empty();) {
      std::size_t amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      if (pair.starts_with("per_page=")) per_page = std::stoul(std::string(pair.substr(9)));
      if (pair.starts_with("page=")) page = std::stoul(std::string(pair.substr(5)));
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    per_page = std::min(per_page, per_page_cap);
    Reply reply;
    std::size_t first = (page - 1) * per_page;
    std::string body = "[";
    for (std::size_t i = first; i < std::min(items.size(), first + per_page); ++i) {
      body += (i == first ? "" : ",") + items[i];
    }
    reply.body = body + "]";
    reply.headers["X-Page"] = std::to_string(page);
    reply.headers["X-Per-Page"] = std::to_string(per_page);
    reply.headers["X-Next-Page"] = first + per_page < items.size() ? std::to_string(page + 1) : "";
    return reply;
  };
}

TEST_F(CiTest, ListsFollowPagesUpToTheLimit) {
  std::vector<std::string> pipelines;
  for (int id = 1000; id > 750; --id) pipelines.push_back(pipeline_json(id, "success"));
  server.on("GET", ROOT_API + "pipelines", paged(pipelines));
  std::vector<std::string> jobs;
  for (int id = 1; id <= 120; ++id) jobs.push_back(job_json(id, "job" + std::to_string(id), "test", "success"));
  server.on("GET", ROOT_API + "pipelines/1000/jobs", paged(jobs));

  RunResult list = ci({"list", "-a", "-l", "150"}, {});
  EXPECT_EQ(list.status, 1);  // only pipeline 1000 has jobs to fetch
  std::vector<std::string> lines;
  for (const auto& request : server.requests()) {
    if (request.path == ROOT_API + "pipelines") lines.push_back(request.query);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"per_page=100&order_by=id&sort=desc&ref=main",
                                             "per_page=100&order_by=id&sort=desc&ref=main&page=2"}));
  std::size_t shown = 0;
  for (std::size_t at = list.out.find("  success #"); at != std::string::npos; at = list.out.find("  success #", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 150u);
  EXPECT_NE(list.out.find("#851 "), std::string::npos);
  EXPECT_EQ(list.out.find("#850 "), std::string::npos);
  EXPECT_NE(list.out.find("      success 120      job120"), std::string::npos);

  std::size_t before = server.requests().size();
  RunResult table = ci({"jobs", "1000"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("\n120        job120 "), std::string::npos);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), before + 3);  // and the bridges
  EXPECT_EQ(requests[before].query, "per_page=100");
  EXPECT_EQ(requests[before + 1].query, "per_page=100&page=2");
  EXPECT_EQ(requests[before + 2].path, ROOT_API + "pipelines/1000/bridges");
}

TEST_F(CiTest, LogStreamsBytesUnchangedAndFallsBackOnlyWhenTheJobIsMissing) {
  // A chunked log holding a Latin-1 byte (not UTF-8) and no final line end.
  const std::vector<std::string> chunks = {"Running with gitlab-runner\n", "caf\xe9 au lait\n", "\x1b[32mok\x1b[0m",
                                           std::string(70000, 'x'), "end"};
  std::string whole;
  for (const auto& chunk : chunks) whole += chunk;
  server.on("GET", ROOT_API + "jobs/55/trace", [chunks](const ReceivedRequest&, int) {
    Reply reply;
    reply.chunks = chunks;
    return reply;
  });
  RunResult streamed = ci({"log", "55"});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_TRUE(streamed.out == whole) << streamed.out.size() << " bytes";

  // Job 9 exists but its log cannot be read: that is the error, pipeline 9
  // is not asked for.
  server.on("GET", ROOT_API + "jobs/9/trace", 500, R"({"message":"500 Internal Server Error"})");
  server.on("GET", ROOT_API + "pipelines/9/jobs", 200, "[" + job_json(90, "a", "s", "failed") + "]");
  server.on("GET", ROOT_API + "jobs/90/trace", 200, "pipeline job log\n");
  std::size_t before = server.requests().size();
  RunResult refused = ci({"log", "9"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: GitLab API GET failed: " + server.base() + ROOT_API +
                             "jobs/9/trace\n\nCaused by:\n    HTTP status 500: 500 Internal Server Error\n");
  EXPECT_EQ(server.requests().size(), before + 1);

  // GitLab says there is no job 9 (404): 9 is read as a pipeline.
  server.on("GET", ROOT_API + "jobs/9/trace", 404, R"({"message":"404 Not found"})");
  RunResult fallback = ci({"log", "9"});
  ASSERT_EQ(fallback.status, 0) << fallback.err;
  EXPECT_EQ(fallback.out, "ℹ Selected job 90 (a) [failed]\nℹ Job 90 log:\npipeline job log\n");
}

TEST_F(CiTest, ColumnsCountTerminalCells) {
  server.on("GET", ROOT_API + "pipelines/7/jobs", 200,
            "[" + job_json(70, "\xe6\xb8\xac\xe8\xa9\xa6", "build", "success", "3", R"({"id":3,"description":""})") +
                "," + job_json(71, "\xf0\x9f\x9a\x80 deploy", "deploy", "manual", "null", R"({"id":4,"description":"box"})") +
                "," + job_json(72, "cafe\xcc\x81", "test", "success", "1.5") + "]");
  RunResult table = ci({"jobs", "7"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "ID         NAME                           STAGE            STATUS       DURATION   RUNNER\n"
            "70         \xe6\xb8\xac\xe8\xa9\xa6                           build            success      3s         -\n"
            "71         \xf0\x9f\x9a\x80 deploy                      deploy           manual                  box\n"
            "72         cafe\xcc\x81                           test             success      2s         -\n");

  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(7, "success") + "]");
  RunResult list = ci({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("      success 70       \xe6\xb8\xac\xe8\xa9\xa6                           3s\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("      manual 71       \xf0\x9f\x9a\x80 deploy                      \n"), std::string::npos)
      << list.out;
}

// A gitlab.url in the project file (which anyone can commit) gets the user's
// own token only when it names the root's server.
TEST_F(CiTest, ProjectFileServerGetsOutsideTokenOnlyWhenItIsTheRootsServer) {
  std::string other = "http://localhost:" + std::to_string(server.port());
  struct Case {
    std::string project_file;
    std::string global_file;
    EnvChanges env;
    bool refused;
    std::string token;  // sent when not refused
  };
  const std::vector<Case> cases = {
      {"[gitlab]\nurl = \"" + other + "\"\n", "", {}, true, ""},
      {"[gitlab]\nurl = \"" + other + "\"\n", "[gitlab]\ntoken = \"global-token\"\n", {}, true, ""},
      {"[gitlab]\nurl = \"" + server.base() + "\"\n", "[gitlab]\ntoken = \"global-token\"\n", {}, false,
       "global-token"},
      {"[gitlab]\nurl = \"" + other + "\"\ntoken = \"project-token\"\n", "", {}, false, "project-token"},
      {"", "[gitlab]\nurl = \"" + other + "\"\n", {}, false, "env-token"},
  };
  server.on("GET", ROOT_API + "pipelines", 200, "[]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project_file + " | " + c.global_file);
    fs::remove(work / ".velkran.toml");
    fs::remove(sandbox.home() / ".config" / "velkran" / "config.toml");
    if (!c.project_file.empty()) write_file(work / ".velkran.toml", c.project_file);
    if (!c.global_file.empty()) {
      fs::create_directories(sandbox.home() / ".config" / "velkran");
      write_file(sandbox.home() / ".config" / "velkran" / "config.toml", c.global_file);
    }
    std::size_t before = server.requests().size();
    RunResult result = ci({"list", "-b", "main"}, c.env);
    if (c.refused) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(server.requests().size(), before);
      EXPECT_NE(result.err.find("Error: Refusing to send the GitLab token to " + other), std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("(" + server.base() + ")"), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("velkran config set --global gitlab.url " + other), std::string::npos) << result.err;
    } else {
      ASSERT_EQ(result.status, 0) << result.err;
      ASSERT_EQ(server.requests().size(), before + 1);
      EXPECT_EQ(server.requests().back().token, c.token);
    }
  }
}

TEST_F(CiTest, StagesShowInTheOrderThePipelineRunsThem) {
  // GitLab lists a pipeline's jobs newest first.
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(12, "running") + "]");
  server.on("GET", ROOT_API + "pipelines/12/jobs", 200,
            "[" + job_json(105, "ship", "deploy", "created") + "," + job_json(104, "unit", "test", "running") + "," +
                job_json(103, "lint", "test", "success") + "," + job_json(101, "compile", "build", "success") + "]");
  RunResult text = ci({"list"});
  ASSERT_EQ(text.status, 0) << text.err;
  std::size_t build = text.out.find(" build\n");
  std::size_t test = text.out.find(" test\n");
  std::size_t deploy = text.out.find(" deploy\n");
  ASSERT_NE(deploy, std::string::npos) << text.out;
  EXPECT_LT(build, test);
  EXPECT_LT(test, deploy);

  RunResult json = ci({"jobs", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["stages"],
            nlohmann::json::parse(R"([{"name":"build","status":"success"},{"name":"test","status":"running"},)"
                                  R"({"name":"deploy","status":"created"}])"));
}

// The create request as GitLab's pipelines documentation gives it:
// {"ref": ..., "variables": [{"key": ..., "value": ...}]}.
TEST_F(CiTest, RunSendsVariablesAndRefusesMalformedOnes) {
  server.on("POST", ROOT_API + "pipeline", 201, pipeline_json(40, "created"));
  write_file(sandbox.dir() / "cert.pem", "-----BEGIN-----\nabc\n");
  RunResult run = ci({"run", "--variable", "DEPLOY=1", "--variable", "ARGS=a=b c", "--variable-file",
                      "CERT=" + (sandbox.dir() / "cert.pem").string(), "--variable", "EMPTY="});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body),
            nlohmann::json::parse(R"({"ref":"main","variables":[{"key":"DEPLOY","value":"1"},)"
                                  R"({"key":"ARGS","value":"a=b c"},{"key":"EMPTY","value":""},)"
                                  R"({"key":"CERT","value":"-----BEGIN-----\nabc\n"}]})"));
  EXPECT_EQ((run.out + run.err).find("abc"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"run", "--variable", "NO_EQUALS"}, 2, "--variable: Value NO_EQUALS is not KEY=VALUE"},
      {{"run", "--variable", "BAD-KEY=1"}, 2, "is not KEY=VALUE with a KEY of letters, digits and _"},
      {{"run", "--variable", "=1"}, 2, "is not KEY=VALUE"},
      {{"run", "--variable-file", "K"}, 2, "is not KEY=VALUE"},
      {{"run", "--job", "5", "--variable", "A=1"}, 2, "excludes"},
      {{"run", "--variable-file", "K=" + (sandbox.dir() / "missing").string()}, 1,
       "Error: Failed to read " + (sandbox.dir() / "missing").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult result = ci(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// Bridge (trigger) jobs as GitLab's "List pipeline trigger jobs" (bridges)
// documentation shows them, each with its downstream_pipeline: a child
// pipeline of the same project, and below it a pipeline of project 55.
TEST_F(CiTest, DownstreamPipelinesShowUnderTheirBridge) {
  auto bridge = [](int id, const std::string& name, const std::string& stage, const std::string& downstream) {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"stage\":\"" + stage +
           "\",\"status\":\"success\",\"duration\":null,\"started_at\":null,\"user\":{\"id\":1},"
           "\"pipeline\":{\"id\":12,\"ref\":\"main\",\"status\":\"running\"},\"downstream_pipeline\":" +
           downstream + "}";
  };
  server.on("GET", ROOT_API + "pipelines", 200, "[" + pipeline_json(12, "running") + "]");
  server.on("GET", ROOT_API + "pipelines/12/jobs", 200, "[" + job_json(101, "compile", "build", "success") + "]");
  server.on("GET", ROOT_API + "pipelines/12/bridges", 200,
            "[" + bridge(102, "child", "deploy", pipeline_json(200, "running")) + "," +
                bridge(103, "later", "deploy", "null") + "]");
  server.on("GET", ROOT_API + "pipelines/200/jobs", 200, "[" + job_json(201, "inner", "test", "running") + "]");
  server.on("GET", ROOT_API + "pipelines/200/bridges", 200,
            "[" + bridge(202, "other-project", "test", pipeline_json(300, "success", "main", R"(,"project_id":55)")) +
                "]");
  server.on("GET", "/api/v4/projects/55/pipelines/300/jobs", 200, "[" + job_json(301, "far", "far", "success") + "]");
  server.on("GET", "/api/v4/projects/55/pipelines/300/bridges", 200,
            "[" + bridge(302, "too-deep", "far", pipeline_json(400, "success")) + "]");

  RunResult text = ci({"list"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "  running #12 main 01234567 2024-05-01 12:34\n"
            "    success build\n"
            "      success 101      compile                        \n"
            "    success deploy\n"
            "      success 102      child                          \n"
            "        ↳ running #200 main 01234567 2024-05-01 12:34\n"
            "          running test\n"
            "            running 201      inner                          \n"
            "            success 202      other-project                  \n"
            "              ↳ success #300 main 01234567 2024-05-01 12:34\n"
            "                success far\n"
            "                  success 301      far                            \n"
            "                  success 302      too-deep                       \n"
            "      success 103      later                          \n");
  // Two levels down and no further: pipeline 400 is never asked for.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path.find("/400/"), std::string::npos);

  RunResult json = ci({"list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto jobs = nlohmann::json::parse(json.out)["projects"][0]["pipelines"][0]["jobs"];
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_FALSE(jobs[0].contains("downstream"));
  EXPECT_EQ(jobs[1]["downstream"]["id"], 200);
  EXPECT_EQ(jobs[1]["downstream"]["jobs"][1]["downstream"]["id"], 300);
  EXPECT_EQ(jobs[1]["downstream"]["jobs"][1]["downstream"]["jobs"][0]["name"], "far");
  EXPECT_TRUE(jobs[2]["downstream"].is_null());

  RunResult table = ci({"jobs", "12"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("102        child                          deploy           success                 -\n"
                           "  ↳ running #200 main 01234567 2024-05-01 12:34\n"
                           "    201    inner                          test             running                 -\n"),
            std::string::npos)
      << table.out;
}

// Answers the newest pipeline of the HEAD commit with each of `statuses` in
// turn (the last one for ever).
Responder head_pipeline(int id, std::vector<std::string> statuses) {
  return [id, statuses](const ReceivedRequest&, int call) {
    Reply reply;
    reply.body = "[" + pipeline_json(id, statuses[std::min<std::size_t>(call, statuses.size() - 1)]) + "]";
    return reply;
  };
}

TEST_F(CiTest, WaitEndsWithThePipelinesOutcome) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> statuses;
    int status;
    std::string err;  // the end of standard error
  };
  const std::vector<Case> cases = {
      {{"wait"}, {"pending", "running", "running", "success"}, 0,
       "root #12 pending\nroot #12 running\nroot #12 success\n"},
      {{"list", "--wait"}, {"running", "failed"}, 1,
       "root #12 failed\nError: 1 pipeline did not succeed\n\nCaused by:\n    root #12 failed\n"},
      {{"wait"}, {"canceling", "canceled"}, 1, "Error: 1 pipeline did not succeed\n\nCaused by:\n    root #12 canceled\n"},
      {{"wait", "--timeout", "1"}, {"running"}, 124,
       "root #12 running\nError: Gave up waiting after 1s: 1 pipeline is still running\n\nCaused by:\n"
       "    root #12 running\n"},
  };
  server.on("GET", ROOT_API + "pipelines/12/jobs", 200, "[" + job_json(101, "compile", "build", "success") + "]");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    server.on("GET", ROOT_API + "pipelines", head_pipeline(12, c.statuses));
    auto start = std::chrono::steady_clock::now();
    RunResult result = ci(c.args, {{"VELKRAN_CI_POLL_MS", "20"}});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
    // The listing of the pipelines as they ended.
    EXPECT_TRUE(result.out.starts_with("  " + c.statuses.back() + " #12 main")) << result.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }

  // No pipeline for the HEAD commit: nothing to wait for.
  server.on("GET", ROOT_API + "pipelines", [](const ReceivedRequest&, int) { return Reply{200, "[]", {}, {}, {}}; });
  RunResult none = ci({"wait"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "root no pipeline for its HEAD commit\n");
  EXPECT_EQ(none.out, "  No pipelines found.\n");
}

// The standard project with every repository's origin on the fake server.
TEST(CiTreeTest, RecursiveListVisitsEachRepositoryOnceAndGoesOnAfterFailures) {
  Sandbox sandbox;
  FakeGitLab server;
  Project project = make_project(sandbox, /*init_extra=*/true);
  auto set_origin = [&](const fs::path& dir, const std::string& url) {
    sandbox.git(dir, {"remote", "set-url", "origin", url});
  };
  set_origin(project.work, server.base() + "/group/root.git");
  set_origin(project.work / "app", server.base() + "/group/app.git");
  set_origin(project.work / "app" / "lib", server.base() + "/group/lib.git");
  set_origin(project.work / "libs" / "lib", server.base() + "/group/lib.git");
  // A submodule whose remote names another server never receives the token.
  set_origin(project.work / "extra", "http://localhost:" + std::to_string(server.port()) + "/group/extra.git");
  server.on("GET", "/api/v4/projects/group%2Froot/pipelines", 200, "[]");
  server.on("GET", "/api/v4/projects/group%2Fapp/pipelines", 500, "{}");
  server.on("GET", "/api/v4/projects/group%2Flib/pipelines", 200, "[]");

  server.on("GET", "/api/v4/projects/group%2Fapp/pipelines", 500, R"({"message":"boom"})");

  // Every project is listed; those that could not be are said with GitLab's
  // reason as they come, and the command fails at the end.
  RunResult result = sandbox.velkran(project.work, {"ci", "list", "-r", "-b", "main"},
                                     {{"GITLAB_TOKEN", "env-token"}, {"NO_PROXY", "*"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "root\n  No pipelines found.\n"
            "\napp\n"
            "\napp/lib\n  No pipelines found.\n"
            "\nextra\n");
  const std::string app_failure = "GitLab API GET failed: " + server.base() + "/api/v4/projects/group%2Fapp/pipelines";
  const std::string extra_failure = "Refusing to send the GitLab token to http://localhost:" +
                                    std::to_string(server.port()) + ": only the root repository's server (" +
                                    server.base() + ") is trusted without gitlab.url";
  EXPECT_EQ(result.err, "  ✘ " + app_failure + "\n    HTTP status 500: boom\n  ✘ " + extra_failure +
                            "\nError: 2 projects of the tree could not be listed\n\nCaused by:\n    0: app: " +
                            app_failure + "\n    1: extra: " + extra_failure + "\n");
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/v4/projects/group%2Froot/pipelines",
                                             "/api/v4/projects/group%2Fapp/pipelines",
                                             "/api/v4/projects/group%2Flib/pipelines"}));

  // The same walk as one JSON document: failed projects carry their error.
  RunResult json = sandbox.velkran(project.work, {"ci", "list", "-r", "-b", "main", "--json"},
                                   {{"GITLAB_TOKEN", "env-token"}, {"NO_PROXY", "*"}});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, result.err);
  auto document = nlohmann::json::parse(json.out);
  std::vector<std::string> names;
  for (const auto& entry : document["projects"]) {
    names.push_back(entry["name"]);
    EXPECT_EQ(entry.contains("error"), entry["name"] == "app" || entry["name"] == "extra") << entry.dump();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"root", "app", "app/lib", "extra"}));
  EXPECT_EQ(document["projects"][1]["error"],
            nlohmann::json({{"message", app_failure}, {"status", 500}, {"reason", "boom"}}));
  // No answer at all: no status, the reason is why.
  EXPECT_EQ(document["projects"][3]["error"]["status"], nullptr);
  EXPECT_EQ(document["projects"][3]["error"]["message"], extra_failure);
}

TEST(CiTreeTest, SubmoduleArgumentSelectsItsProject) {
  Sandbox sandbox;
  FakeGitLab server;
  Project project = make_project(sandbox);
  sandbox.git(project.work, {"remote", "set-url", "origin", server.base() + "/group/root.git"});
  sandbox.git(project.work / "libs" / "lib", {"remote", "set-url", "origin", server.base() + "/group/lib.git"});
  std::string head = sandbox.git(project.work / "libs" / "lib", {"rev-parse", "HEAD"});
  server.on("GET", "/api/v4/projects/group%2Flib/pipelines", 200, "[]");
  for (const std::string& name : {"./libs/lib/", "libs/lib"}) {
    RunResult result = sandbox.velkran(project.work, {"ci", "list", name},
                                       {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(server.requests().back().query, "per_page=20&order_by=id&sort=desc&sha=" + head);
  }
  // With the server configured, a submodule's project needs no root remote.
  sandbox.git(project.work, {"remote", "remove", "origin"});
  fs::create_directories(sandbox.home() / ".config" / "velkran");
  write_file(sandbox.home() / ".config" / "velkran" / "config.toml", "[gitlab]\nurl = \"" + server.base() + "\"\n");
  RunResult configured = sandbox.velkran(project.work, {"ci", "list", "libs/lib"},
                                         {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}});
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_EQ(server.requests().back().path, "/api/v4/projects/group%2Flib/pipelines");

  RunResult missing = sandbox.velkran(project.work, {"ci", "list", "nope/"}, {{"GITLAB_TOKEN", "t"}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Submodule 'nope' not found\n");
}

TEST(CiTreeTest, WaitWatchesEveryProjectOfTheTree) {
  Sandbox sandbox;
  FakeGitLab server;
  Project project = make_project(sandbox);
  // The tree's projects: root, app and app/lib (libs/lib is another copy of
  // lib, listed once).
  sandbox.git(project.work, {"remote", "set-url", "origin", server.base() + "/group/root.git"});
  sandbox.git(project.work / "app", {"remote", "set-url", "origin", server.base() + "/group/app.git"});
  sandbox.git(project.work / "app" / "lib", {"remote", "set-url", "origin", server.base() + "/group/lib.git"});
  server.on("GET", "/api/v4/projects/group%2Froot/pipelines", head_pipeline(12, {"running", "success"}));
  server.on("GET", "/api/v4/projects/group%2Fapp/pipelines", head_pipeline(23, {"success"}));
  // The library's server asks once to come back later (Retry-After), then
  // tells of a pipeline that fails.
  server.on("GET", "/api/v4/projects/group%2Flib/pipelines", [](const ReceivedRequest&, int call) {
    Reply reply;
    if (call == 1) {
      reply.status = 429;
      reply.headers["Retry-After"] = "1";
      reply.body = R"({"message":"Retry later"})";
      return reply;
    }
    reply.body = "[" + pipeline_json(34, call < 3 ? "running" : "failed") + "]";
    return reply;
  });
  RunResult result = sandbox.velkran(project.work, {"ci", "wait", "-r"},
                                     {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}, {"VELKRAN_CI_POLL_MS", "20"}});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(result.err.ends_with("Error: 1 pipeline did not succeed\n\nCaused by:\n    app/lib #34 failed\n"))
      << result.err;
  EXPECT_NE(result.err.find("root #12 success\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("app #23 success\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("retrying in 1 s"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("root\n  success #12 main"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\napp/lib\n  failed #34 main"), std::string::npos) << result.out;
}

TEST(CiHttpsTest, ServerCertificateIsVerifiedAgainstTrustedRoots) {
  SKIP_UNDER_WINE("Schannel trusts the Windows certificate store, not CURL_CA_BUNDLE");
  Sandbox sandbox;
  TlsFiles tls = make_tls_files(sandbox.dir() / "tls");
  FakeGitLab server(&tls);
  fs::path work = sandbox.clone(sandbox.make_remote("root"), "work");
  sandbox.git(work, {"remote", "set-url", "origin", server.base() + "/group/root.git"});
  server.on("GET", ROOT_API + "pipelines", 200, "[]");

  RunResult untrusted = sandbox.velkran(work, {"ci", "list"}, {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.find("Error: GitLab API GET failed: " + server.base() + ROOT_API + "pipelines"),
            std::string::npos)
      << untrusted.err;

  RunResult trusted = sandbox.velkran(work, {"ci", "list"},
                                      {{"GITLAB_TOKEN", "t"}, {"NO_PROXY", "*"}, {"CURL_CA_BUNDLE", tls.ca.string()}});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out, "  No pipelines found.\n");
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().back().token, "t");
}

}  // namespace
}  // namespace velkran::e2e
