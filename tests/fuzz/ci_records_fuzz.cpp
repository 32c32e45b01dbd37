// GitLab API answers decoded into CI records.

#include "fuzz_check.hpp"
#include "gitlab/records.hpp"

using namespace velkran;

// Gives the same bytes to all four decoders, then labels whatever statuses come out. Nothing is
// compared: a finding is a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  if (auto pipeline = gitlab::decode_pipeline(input)) (void)gitlab::status_label(pipeline->status);
  if (auto pipelines = gitlab::decode_pipelines(input)) {
    for (const auto& pipeline : *pipelines) (void)gitlab::status_label(pipeline.status);
  }
  if (auto job = gitlab::decode_job(input)) {
    (void)gitlab::status_label(job->status);
    // A job may come without a pipeline, so it is tested before it is read.
    if (job->pipeline) (void)gitlab::status_label(job->pipeline->status);
  }
  if (auto jobs = gitlab::decode_jobs(input)) {
    for (const auto& job : *jobs) (void)gitlab::status_label(job.status);
  }
  (void)gitlab::status_label(input);
  return 0;
}
