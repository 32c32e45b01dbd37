#pragma once
// Waiting until the newest pipeline of each project's HEAD commit has
// reached a final status, with one progress line per project on standard
// error.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "gitlab/client.hpp"

namespace velkran::ci {

// A project whose HEAD commit's pipeline is waited for.
struct WaitProject {
  std::string label;  // "root" or the submodule's path
  std::filesystem::path dir;
  const gitlab::GitLabClient* client = nullptr;
};

// How the waited pipelines ended.
struct WaitOutcome {
  bool timed_out = false;
  std::vector<std::string> unsuccessful;  // "label #id status" of pipelines that ended otherwise than success
  std::vector<std::string> unfinished;    // "label #id status" of pipelines still going at the time-out
};

// Asks for the newest pipeline of each project's HEAD commit until every one
// has a final status or `timeout` has passed, waiting between rounds (see
// Backoff). A project whose HEAD commit has no pipeline has nothing to wait
// for. On a terminal the lines update in place; otherwise a line is written
// when a project's pipeline changes status. A failed request ends the wait
// with its error.
Result<WaitOutcome> wait_for_head_pipelines(const std::vector<WaitProject>& projects,
                                            std::optional<std::chrono::seconds> timeout);

// The error that ends the command for `outcome`, or nullopt when every
// pipeline succeeded. After a time-out the program's exit status becomes 124.
std::optional<Error> wait_error(const WaitOutcome& outcome, std::optional<std::chrono::seconds> timeout);

}  // namespace velkran::ci
