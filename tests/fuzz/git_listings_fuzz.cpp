// The listings of the git runs that answer for many repositories at once:
// the combined configuration run and the combined log run.

#include "git/layout.hpp"
#include "git/origins.hpp"
#include "git/summaries.hpp"
#include "fuzz_check.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::vector<std::string> includes = {"/w/.git/modules/a/config", "/w/.git/modules/b/config"};

  git::IncludedOrigins origins = git::parse_included_origins(input, includes);
  fuzz::require(origins.urls.size() == includes.size() && origins.log_settings.size() == includes.size(),
                "one answer per included file", input);
  for (std::size_t k = 0; k < includes.size(); ++k) {
    if (!origins.urls[k]) continue;
    fuzz::require(!origins.urls[k]->empty(), "an empty URL taken as an answer", input);
    fuzz::require(input.find("include.path\n" + includes[k]) != std::string_view::npos,
                  "an answer for a file never included", input);
  }
  if (origins.shared_settings_unsuitable) {
    for (const auto& url : origins.urls) fuzz::require(!url, "an answer from a run that cannot answer", input);
  }

  for (const auto& [id, summary] : git::parse_summaries(input)) {
    fuzz::require(id == summary.commit, "a summary filed under another id", id, summary.commit);
    fuzz::require(summary.short_hash.size() == 10 && id.starts_with(summary.short_hash),
                  "a short id that is not the shortest asked for", id, summary.short_hash);
  }

  if (auto id = git::packed_ref(input, "refs/heads/main")) {
    fuzz::require(id->size() == 40 && input.find(*id + " refs/heads/main") != std::string_view::npos,
                  "a packed id that is not the branch's line", input, *id);
  }
  return 0;
}
