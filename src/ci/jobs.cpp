#include "ci/jobs.hpp"

#include "ci/format.hpp"
#include "ci/json.hpp"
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

Result<> jobs(const fs::path& root, const cli::CiJobs& args, bool verbose) {
  if (args.json) json_output::begin(verbose);
  auto dir = resolve_project_dir(root, args.sub, verbose);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto client = gitlab::client_for_repository(*dir, root);
  if (!client) return std::unexpected(std::move(client.error()));

  std::uint64_t pipeline_id = 0;
  nlohmann::json pipeline_status = nullptr;
  if (args.pipeline_id) {
    pipeline_id = *args.pipeline_id;
  } else {
    auto latest = latest_pipeline_for_head(*client, *dir);
    if (!latest) return std::unexpected(std::move(latest.error()));
    if (!*latest) return fail("No pipelines found for current commit");
    pipeline_id = (*latest)->id;
    pipeline_status = (*latest)->status;
    // With --json, standard output holds the document alone.
    std::string line = fmt::format("{} Using pipeline {} ({})\n", paint("ℹ", console::cyan),
                                   paint(std::to_string(pipeline_id), console::bold), status_label((*latest)->status));
    args.json ? console::err(line) : console::out(line);
  }

  auto jobs = gitlab::pipeline_jobs(*client, pipeline_id);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  if (args.json) {
    json_output::write({{"version", json_output::VERSION},
                {"pipeline", {{"id", pipeline_id}, {"status", pipeline_status}}},
                {"stages", stages_json(*jobs)},
                {"jobs", jobs_json(*jobs)}});
    return {};
  }
  if (jobs->empty()) {
    print("{}\n", paint("No jobs in this pipeline.", console::dim));
    return {};
  }
  auto row = [](std::string_view id, std::string_view name, std::string_view stage, std::string_view status,
                std::string_view duration, std::string_view runner) {
    print("{} {} {} {} {} {}\n", text::pad_visible(id, 10), text::pad_visible(name, 30), text::pad_visible(stage, 16),
          text::pad_visible(status, 12), text::pad_visible(duration, 10), runner);
  };
  using console::bold;
  row(paint("ID", bold), paint("NAME", bold), paint("STAGE", bold), paint("STATUS", bold), paint("DURATION", bold),
      paint("RUNNER", bold));
  for (const auto& job : *jobs) {
    std::string duration = job.duration ? format_seconds(*job.duration) : "";
    std::string runner = job.runner && job.runner->description && !job.runner->description->empty()
                             ? *job.runner->description
                             : "-";
    row(std::to_string(job.id), job.name, paint(job.stage, console::dim), status_label(job.status),
        paint(duration, console::dim), paint(runner, console::dim));
  }
  return {};
}

}  // namespace velkran::ci
