#pragma once
// The records of `ci list --json` and `ci jobs --json`.

#include <vector>

#include <nlohmann/json.hpp>

#include "gitlab/records.hpp"

namespace velkran::ci {

// A pipeline as the JSON documents show it (without its stages and jobs).
nlohmann::json pipeline_json(const gitlab::Pipeline& pipeline);

// A job as the JSON documents show it.
nlohmann::json job_json(const gitlab::Job& job);

// The stages of a pipeline's jobs in the order the text shows them, each with
// its status: [{"name": ..., "status": ...}].
nlohmann::json stages_json(const std::vector<gitlab::Job>& jobs);

// Every job of a pipeline as job_json gives it.
nlohmann::json jobs_json(const std::vector<gitlab::Job>& jobs);

}  // namespace velkran::ci
