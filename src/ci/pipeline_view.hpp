#pragma once
// One pipeline as `ci list` and `ci jobs` show it: its jobs and trigger
// (bridge) jobs, and under each bridge the pipeline it started, fetched down
// to DOWNSTREAM_DEPTH levels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"

namespace velkran::ci {

// How many levels of downstream pipelines are fetched below a pipeline.
inline constexpr int DOWNSTREAM_DEPTH = 2;

struct PipelineView {
  gitlab::Pipeline pipeline;
  std::vector<gitlab::Job> jobs;    // the jobs, then the bridges, in the server's order
  std::optional<Error> jobs_error;  // why the jobs could not be fetched
  std::uint64_t bridge_id = 0;      // for a downstream pipeline: the bridge that started it
  std::vector<PipelineView> downstream;  // the pipelines the bridges started, fetched
};

// Fetches the jobs and bridges of `pipeline` and, `depth` levels deep, the
// pipelines its bridges started (each in its own project).
PipelineView fetch_pipeline_view(const gitlab::GitLabClient& client, const gitlab::Pipeline& pipeline,
                                 int depth = DOWNSTREAM_DEPTH);

// The downstream pipeline fetched for `bridge`, or null.
const PipelineView* downstream_of(const PipelineView& view, const gitlab::Job& bridge);

// Every failure to fetch jobs in the view and below it, as
// "{label} #{id}: {message}" with the reasons beneath.
void collect_job_failures(const PipelineView& view, const std::string& label, std::vector<std::string>& failures);

// An error as the JSON documents show it: {"message", "status", "reason"}
// (status and reason of GitLab's answer; null when there was none).
nlohmann::json error_json(const Error& error);

// The jobs of a view as the JSON documents show them; a bridge carries its
// started pipeline as "downstream" (null before it starts).
nlohmann::json view_jobs_json(const PipelineView& view);

// A pipeline entry of `ci list --json`: the pipeline, "stages", "jobs" and
// "jobs_error".
nlohmann::json pipeline_view_json(const PipelineView& view);

// Prints the stages and jobs of a view, `indent` spaces in, each bridge's
// downstream pipeline indented below it.
void print_stages(const PipelineView& view, std::size_t indent);

// The line of a pipeline ("status #id ref sha date"), `indent` spaces in.
void print_pipeline_line(const gitlab::Pipeline& pipeline, bool jobs_missing, std::size_t indent,
                         std::string_view lead = "");

}  // namespace velkran::ci
