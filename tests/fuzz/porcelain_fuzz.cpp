// git status porcelain and the other git outputs that status reads.

#include "status/format.hpp"
#include "fuzz_check.hpp"
#include "text.hpp"

using namespace velkran;
using namespace velkran::status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);

  auto changes = parse_porcelain(input);
  ChangeCounts counts = count_changes(changes);
  // Each change falls under exactly one of the four counts, so none is lost or counted twice.
  fuzz::require(counts.conflicts + counts.staged + counts.unstaged + counts.untracked == changes.size(),
                "counts do not add up");
  // The factor two leaves room for a line such as "MM a.txt", changed both in the index and in the
  // work tree.
  fuzz::require(changes.size() <= 2 * text::lines(input).size(), "more changes than lines allow");
  for (const auto& change : changes) {
    fuzz::require(change.path.find('\n') == std::string::npos, "path spans lines", change.path);
  }
  (void)counts_text(counts);

  std::string subject = shorten_subject(input);
  fuzz::require(subject.size() <= 74, "subject not shortened", input, subject);
  // Only input that is valid UTF-8 comes through the lossy conversion unchanged. For other input a
  // broken character in the subject proves nothing about the cut.
  if (text::from_utf8_lossy(input) == input) {
    fuzz::require(text::from_utf8_lossy(subject) == subject, "subject cut inside a character", input, subject);
  }

  std::string filter = normalize_filter(input);
  fuzz::require(normalize_filter(filter) == filter, "normalize_filter is not idempotent", input, filter);
  (void)filter_matches(input, filter);
  return 0;
}
