#include "git/summaries.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "git/runner.hpp"
#include "parallel/pool.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// The shortest short id asked for (git lengthens it only where it is ambiguous).
constexpr std::size_t kAbbrev = 10;

// Above this many bytes of object-store paths a further run is started,
// keeping git's environment well inside Windows' 32 KiB limit per variable.
constexpr std::size_t kStoreBudget = 8 * 1024;

// At most this many object stores per run: git searches every store for each
// commit it shows (and each short id it makes), so a run's cost grows with
// the square of its stores, and a few more runs cost less.
constexpr std::size_t kStoresPerRun = 32;

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// The next NUL-ended field of `rest`, or nullopt at its end.
std::optional<std::string_view> next_field(std::string_view& rest) {
  std::size_t end = rest.find('\0');
  if (end == rest.npos) return std::nullopt;
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return field;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace

std::map<std::string, HeadSummary> parse_summaries(std::string_view listing) {
  std::map<std::string, HeadSummary> summaries;
  std::string_view rest = listing;
  // Records: "%H\0%h\0%ad %an\0%s\0\n".
  while (!rest.empty()) {
    std::optional<std::string_view> fields[4];
    for (auto& field : fields) field = next_field(rest);
    if (!fields[3] || !rest.starts_with('\n')) return {};  // not the shape asked for: trust none
    rest.remove_prefix(1);
    HeadSummary summary{trimmed(*fields[0]), trimmed(*fields[1]), trimmed(*fields[2]), trimmed(*fields[3])};
    if (summary.short_hash.size() != kAbbrev || !summary.commit.starts_with(summary.short_hash)) continue;
    summaries.emplace(summary.commit, std::move(summary));
  }
  return summaries;
}

std::map<std::string, HeadSummary> head_summaries(const fs::path& dir, const std::vector<SummaryRequest>& requests,
                                                  unsigned jobs) {
  // Object stores the user lends every git already: ours would take their place.
  if (std::getenv("GIT_ALTERNATE_OBJECT_DIRECTORIES") != nullptr) return {};
  struct Run {
    std::string stores;                // the alternates, separated
    std::vector<std::string> commits;  // each once
  };
  // Runs of commits with the same leading digits: making each short id, git
  // lists the object directory of those digits in every store of the run,
  // so commits that share them share the listings.
  std::vector<const SummaryRequest*> by_commit;
  for (const SummaryRequest& request : requests) by_commit.push_back(&request);
  std::ranges::stable_sort(by_commit, {}, [](const SummaryRequest* request) { return request->commit; });
  std::vector<Run> runs;
  std::size_t size = kStoreBudget;
  std::size_t stores = 0;  // in the last run
  for (const SummaryRequest* next : by_commit) {
    const SummaryRequest& request = *next;
    std::string store = platform::from_path(request.gitdir / "objects");
    // git would split or unquote such a path in the list.
    if (store.find(kListSeparator) != store.npos || store.starts_with('"') || store.empty()) continue;
    if (size + store.size() + 1 > kStoreBudget || stores == kStoresPerRun) {
      runs.emplace_back();
      size = 0;
      stores = 0;
    }
    Run& run = runs.back();
    if (!run.stores.empty()) run.stores += kListSeparator;
    run.stores += store;
    size += store.size() + 1;
    ++stores;
    if (std::ranges::find(run.commits, request.commit) == run.commits.end()) run.commits.push_back(request.commit);
  }

  std::map<std::string, HeadSummary> summaries;
  parallel::ordered(
      runs.size(), jobs,
      [&](std::size_t r) -> std::map<std::string, HeadSummary> {
        // Full ids are taken as ids whatever refs exist: git need not look
        // for refs of the same name only to warn about them.
        Args args = {"-c",
                     "core.warnAmbiguousRefs=false",
                     "log",
                     "--no-walk=unsorted",
                     "--abbrev=" + std::to_string(kAbbrev),
                     "--date=short",
                     std::string("--format=") + kHeadSummaryFormat + "%x00",
                     "--end-of-options"};
        args.insert(args.end(), runs[r].commits.begin(), runs[r].commits.end());
        auto outcome = git_capture_env(dir, args, {{"GIT_ALTERNATE_OBJECT_DIRECTORIES", runs[r].stores}});
        if (!outcome || !outcome->success()) return {};
        return parse_summaries(text::from_utf8_lossy(outcome->out));
      },
      [&](std::size_t, std::map<std::string, HeadSummary> found) {
        summaries.merge(found);
        return true;
      });
  return summaries;
}

}  // namespace velkran::git
