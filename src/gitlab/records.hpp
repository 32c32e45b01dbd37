#pragma once
// The CI records the GitLab API answers with, decoded from JSON, and the
// coloured label every CI command shows for a pipeline or job status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace velkran::gitlab {

struct Pipeline {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> iid;
  std::string status;
  std::string ref;
  std::string sha;
  std::optional<std::string> web_url;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> source;
};

struct Runner {
  std::uint64_t id = 0;
  std::optional<std::string> description;
};

// The summary of its pipeline that the server embeds in a job.
struct JobPipeline {
  std::uint64_t id = 0;
  std::string ref;
  std::string status;
};

// The pipeline a bridge (trigger) job started: a child pipeline of the same
// project or a pipeline of another project (`project_id`).
struct DownstreamPipeline {
  Pipeline pipeline;
  std::optional<std::uint64_t> project_id;
};

struct Job {
  std::uint64_t id = 0;
  std::string name;
  std::string stage;
  std::string status;
  std::optional<double> duration;  // seconds
  std::optional<std::string> web_url;
  std::optional<std::string> created_at;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::optional<Runner> runner;
  std::optional<JobPipeline> pipeline;
  bool bridge = false;  // a trigger job, listed by the bridges endpoint
  std::optional<DownstreamPipeline> downstream;  // a bridge's pipeline, once started
};

// Decodes one pipeline object; the error names the missing, duplicated or
// mistyped member, or the JSON syntax fault.
Result<Pipeline> decode_pipeline(std::string_view json);
// Decodes a JSON array of pipeline objects.
Result<std::vector<Pipeline>> decode_pipelines(std::string_view json);
// Decodes one job object.
Result<Job> decode_job(std::string_view json);
// Decodes a JSON array of job objects.
Result<std::vector<Job>> decode_jobs(std::string_view json);
// Decodes a JSON array of bridge (trigger) jobs, each with the pipeline it
// started ("downstream_pipeline", null until it starts).
Result<std::vector<Job>> decode_bridges(std::string_view json);

// The finished, styled text shown for a pipeline or job status.
std::string status_label(std::string_view status);

}  // namespace velkran::gitlab
