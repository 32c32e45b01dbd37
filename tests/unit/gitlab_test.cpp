#include <gtest/gtest.h>

#include "ci/format.hpp"
#include "console.hpp"
#include "gitlab/api_error.hpp"
#include "gitlab/http.hpp"
#include "gitlab/records.hpp"
#include "gitlab/remote.hpp"
#include "text.hpp"

namespace velkran {
namespace {

TEST(RemoteUrlTest, ParsesEveryKnownForm) {
  struct Case {
    std::string url, base, project;
  };
  const std::vector<Case> cases = {
      {"git@host:group/sub/app.git", "https://host", "group/sub/app"},
      // The port of an ssh:// URL is the SSH server's, not the web server's.
      {"ssh://git@host:2222/group/app", "https://host", "group/app"},
      {"ssh://[::1]:2222/group/app", "https://[::1]", "group/app"},
      {"ssh://host/app", "https://host", "app"},
      {"http://host/group/app/", "http://host", "group/app"},
      // User name and password never reach the API.
      {"https://user:pw@host/group/app.git.git", "https://host", "group/app"},
      {"http://tok@host:8080/group/app", "http://host:8080", "group/app"},
      // The user information ends at the last "@" before the host.
      {"a@b@host:group/app", "https://host", "group/app"},
      {"ssh://a@b@host/group/app", "https://host", "group/app"},
      {"  https://host/a/b.git/  ", "https://host", "a/b"},
      {"https://host/.git", "https://host", ""},
  };
  for (const auto& c : cases) {
    auto parsed = gitlab::parse_remote_url(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->base_url, c.base) << c.url;
    EXPECT_EQ(parsed->project_path, c.project) << c.url;
  }
}

TEST(RemoteUrlTest, RejectsOtherForms) {
  const std::string unknown = "' — expected SSH (git@host:path) or HTTPS format";
  struct Case {
    std::string url, message;
  };
  const std::vector<Case> cases = {
      {"https://host", "Cannot parse HTTPS URL: no path component"},
      {"http://host", "Cannot parse HTTPS URL: no path component"},
      {"https://host//", "Cannot parse HTTPS URL: no path component"},
      {"ssh://git@host", "Cannot parse SSH URL: no path component"},
      {"", "Cannot parse remote URL '" + unknown},
      {"/srv/git/app", "Cannot parse remote URL '/srv/git/app" + unknown},
      {"file:///srv/app", "Cannot parse remote URL 'file:///srv/app" + unknown},
      {"gitlab:group/app", "Cannot parse remote URL 'gitlab:group/app" + unknown},
      {"us:er@host/app", "Cannot parse remote URL 'us:er@host/app" + unknown},
      {"https://", "Cannot parse remote URL 'https://" + unknown},
      // An empty host is no host.
      {"git@:x", "Cannot parse remote URL 'git@:x" + unknown},
      {"ssh://git@:22/x", "Cannot parse remote URL 'ssh://:22/x" + unknown},
      // A "/" before the colon makes it a local path, as git reads it.
      {"a@b/:x", "Cannot parse remote URL 'a@b/:x" + unknown},
      // Nothing in the host may end the authority early.
      {"ssh://?q/app", "Cannot parse remote URL 'ssh://?q/app" + unknown},
      {"git@ho st:app", "Cannot parse remote URL 'git@ho st:app" + unknown},
  };
  for (const auto& c : cases) {
    auto parsed = gitlab::parse_remote_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(RemoteUrlTest, ProjectEncodesOnlySlashes) {
  EXPECT_EQ(gitlab::encode_project("group/sub/my app+x"), "group%2Fsub%2Fmy app+x");
}

TEST(RemoteUrlTest, ServerPathIsLeftOutOfAWebRemotesPath) {
  struct Case {
    std::string remote;
    std::string server;
    std::string project;
  };
  const std::vector<Case> cases = {
      {"https://host/gitlab/group/app.git", "https://host/gitlab", "group/app"},
      {"https://host/gitlab/group/app.git", "https://host/gitlab/", "group/app"},
      {"https://host/a/b/group/app", "https://host/a/b", "group/app"},
      {"https://host/group/app.git", "https://host", "group/app"},
      {"https://host/gitlabber/app.git", "https://host/gitlab", "gitlabber/app"},
      {"https://host/gitlab", "https://host/gitlab", "gitlab"},  // nothing would be left
      {"git@host:gitlab/app.git", "https://host/gitlab", "gitlab/app"},
      {"ssh://git@host/gitlab/app.git", "https://host/gitlab", "gitlab/app"},
  };
  for (const auto& c : cases) {
    auto remote = gitlab::parse_remote_url(c.remote);
    ASSERT_TRUE(remote) << c.remote;
    EXPECT_EQ(gitlab::project_on_server(*remote, c.server), c.project) << c.remote << " " << c.server;
  }
}

TEST(RemoteUrlTest, OriginIgnoresCredentialsPathAndDefaultPort) {
  EXPECT_EQ(gitlab::url_origin("https://u:p@Host:443/a?b"), "https://host");
  EXPECT_EQ(gitlab::url_origin("http://host:80/x"), "http://host");
  EXPECT_NE(gitlab::url_origin("http://host/x"), gitlab::url_origin("https://host/x"));
  EXPECT_NE(gitlab::url_origin("https://host:8443/x"), gitlab::url_origin("https://host/x"));
}

TEST(CiRecordsTest, DecodesJobsWithOptionalMembers) {
  auto jobs = gitlab::decode_jobs(R"([
    {"id":1,"name":"a","stage":"s","status":"success","duration":null,"runner":null},
    {"id":2,"name":"b","stage":"s","status":"failed","duration":42,"web_url":"u",
     "runner":{"id":7,"description":"box","extra":true},"pipeline":{"id":3,"ref":"main","status":"failed"}}
  ])");
  ASSERT_TRUE(jobs) << jobs.error().message;
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_FALSE((*jobs)[0].duration);
  EXPECT_FALSE((*jobs)[0].runner);
  EXPECT_FALSE((*jobs)[0].pipeline);
  EXPECT_EQ((*jobs)[1].duration, 42.0);
  EXPECT_EQ((*jobs)[1].runner->description, "box");
  EXPECT_EQ((*jobs)[1].pipeline->id, 3u);
}

TEST(CiRecordsTest, DecodesBridgesWithTheirDownstreamPipelines) {
  auto bridges = gitlab::decode_bridges(R"([
    {"id":5,"name":"child","stage":"deploy","status":"success","downstream_pipeline":
      {"id":7,"sha":"abc","ref":"main","status":"running","project_id":55,"web_url":"u"}},
    {"id":6,"name":"later","stage":"deploy","status":"manual","downstream_pipeline":null}
  ])");
  ASSERT_TRUE(bridges) << bridges.error().message;
  ASSERT_EQ(bridges->size(), 2u);
  EXPECT_TRUE((*bridges)[0].bridge);
  ASSERT_TRUE((*bridges)[0].downstream);
  EXPECT_EQ((*bridges)[0].downstream->pipeline.id, 7u);
  EXPECT_EQ((*bridges)[0].downstream->project_id, 55u);
  EXPECT_FALSE((*bridges)[1].downstream);
  auto broken = gitlab::decode_bridges(R"([{"id":5,"name":"c","stage":"d","status":"success",
    "downstream_pipeline":{"id":7,"ref":"main","status":"running"}}])");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("sha"), std::string::npos);
}

TEST(CiRecordsTest, DecodesPipelineIgnoringExtras) {
  auto pipeline = gitlab::decode_pipeline(
      R"({"id":18446744073709551615,"status":"running","ref":"main","sha":"abc","user":{"name":"x"},
          "detailed_status":{"icon":"i"},"created_at":null,"web_url":"https://w"})");
  ASSERT_TRUE(pipeline) << pipeline.error().message;
  EXPECT_EQ(pipeline->id, 18446744073709551615u);
  EXPECT_FALSE(pipeline->created_at);
  EXPECT_EQ(pipeline->web_url, "https://w");
}

TEST(CiRecordsTest, RejectsMalformedRecordsNamingTheMember) {
  struct Case {
    std::string json, named;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"status":"s","ref":"r"})", "sha"},
      {R"({"id":1,"status":"s","ref":"r","sha":null})", "sha"},
      {R"({"id":-1,"status":"s","ref":"r","sha":"x"})", "id"},
      {R"({"id":1.5,"status":"s","ref":"r","sha":"x"})", "id"},
      {R"({"id":"1","status":"s","ref":"r","sha":"x"})", "id"},
      {R"({"id":1,"id":2,"status":"s","ref":"r","sha":"x"})", "id"},
      {R"({"id":1,"status":"s","ref":"r","sha":"x","iid":"2"})", "iid"},
      {R"({"id":1,"status":"s","ref":"r","sha":"x"} x)", ""},
      {R"({"id":1,"status":"s")", ""},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    auto pipeline = gitlab::decode_pipeline(c.json);
    ASSERT_FALSE(pipeline) << c.json;
    EXPECT_NE(pipeline.error().message.find(c.named), std::string::npos) << pipeline.error().message;
  }
  auto job = gitlab::decode_job(R"({"id":1,"name":"n","stage":"s","status":"x","runner":{"description":"d"}})");
  ASSERT_FALSE(job);
  EXPECT_NE(job.error().message.find("id"), std::string::npos);
  EXPECT_FALSE(gitlab::decode_job(R"({"id":1,"name":"n","stage":"s","status":"x","pipeline":{"id":1,"ref":"r"}})"));
}

TEST(CiRecordsTest, StatusLabels) {
  console::set_color_enabled(false);
  EXPECT_EQ(gitlab::status_label("waiting_for_resource"), "waiting");
  EXPECT_EQ(gitlab::status_label("Running"), "Running");
  console::set_color_enabled(true);
  EXPECT_EQ(gitlab::status_label("waiting_for_resource"), console::paint("waiting", console::yellow));
  EXPECT_EQ(gitlab::status_label("running"), console::paint("running", console::blue | console::bold));
  EXPECT_EQ(gitlab::status_label("Running"), "Running");
  console::set_color_enabled(false);
}

TEST(ApiErrorTest, ReasonFromEveryShapeGitLabAnswersWith) {
  // Shapes from https://docs.gitlab.com/api/rest/troubleshooting/ (status
  // codes and error bodies) and from GitLab's OAuth scope check.
  struct Case {
    std::string body, reason;
  };
  const std::vector<Case> cases = {
      {R"({"message":"404 Project Not Found"})", "404 Project Not Found"},
      {R"({"message":{"base":["Reference not found"]}})", "Reference not found"},
      {R"({"message":{"ref":["is empty"],"variables":["bad","worse"]}})", "ref: is empty; variables: bad, worse"},
      {R"({"error":"insufficient_scope","error_description":"The request requires higher privileges than provided by the access token.","scope":"api"})",
       "insufficient_scope: The request requires higher privileges than provided by the access token."},
      {R"({"error":"invalid_token","error_description":"Token was revoked. You have to re-authorize from the user."})",
       "invalid_token: Token was revoked. You have to re-authorize from the user."},
      {R"({"message":"403 Forbidden  - Job is not retryable"})", "403 Forbidden  - Job is not retryable"},
      {R"(["just","texts"])", "just, texts"},
      {R"({"other":1})", ""},
      {"Retry later\nsecond line", "Retry later"},
      {"\n\n  <html><head><title>502 Bad Gateway</title></head><body>x</body></html>", "502 Bad Gateway"},
      {"bad\x1b[31mred\x07", "bad [31mred"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gitlab::error_reason(c.body), c.reason) << c.body;

  std::string long_reason = gitlab::error_reason("{\"message\":\"" + std::string(500, 'x') + "\"}");
  EXPECT_EQ(text::char_count(long_reason), gitlab::REASON_LIMIT);
  EXPECT_TRUE(long_reason.ends_with("…"));
  std::string long_wide = gitlab::error_reason(std::string(300, 'a') + "\u00e9\u00e9");
  EXPECT_EQ(text::from_utf8_lossy(long_wide), long_wide);
}

TEST(ApiErrorTest, CauseNamesStatusAndHintsAtTheTokenOnlyFor401And403) {
  EXPECT_EQ(gitlab::refusal_cause(404, R"({"message":"404 Not found"})"), "HTTP status 404: 404 Not found");
  EXPECT_EQ(gitlab::refusal_cause(500, ""), "HTTP status 500");
  EXPECT_NE(gitlab::refusal_cause(401, "{}").find("gitlab.token"), std::string::npos);
  EXPECT_NE(gitlab::refusal_cause(403, "{}").find("api scope"), std::string::npos);
}

TEST(ApiErrorTest, RedirectToAnotherOriginIsTheHintInsteadOfTheToken) {
  std::string cause = gitlab::refusal_cause(401, R"({"message":"401 Unauthorized"})", "https://other");
  EXPECT_EQ(cause,
            "HTTP status 401: 401 Unauthorized\nThe request was redirected to https://other, where the token is not "
            "sent\nIf GitLab answers there, set gitlab.url to it: velkran config set gitlab.url https://other");
  EXPECT_EQ(gitlab::refusal_cause(404, "{}", "https://other"), "HTTP status 404");
}

TEST(ApiErrorTest, RefusalIsReadBackFromTheCauses) {
  Error refused = Error{"HTTP status 401: 401 Unauthorized\nGitLab did not accept the token", {}}.wrap("GET failed");
  auto refusal = gitlab::refusal_of(refused);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 401);
  EXPECT_EQ(refusal->reason, "401 Unauthorized");
  auto bare = gitlab::refusal_of(Error{"GET failed", {"HTTP status 500"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 500);
  EXPECT_EQ(bare->reason, "");
  EXPECT_FALSE(gitlab::refusal_of(Error{"GET failed", {"no connection within 30 s"}}));
}

TEST(ApiErrorTest, RetryAfterInSecondsOrAsDate) {
  const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(gitlab::retry_after_seconds("5", now), 5);
  EXPECT_EQ(gitlab::retry_after_seconds(" 0 ", now), 0);
  EXPECT_EQ(gitlab::retry_after_seconds("Sun, 06 Nov 1994 08:50:07 GMT", now), 30);
  EXPECT_EQ(gitlab::retry_after_seconds("Sun, 06 Nov 1994 08:00:00 GMT", now), 0);
  EXPECT_EQ(gitlab::retry_after_seconds("-3", now), std::nullopt);
  EXPECT_EQ(gitlab::retry_after_seconds("soon", now), std::nullopt);
  EXPECT_EQ(gitlab::retry_after_seconds("", now), std::nullopt);
}

namespace cf = ci;

TEST(CiFormatTest, StageStatus) {
  struct Case {
    std::vector<std::string> statuses;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"running", "failed", "running"}, "failed"},
      {{"success", "running", "pending"}, "running"},
      {{"success", "pending"}, "pending"},
      {{"success", "success"}, "success"},
      {{"manual"}, "manual"},
      {{"skipped", "manual"}, "skipped"},
      {{"success", "manual"}, "created"},
      {{"success", "created"}, "created"},
      {{"canceled"}, "created"},
  };
  for (const auto& c : cases) EXPECT_EQ(cf::stage_status(c.statuses), c.expected) << c.expected;
}

TEST(CiFormatTest, StagesInTheOrderThePipelineRunsThem) {
  auto job = [](std::uint64_t id, std::string stage, std::string status) {
    gitlab::Job made;
    made.id = id;
    made.stage = std::move(stage);
    made.status = std::move(status);
    return made;
  };
  // Newest first, as GitLab lists them.
  std::vector<gitlab::Job> jobs = {job(9, "deploy", "created"), job(8, "test", "failed"), job(3, "build", "success"),
                                   job(5, "test", "success")};
  auto stages = cf::group_stages(jobs);
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0].name, "build");
  EXPECT_EQ(stages[1].name, "test");
  EXPECT_EQ(stages[1].status, "failed");
  ASSERT_EQ(stages[1].jobs.size(), 2u);
  EXPECT_EQ(stages[1].jobs[0]->id, 8u);  // the server's order within a stage
  EXPECT_EQ(stages[2].name, "deploy");
}

TEST(CiFormatTest, Durations) {
  // Rounded to whole seconds (ties to even) before the split into minutes.
  struct Case {
    double seconds;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {42.4, "42s"},  {59.4, "59s"},   {59.5, "1m0s"},  {59.6, "1m0s"},   {60.0, "1m0s"},
      {119.6, "2m0s"}, {125.0, "2m5s"}, {0.5, "0s"},     {1.5, "2s"},      {2.5, "2s"},
      {3599.5, "60m0s"}, {0.0, "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(cf::format_duration(c.seconds), c.shown) << c.seconds;
  EXPECT_EQ(cf::format_seconds(119.6), "120s");
}

TEST(CiFormatTest, ShortDateIsMinutesWithASpace) {
  EXPECT_EQ(cf::short_date(std::string("2024-05-01T12:34:56Z")), "2024-05-01 12:34");
  EXPECT_EQ(cf::short_date(std::string("2024-05-01T1")), "2024-05-01T1");
}

TEST(CiFormatTest, LogJobIsFirstFailedElseFirstRunningElseFirst) {
  struct Case {
    std::vector<std::string> statuses;
    std::size_t picked;
  };
  const std::vector<Case> cases = {
      {{"success", "running", "failed", "failed"}, 2},
      {{"success", "running", "running"}, 1},
      {{"success", "manual"}, 0},
      {{"Failed", "canceled"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cf::pick_log_job(c.statuses), c.picked) << testing::PrintToString(c.statuses);
}

TEST(CiFormatTest, OnlyFinalStatusesEndFollowing) {
  // canceling runs after_script and waiting_for_callback waits for an outside
  // answer: both may still add to the log.
  struct Case {
    const char* status;
    bool started;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"success", true, true},         {"failed", true, true},    {"canceled", true, true},
      {"skipped", false, true},        {"manual", false, true},   {"scheduled", false, true},
      {"scheduled", true, false},      {"canceling", true, false}, {"waiting_for_callback", true, false},
      {"created", false, false},       {"pending", false, false}, {"preparing", false, false},
      {"running", true, false},        {"waiting_for_resource", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cf::job_has_ended(c.status, c.started), c.ended) << c.status;
  EXPECT_FALSE(cf::pipeline_has_ended("canceling"));
  EXPECT_TRUE(cf::pipeline_has_ended("manual"));
}

TEST(CiFormatTest, ClassifiesLogArguments) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> submodule;
    std::optional<std::uint64_t> id;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt},
      {{"12345"}, std::nullopt, 12345},
      {{"+7"}, std::nullopt, 7},
      {{"18446744073709551616"}, "18446744073709551616", std::nullopt},
      {{"-5"}, "-5", std::nullopt},
      {{"+"}, "+", std::nullopt},
      {{"core"}, "core", std::nullopt},
      {{"core", "x"}, "core", std::nullopt},
      {{"core", "9", "ignored"}, "core", 9},
  };
  for (const auto& c : cases) {
    auto classified = cf::classify_log_args(c.args);
    EXPECT_EQ(classified.submodule, c.submodule) << testing::PrintToString(c.args);
    EXPECT_EQ(classified.id, c.id) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace velkran
