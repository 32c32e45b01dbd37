#include "gitlab/records.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "console.hpp"
#include "text.hpp"

namespace velkran::gitlab {

namespace {

using nlohmann::json;

// Thrown inside this file only, turned into an Error at its border.
struct DecodeError {
  std::string message;
};

// Parses strictly (no trailing text) and rejects an object that names one
// member twice, which the JSON reader would otherwise resolve silently.
json parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  auto callback = [&keys](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        if (!keys.empty() && !keys.back().insert(key).second) {
          throw DecodeError{fmt::format("duplicate field `{}`", key)};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), callback);
  } catch (const json::exception& e) {
    throw DecodeError{e.what()};
  }
}

const json* member(const json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

const json& required(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr) throw DecodeError{fmt::format("missing field `{}`", name)};
  return *value;
}

std::uint64_t as_id(const json& value, const char* name) {
  if (!value.is_number_unsigned()) {
    throw DecodeError{fmt::format("invalid type for `{}`: expected an unsigned 64-bit integer", name)};
  }
  return value.get<std::uint64_t>();
}

std::string as_text(const json& value, const char* name) {
  if (!value.is_string()) throw DecodeError{fmt::format("invalid type for `{}`: expected a string", name)};
  return value.get<std::string>();
}

std::uint64_t required_id(const json& object, const char* name) { return as_id(required(object, name), name); }

std::string required_text(const json& object, const char* name) {
  return as_text(required(object, name), name);
}

std::optional<std::string> optional_text(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  return as_text(*value, name);
}

void expect_object(const json& value, const char* what) {
  if (!value.is_object()) throw DecodeError{fmt::format("invalid type: expected {} object", what)};
}

Pipeline pipeline_from(const json& object) {
  expect_object(object, "a pipeline");
  Pipeline pipeline;
  pipeline.id = required_id(object, "id");
  if (const json* iid = member(object, "iid")) pipeline.iid = as_id(*iid, "iid");
  pipeline.status = required_text(object, "status");
  pipeline.ref = required_text(object, "ref");
  pipeline.sha = required_text(object, "sha");
  pipeline.web_url = optional_text(object, "web_url");
  pipeline.created_at = optional_text(object, "created_at");
  pipeline.updated_at = optional_text(object, "updated_at");
  pipeline.source = optional_text(object, "source");
  return pipeline;
}

Job job_from(const json& object) {
  expect_object(object, "a job");
  Job job;
  job.id = required_id(object, "id");
  job.name = required_text(object, "name");
  job.stage = required_text(object, "stage");
  job.status = required_text(object, "status");
  if (const json* duration = member(object, "duration")) {
    if (!duration->is_number()) throw DecodeError{"invalid type for `duration`: expected a number"};
    job.duration = duration->get<double>();
  }
  job.web_url = optional_text(object, "web_url");
  job.created_at = optional_text(object, "created_at");
  job.started_at = optional_text(object, "started_at");
  job.finished_at = optional_text(object, "finished_at");
  if (const json* runner = member(object, "runner")) {
    expect_object(*runner, "a runner");
    job.runner = Runner{required_id(*runner, "id"), optional_text(*runner, "description")};
  }
  if (const json* summary = member(object, "pipeline")) {
    expect_object(*summary, "a pipeline");
    job.pipeline = JobPipeline{required_id(*summary, "id"), required_text(*summary, "ref"),
                               required_text(*summary, "status")};
  }
  return job;
}

Job bridge_from(const json& object) {
  Job job = job_from(object);
  job.bridge = true;
  if (const json* downstream = member(object, "downstream_pipeline")) {
    expect_object(*downstream, "a downstream pipeline");
    DownstreamPipeline started;
    started.pipeline = pipeline_from(*downstream);
    if (const json* project = member(*downstream, "project_id")) started.project_id = as_id(*project, "project_id");
    job.downstream = std::move(started);
  }
  return job;
}

template <typename T, typename Decode>
Result<T> decode_one(std::string_view text, Decode decode) {
  try {
    return decode(parse_strict(text));
  } catch (const DecodeError& e) {
    return fail("{}", e.message);
  }
}

template <typename T, typename Decode>
Result<std::vector<T>> decode_list(std::string_view text, Decode decode) {
  try {
    json parsed = parse_strict(text);
    if (!parsed.is_array()) throw DecodeError{"invalid type: expected an array"};
    std::vector<T> items;
    items.reserve(parsed.size());
    for (const json& element : parsed) items.push_back(decode(element));
    return items;
  } catch (const DecodeError& e) {
    return fail("{}", e.message);
  }
}

}  // namespace

Result<Pipeline> decode_pipeline(std::string_view json) { return decode_one<Pipeline>(json, pipeline_from); }

Result<std::vector<Pipeline>> decode_pipelines(std::string_view json) {
  return decode_list<Pipeline>(json, pipeline_from);
}

Result<Job> decode_job(std::string_view json) { return decode_one<Job>(json, job_from); }

Result<std::vector<Job>> decode_jobs(std::string_view json) { return decode_list<Job>(json, job_from); }

Result<std::vector<Job>> decode_bridges(std::string_view json) { return decode_list<Job>(json, bridge_from); }

std::string status_label(std::string_view status) {
  using namespace console;
  if (status == "success") return paint("success", green);
  if (status == "failed") return paint("failed", red | bold);
  if (status == "running") return paint("running", blue | bold);
  if (status == "pending") return paint("pending", yellow);
  if (status == "created") return paint("created", cyan);
  if (status == "manual") return paint("manual", magenta);
  if (status == "skipped" || status == "canceled" || status == "cancelled") return paint(status, dim);
  if (status == "waiting_for_resource") return paint("waiting", yellow);
  return text::visible(status);
}

}  // namespace velkran::gitlab
