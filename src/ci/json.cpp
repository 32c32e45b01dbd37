#include "ci/json.hpp"

#include "ci/format.hpp"

namespace velkran::ci {

namespace {

template <typename T>
nlohmann::json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json pipeline_json(const gitlab::Pipeline& pipeline) {
  return {{"id", pipeline.id},
          {"iid", optional_json(pipeline.iid)},
          {"status", pipeline.status},
          {"ref", pipeline.ref},
          {"sha", pipeline.sha},
          {"web_url", optional_json(pipeline.web_url)},
          {"created_at", optional_json(pipeline.created_at)},
          {"updated_at", optional_json(pipeline.updated_at)},
          {"source", optional_json(pipeline.source)}};
}

nlohmann::json job_json(const gitlab::Job& job) {
  nlohmann::json runner = nullptr;
  if (job.runner) runner = {{"id", job.runner->id}, {"description", optional_json(job.runner->description)}};
  return {{"id", job.id},
          {"name", job.name},
          {"stage", job.stage},
          {"status", job.status},
          {"duration", optional_json(job.duration)},
          {"web_url", optional_json(job.web_url)},
          {"created_at", optional_json(job.created_at)},
          {"started_at", optional_json(job.started_at)},
          {"finished_at", optional_json(job.finished_at)},
          {"runner", runner}};
}

nlohmann::json stages_json(const std::vector<gitlab::Job>& jobs) {
  nlohmann::json result = nlohmann::json::array();
  for (const Stage& stage : group_stages(jobs)) result.push_back({{"name", stage.name}, {"status", stage.status}});
  return result;
}

nlohmann::json jobs_json(const std::vector<gitlab::Job>& jobs) {
  nlohmann::json result = nlohmann::json::array();
  for (const auto& job : jobs) result.push_back(job_json(job));
  return result;
}

}  // namespace velkran::ci
