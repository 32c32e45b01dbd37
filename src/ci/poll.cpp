#include "ci/poll.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace velkran::ci {

std::chrono::milliseconds first_poll_wait() {
  const char* value = std::getenv("VELKRAN_CI_POLL_MS");
  if (value != nullptr) {
    std::string_view text(value);
    long milliseconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (error == std::errc() && end == text.data() + text.size() && milliseconds > 0 && milliseconds <= 60000) {
      return std::chrono::milliseconds(milliseconds);
    }
  }
  return std::chrono::seconds(1);
}

Backoff::Backoff() : first_(first_poll_wait()), wait_(first_) {}

std::chrono::milliseconds Backoff::next(bool news) {
  wait_ = news ? first_ : std::min(wait_ * 2, first_ * 10);
  return wait_;
}

}  // namespace velkran::ci
