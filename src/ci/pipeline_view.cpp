#include "ci/pipeline_view.hpp"

#include <algorithm>

#include "ci/format.hpp"
#include "ci/json.hpp"
#include "console.hpp"
#include "gitlab/api_error.hpp"
#include "text.hpp"

namespace velkran::ci {

using console::paint;
using console::print;
using gitlab::status_label;

PipelineView fetch_pipeline_view(const gitlab::GitLabClient& client, const gitlab::Pipeline& pipeline, int depth) {
  PipelineView view;
  view.pipeline = pipeline;
  auto jobs = gitlab::pipeline_jobs(client, pipeline.id);
  if (!jobs) {
    view.jobs_error = std::move(jobs.error());
    return view;
  }
  auto bridges = gitlab::pipeline_bridges(client, pipeline.id);
  if (!bridges) {
    view.jobs_error = std::move(bridges.error());
    return view;
  }
  view.jobs = std::move(*jobs);
  for (gitlab::Job& bridge : *bridges) view.jobs.push_back(std::move(bridge));
  if (depth <= 0) return view;
  for (const gitlab::Job& job : view.jobs) {
    if (!job.downstream) continue;
    const gitlab::DownstreamPipeline& started = *job.downstream;
    gitlab::GitLabClient project = started.project_id ? gitlab::for_project(client, *started.project_id) : client;
    PipelineView child = fetch_pipeline_view(project, started.pipeline, depth - 1);
    child.bridge_id = job.id;
    view.downstream.push_back(std::move(child));
  }
  return view;
}

const PipelineView* downstream_of(const PipelineView& view, const gitlab::Job& bridge) {
  auto found = std::ranges::find(view.downstream, bridge.id, &PipelineView::bridge_id);
  return found == view.downstream.end() ? nullptr : &*found;
}

namespace {

// The message of an error and its causes, one a line.
std::string with_causes(const Error& error) {
  std::string text = error.message;
  for (const std::string& cause : error.causes) text += "\n" + cause;
  return text;
}

}  // namespace

void collect_job_failures(const PipelineView& view, const std::string& label, std::vector<std::string>& failures) {
  if (view.jobs_error) failures.push_back(fmt::format("{} #{}: {}", label, view.pipeline.id, with_causes(*view.jobs_error)));
  for (const PipelineView& child : view.downstream) collect_job_failures(child, label, failures);
}

nlohmann::json error_json(const Error& error) {
  nlohmann::json result = {{"message", error.message}, {"status", nullptr}, {"reason", nullptr}};
  if (auto refusal = gitlab::refusal_of(error)) {
    result["status"] = refusal->status;
    if (!refusal->reason.empty()) result["reason"] = refusal->reason;
  } else if (!error.causes.empty()) {
    // No answer: the reason is the transport problem.
    result["reason"] = error.causes.front();
  }
  return result;
}

nlohmann::json view_jobs_json(const PipelineView& view) {
  nlohmann::json jobs = nlohmann::json::array();
  for (const gitlab::Job& job : view.jobs) {
    nlohmann::json entry = job_json(job);
    if (job.bridge) {
      const PipelineView* child = downstream_of(view, job);
      if (child != nullptr) {
        entry["downstream"] = pipeline_view_json(*child);
      } else if (job.downstream) {
        nlohmann::json shallow = pipeline_json(job.downstream->pipeline);
        shallow["stages"] = nullptr;
        shallow["jobs"] = nullptr;
        shallow["jobs_error"] = nullptr;
        entry["downstream"] = std::move(shallow);
      } else {
        entry["downstream"] = nullptr;
      }
    }
    jobs.push_back(std::move(entry));
  }
  return jobs;
}

nlohmann::json pipeline_view_json(const PipelineView& view) {
  nlohmann::json entry = pipeline_json(view.pipeline);
  entry["stages"] = view.jobs_error ? nlohmann::json(nullptr) : stages_json(view.jobs);
  entry["jobs"] = view.jobs_error ? nlohmann::json(nullptr) : view_jobs_json(view);
  entry["jobs_error"] = view.jobs_error ? error_json(*view.jobs_error) : nlohmann::json(nullptr);
  return entry;
}

void print_pipeline_line(const gitlab::Pipeline& pipeline, bool jobs_missing, std::size_t indent,
                         std::string_view lead) {
  std::string missing = jobs_missing ? fmt::format(" {}", paint("✘ jobs could not be fetched", console::red)) : "";
  print("{}{}{} #{} {} {} {}{}\n", std::string(indent, ' '), lead, status_label(pipeline.status),
        paint(std::to_string(pipeline.id), console::bold), text::visible(pipeline.ref), paint(short_sha(pipeline.sha), console::dim),
        paint(short_date(pipeline.created_at), console::dim), missing);
}

void print_stages(const PipelineView& view, std::size_t indent) {
  const std::string stage_indent(indent, ' ');
  const std::string job_indent(indent + 2, ' ');
  for (const Stage& stage : group_stages(view.jobs)) {
    print("{}{} {}\n", stage_indent, status_label(stage.status), paint(stage.name, console::bold));
    for (const gitlab::Job* job : stage.jobs) {
      std::string duration = job->duration ? format_duration(*job->duration) : "";
      print("{}{} {} {} {}\n", job_indent, status_label(job->status),
            text::pad_visible(paint(std::to_string(job->id), console::dim), 8), text::pad_visible(text::visible(job->name), 30),
            paint(duration, console::dim));
      if (const PipelineView* child = job->bridge ? downstream_of(view, *job) : nullptr) {
        print_pipeline_line(child->pipeline, child->jobs_error.has_value(), indent + 4, "↳ ");
        if (!child->jobs_error) print_stages(*child, indent + 6);
      }
    }
  }
}

}  // namespace velkran::ci
