#include "git/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velkran::git {

std::string display_url(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::size_t authority = scheme + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority);
  std::string_view host_part = url.substr(authority, authority_end == url.npos ? url.npos : authority_end - authority);
  std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authority));
  shown.append(url.substr(authority + at + 1));
  return shown;
}

std::string rewrite_url(std::string_view url, const std::vector<UrlRewrite>& rules) {
  // git keeps the rules grouped by base, in the order each base first
  // appears, and takes a longer prefix only when strictly longer.
  std::vector<std::string_view> bases;
  for (const UrlRewrite& rule : rules) {
    if (std::ranges::find(bases, rule.base) == bases.end()) bases.push_back(rule.base);
  }
  const UrlRewrite* best = nullptr;
  std::size_t best_rank = 0;
  for (const UrlRewrite& rule : rules) {
    if (!url.starts_with(rule.prefix)) continue;
    const auto rank = static_cast<std::size_t>(std::ranges::find(bases, rule.base) - bases.begin());
    const bool better = best == nullptr || rule.prefix.size() > best->prefix.size() ||
                        (rule.prefix.size() == best->prefix.size() && rank < best_rank);
    if (!better) continue;
    best = &rule;
    best_rank = rank;
  }
  if (best == nullptr) return std::string(url);
  return best->base + std::string(url.substr(best->prefix.size()));
}

std::vector<UrlRewrite> parse_url_rewrites(std::string_view listing) {
  constexpr std::string_view kSection = "url.";
  constexpr std::string_view kVariable = ".insteadof";
  std::vector<UrlRewrite> rules;
  // Records come in pairs: the scope, then "key\nvalue".
  std::vector<std::string_view> fields;
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\0', start);
    if (end == listing.npos) end = listing.size();
    fields.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string_view scope = fields[i];
    const std::string_view entry = fields[i + 1];
    if (scope == "local" || scope == "worktree") continue;
    const std::size_t line_end = entry.find('\n');
    if (line_end == entry.npos) continue;  // set without a value: git ignores the rule
    const std::string_view key = entry.substr(0, line_end);
    if (!key.starts_with(kSection) || !key.ends_with(kVariable) || key.size() < kSection.size() + kVariable.size()) {
      continue;
    }
    rules.push_back({std::string(key.substr(kSection.size(), key.size() - kSection.size() - kVariable.size())),
                     std::string(entry.substr(line_end + 1))});
  }
  return rules;
}

bool is_safe_url(std::string_view url) {
  if (url.starts_with('-')) return false;
  // git reads "<transport>::<address>" as a remote helper named by what
  // precedes the first "::" (unless the URL is "scheme://...").
  std::size_t helper_end = url.find("::");
  if (helper_end == url.npos) return true;
  std::size_t scheme_end = url.find("://");
  if (scheme_end != url.npos && scheme_end < helper_end) return true;
  std::string helper(url.substr(0, helper_end));
  for (char& c : helper) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::array<std::string_view, 2> kRunning = {"ext", "fd"};
  for (std::string_view refused : kRunning) {
    if (helper == refused) return false;
  }
  return true;
}

}  // namespace velkran::git
