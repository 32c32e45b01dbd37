#include "ci/jobs.hpp"

#include "ci/format.hpp"
#include "ci/json.hpp"
#include "ci/pipeline_view.hpp"
#include "ci/project.hpp"
#include "console.hpp"
#include "gitlab/client.hpp"
#include "gitlab/records.hpp"
#include "json_output.hpp"
#include "text.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;
using console::paint;
using console::print;
using gitlab::status_label;

namespace {

void row(std::size_t indent, std::string_view id, std::string_view name, std::string_view stage,
         std::string_view status, std::string_view duration, std::string_view runner) {
  print("{}{} {} {} {} {} {}\n", std::string(indent, ' '), text::pad_visible(id, indent < 10 ? 10 - indent : 0),
        text::pad_visible(name, 30), text::pad_visible(stage, 16), text::pad_visible(status, 12),
        text::pad_visible(duration, 10), runner);
}

// The rows of a view's jobs, `indent` spaces into the ID column; under a
// bridge the pipeline it started and its rows, further in.
void print_rows(const PipelineView& view, std::size_t indent) {
  for (const auto& job : view.jobs) {
    std::string duration = job.duration ? format_seconds(*job.duration) : "";
    std::string runner = job.runner && job.runner->description && !job.runner->description->empty()
                             ? *job.runner->description
                             : "-";
    row(indent, std::to_string(job.id), text::visible(job.name), paint(job.stage, console::dim), status_label(job.status),
        paint(duration, console::dim), paint(runner, console::dim));
    const PipelineView* child = job.bridge ? downstream_of(view, job) : nullptr;
    if (child == nullptr) continue;
    print_pipeline_line(child->pipeline, child->jobs_error.has_value(), indent + 2, "↳ ");
    if (!child->jobs_error) print_rows(*child, indent + 4);
  }
}

}  // namespace

Result<> jobs(const fs::path& root, const cli::CiJobs& args) {
  if (args.json) json_output::begin();
  TRY_ASSIGN(auto dir, resolve_project_dir(root, args.sub));
  TRY_ASSIGN(auto client, gitlab::client_for_repository(dir, root));

  gitlab::Pipeline pipeline;
  nlohmann::json pipeline_status = nullptr;
  if (args.pipeline_id) {
    pipeline.id = *args.pipeline_id;
  } else {
    TRY_ASSIGN(auto latest, latest_pipeline_for_head(client, dir));
    if (!latest) return fail("No pipelines found for current commit");
    pipeline = std::move(*latest);
    pipeline_status = pipeline.status;
    // With --json, standard output holds the document alone.
    std::string line = fmt::format("{} Using pipeline {} ({})\n", paint("ℹ", console::cyan),
                                   paint(std::to_string(pipeline.id), console::bold), status_label(pipeline.status));
    args.json ? console::err(line) : console::out(line);
  }

  PipelineView view = fetch_pipeline_view(client, pipeline);
  if (view.jobs_error) return std::unexpected(std::move(*view.jobs_error));
  std::vector<std::string> failures;
  for (const PipelineView& child : view.downstream) collect_job_failures(child, "downstream", failures);

  if (args.json) {
    json_output::write({{"version", json_output::VERSION},
                        {"pipeline", {{"id", pipeline.id}, {"status", pipeline_status}}},
                        {"stages", stages_json(view.jobs)},
                        {"jobs", view_jobs_json(view)}});
  } else if (view.jobs.empty()) {
    print("{}\n", paint("No jobs in this pipeline.", console::dim));
  } else {
    using console::bold;
    row(0, paint("ID", bold), paint("NAME", bold), paint("STAGE", bold), paint("STATUS", bold),
        paint("DURATION", bold), paint("RUNNER", bold));
    print_rows(view, 0);
  }
  if (failures.empty()) return {};
  Error error = make_error("The jobs of {} downstream pipeline{} could not be fetched", failures.size(),
                           failures.size() == 1 ? "" : "s");
  error.causes = std::move(failures);
  return std::unexpected(std::move(error));
}

}  // namespace velkran::ci
