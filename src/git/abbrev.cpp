#include "git/abbrev.hpp"

#include "text.hpp"

namespace velkran::git {

std::string short_subject(std::string_view subject) {
  if (subject.size() <= 50) return std::string(subject);
  return std::string(text::cut_at_char_boundary(subject, 49)) + "…";
}

std::string short_commit(std::string_view commit) { return std::string(commit.substr(0, 10)); }

std::string first_line(std::string_view message) {
  auto all = text::lines(message);
  if (all.empty() || all.front().empty()) return "unknown";
  return std::string(all.front());
}

}  // namespace velkran::git
