#pragma once
// The HEAD summaries of many repositories read with one git process: `git log
// --no-walk` over their HEAD commits, run in one repository that borrows the
// others' object stores (GIT_ALTERNATE_OBJECT_DIRECTORIES). Each answer is the
// one `head_summary` gives in the repository itself, or none.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "git/reads.hpp"

namespace velkran::git {

// One repository whose HEAD summary is asked for.
struct SummaryRequest {
  std::filesystem::path gitdir;  // its git directory
  std::string commit;            // its HEAD commit, full id
};

// Reads the output of that run: the summaries by full id. A record whose
// short id is longer than the shortest asked for is left out: the borrowed
// stores made it ambiguous there, so it may be shorter in its own repository.
std::map<std::string, HeadSummary> parse_summaries(std::string_view listing);

// The summaries of the requested commits, read in the repository at `dir`
// with runs of bounded size on up to `jobs` workers. A commit missing from
// the answer (a run that failed, an ambiguous short id, an object store whose
// path git cannot take in the list) must be asked in its own repository.
std::map<std::string, HeadSummary> head_summaries(const std::filesystem::path& dir,
                                                  const std::vector<SummaryRequest>& requests, unsigned jobs);

}  // namespace velkran::git
