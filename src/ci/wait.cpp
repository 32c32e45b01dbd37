#include "ci/wait.hpp"

#include <algorithm>
#include <thread>

#include "ci/format.hpp"
#include "ci/poll.hpp"
#include "console.hpp"
#include "console_block.hpp"
#include "git/queries.hpp"
#include "gitlab/records.hpp"
#include "text.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The exit status of a command that gave up waiting, as timeout(1) has it.
constexpr int TIMED_OUT_STATUS = 124;

struct Watched {
  const WaitProject* project = nullptr;
  std::string sha;
  std::optional<gitlab::Pipeline> pipeline;
  bool none = false;  // the HEAD commit has no pipeline
  bool ended = false;
};

std::string plain_state(const Watched& watched) {
  if (watched.none) return fmt::format("{} no pipeline for its HEAD commit", watched.project->label);
  if (!watched.pipeline) return fmt::format("{} …", watched.project->label);
  return fmt::format("{} #{} {}", watched.project->label, watched.pipeline->id, watched.pipeline->status);
}

std::string shown_state(const Watched& watched) {
  std::string label = paint(watched.project->label, console::bold);
  if (watched.none) return fmt::format("{} {}", label, paint("no pipeline for its HEAD commit", console::dim));
  if (!watched.pipeline) return fmt::format("{} …", label);
  return fmt::format("{} #{} {}", label, watched.pipeline->id, gitlab::status_label(watched.pipeline->status));
}

std::string duration_text(std::chrono::seconds seconds) { return format_duration(static_cast<double>(seconds.count())); }

}  // namespace

Result<WaitOutcome> wait_for_head_pipelines(const std::vector<WaitProject>& projects,
                                            std::optional<std::chrono::seconds> timeout) {
  std::vector<Watched> watched;
  for (const WaitProject& project : projects) {
    TRY_ASSIGN(auto head, git::resolve_ref(project.dir, "HEAD"));
    watched.push_back(Watched{&project, std::move(head), std::nullopt, false, false});
  }
  const auto start = std::chrono::steady_clock::now();
  Backoff backoff;
  WaitOutcome outcome;
  while (true) {
    bool news = false;
    for (Watched& entry : watched) {
      if (entry.ended) continue;
      TRY_ASSIGN(auto pipelines, gitlab::list_pipelines(*entry.project->client, std::nullopt, entry.sha, 1));
      std::string before = plain_state(entry);
      if (pipelines.empty()) {
        entry.none = true;
        entry.ended = true;
      } else {
        entry.pipeline = std::move(pipelines.front());
        entry.ended = pipeline_has_ended(entry.pipeline->status);
      }
      if (plain_state(entry) != before) {
        news = true;
        if (!console::progress_enabled()) console::err(plain_state(entry) + "\n");
      }
    }
    std::vector<std::string> lines;
    for (const Watched& entry : watched) lines.push_back(shown_state(entry));
    console::status_block(lines);

    if (std::ranges::all_of(watched, &Watched::ended)) break;
    auto wait = backoff.next(news);
    if (timeout) {
      auto left = *timeout - (std::chrono::steady_clock::now() - start);
      if (left <= std::chrono::steady_clock::duration::zero()) {
        outcome.timed_out = true;
        break;
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(wait);
  }
  for (const Watched& entry : watched) {
    if (!entry.pipeline || entry.none) continue;
    std::string line = fmt::format("{} #{} {}", entry.project->label, entry.pipeline->id, entry.pipeline->status);
    if (!entry.ended) {
      outcome.unfinished.push_back(std::move(line));
    } else if (entry.pipeline->status != "success") {
      outcome.unsuccessful.push_back(std::move(line));
    }
  }
  return outcome;
}

std::optional<Error> wait_error(const WaitOutcome& outcome, std::optional<std::chrono::seconds> timeout) {
  if (outcome.timed_out) {
    Error error = make_error("Gave up waiting after {}: {} pipeline{} still running",
                             duration_text(timeout.value_or(std::chrono::seconds(0))), outcome.unfinished.size(),
                             outcome.unfinished.size() == 1 ? " is" : "s are");
    error.causes = outcome.unfinished;
    for (const std::string& line : outcome.unsuccessful) error.causes.push_back(line);
    error.exit_status = TIMED_OUT_STATUS;
    return error;
  }
  if (outcome.unsuccessful.empty()) return std::nullopt;
  Error error = make_error("{} pipeline{} did not succeed", outcome.unsuccessful.size(),
                           outcome.unsuccessful.size() == 1 ? "" : "s");
  error.causes = outcome.unsuccessful;
  return error;
}

}  // namespace velkran::ci
