#pragma once
// Whether the URLs in .gitmodules are portable: HTTPS or relative, never an
// absolute SSH address that only works with the author's keys.

#include <string>
#include <string_view>
#include <vector>

#include "check/findings.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// Whether `url` is an absolute SSH address (scp form, ssh://, git://, git@).
bool is_ssh_url(std::string_view url);

// Prints one line per submodule on the form of its .gitmodules URL, appends
// an issue for every absolute SSH URL unless `allow_ssh`, then lists clones
// whose own origin is SSH; records a finding for each line.
void check_url_protocols(const tree::SubmoduleTree& tree, bool allow_ssh,
                         std::vector<std::string>& issues, Findings& findings);

}  // namespace velkran::check
