#pragma once
// Remote URLs as they may be shown to the user.

#include <string>
#include <string_view>

namespace velkran::git {

// The URL with the user name and password of a "scheme://user:pass@host/..."
// authority left out, for messages; every other form is returned unchanged.
std::string display_url(std::string_view url);

}  // namespace velkran::git
