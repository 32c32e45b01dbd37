#pragma once
// How often the CI commands ask GitLab again while they wait for a job or a
// pipeline: a first wait, doubled after every round without news, up to ten
// times the first.

#include <chrono>

namespace velkran::ci {

// The first wait between two rounds: one second, or the milliseconds of
// VELKRAN_CI_POLL_MS when set (the tests use short waits).
std::chrono::milliseconds first_poll_wait();

// The waits between rounds of asking: back to the first after news, twice the
// last (at most ten times the first) after a round without news.
class Backoff {
 public:
  Backoff();

  // The wait before the next round, given whether this round brought news.
  std::chrono::milliseconds next(bool news);

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds wait_;
};

}  // namespace velkran::ci
