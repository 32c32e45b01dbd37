#pragma once
// Remote URLs as they may be shown to the user, and as git rewrites them
// before it fetches (url.<base>.insteadOf).

#include <string>
#include <string_view>
#include <vector>

namespace velkran::git {

// The URL with the user name and password of a "scheme://user:pass@host/..."
// authority left out, for messages; every other form is returned unchanged.
std::string display_url(std::string_view url);

// One url.<base>.insteadOf setting: a URL that starts with `prefix` is
// fetched from `base` followed by the rest of it.
struct UrlRewrite {
  std::string base;
  std::string prefix;
};

// `url` as git fetches it under `rules` (in configuration order): the longest
// prefix any rule names is replaced by that rule's base; of equally long
// ones, the rule whose base was set first wins. Unchanged when none applies.
std::string rewrite_url(std::string_view url, const std::vector<UrlRewrite>& rules);

// The rules of a `config -z --show-scope --get-regexp` listing of
// url.*.insteadof keys, leaving out the repository's own settings (local and
// worktree scopes), which a clone made from it does not read.
std::vector<UrlRewrite> parse_url_rewrites(std::string_view listing);

// Whether git may be handed `url` to clone, fetch or record as a remote: not
// a transport that runs a command or opens a descriptor ("ext::", "fd::", any
// case) and nothing git could read as an option (a leading "-"). Relative
// URLs, local paths and every other scheme pass; git's own protocol policy
// still applies to them.
bool is_safe_url(std::string_view url);

}  // namespace velkran::git
