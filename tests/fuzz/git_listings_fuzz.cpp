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
  // The answers are matched to the files by position, so the sizes are checked before the loop
  // indexes by k.
  fuzz::require(origins.urls.size() == includes.size() && origins.log_settings.size() == includes.size(),
                "one answer per included file", input);
  for (std::size_t k = 0; k < includes.size(); ++k) {
    if (!origins.urls[k]) continue;
    fuzz::require(!origins.urls[k]->empty(), "an empty URL taken as an answer", input);
    // An answer must be traceable to the input: for the first file the listing has to hold
    // "include.path", a newline and "/w/.git/modules/a/config".
    fuzz::require(input.find("include.path\n" + includes[k]) != std::string_view::npos,
                  "an answer for a file never included", input);
  }
  // Settings that do not suit the shared run void it as a whole: not one URL may be left, even for
  // a file that was listed properly.
  if (origins.shared_settings_unsuitable) {
    for (const auto& url : origins.urls) fuzz::require(!url, "an answer from a run that cannot answer", input);
  }

  // The same listing with a .gitmodules read along.
  const std::vector<std::string> with_declared = {"/w/.git/modules/a/config", "/w/a/.gitmodules",
                                                  "/w/.git/modules/b/config"};
  // The flags run parallel to the paths and mark the second as a .gitmodules. So index 1 may fill
  // only declared, and indexes 0 and 2 only urls.
  git::IncludedOrigins read = git::parse_included_origins(input, with_declared, {false, true, false});
  fuzz::require(read.urls.size() == 3 && read.declared.size() == 3, "one answer per included file", input);
  fuzz::require(!read.urls[1] && !read.declared[0] && !read.declared[2], "a file read for what it is not", input);
  if (read.declared[1]) {
    fuzz::require(input.find("include.path\n" + with_declared[1]) != std::string_view::npos,
                  "entries of a file never included", input);
    for (const auto& entry : *read.declared[1]) {
      fuzz::require(entry.key.starts_with("submodule."), "a declared entry outside the submodule section", entry.key);
    }
  }

  for (const auto& [id, summary] : git::parse_summaries(input)) {
    fuzz::require(id == summary.commit, "a summary filed under another id", id, summary.commit);
    // Ten characters that do not begin the id would point to another commit, so both length and
    // prefix are checked.
    fuzz::require(summary.short_hash.size() == 10 && id.starts_with(summary.short_hash),
                  "a short id that is not the shortest asked for", id, summary.short_hash);
  }

  // A line of packed-refs is the id, a space and the full ref name, so the id found must stand
  // right before this very name.
  if (auto id = git::packed_ref(input, "refs/heads/main")) {
    fuzz::require(id->size() == 40 && input.find(*id + " refs/heads/main") != std::string_view::npos,
                  "a packed id that is not the branch's line", input, *id);
  }
  return 0;
}
