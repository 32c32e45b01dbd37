#pragma once
// Reading GitLab's answer to a refused request: the reason it gives, the
// status code, a hint for refused tokens, and how long to wait when it asks
// for a later retry.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velkran::gitlab {

// The longest reason shown, in characters.
inline constexpr std::size_t REASON_LIMIT = 200;

// GitLab's reason from an error body: the texts of "message", "error" and
// "error_description" in any JSON shape, else the first line (or HTML title)
// of a body that is not JSON; control characters removed, cut to
// REASON_LIMIT. Empty when the body says nothing.
std::string error_reason(std::string_view body);

// The cause shown under a refused request: "HTTP status N", GitLab's reason,
// and for 401/403 a hint about the token (never the token itself). When the
// request was redirected to another origin (`redirected_to`, shown without
// user:password), where the token is not sent, the hint says so instead.
std::string refusal_cause(long status, std::string_view body, const std::string& redirected_to = "");

// What GitLab answered to a refused request, read back from the causes of
// its error (the lines refusal_cause wrote).
struct Refusal {
  long status = 0;
  std::string reason;  // empty when GitLab gave none
};

// The refusal under `error`; nullopt when the request got no answer (not
// sent, cut off, timed out) or failed for another reason.
std::optional<Refusal> refusal_of(const Error& error);

// The wait a Retry-After value asks for, in seconds from `now`: a number of
// seconds or an HTTP date. nullopt when unreadable.
std::optional<long> retry_after_seconds(std::string_view value, std::time_t now);

}  // namespace velkran::gitlab
