#pragma once
// The ordered pool for work that prints: each piece's console output and the
// output of the child processes it runs (git, ssh, a user's command) are held
// back and written out in the sequential order, so a run with several workers
// prints the same bytes as a run with one.

#include <cstddef>
#include <utility>

#include "console.hpp"
#include "error.hpp"
#include "parallel/pool.hpp"
#include "platform/process.hpp"

namespace velkran::parallel {

// Runs `command` as process::run does. While this thread's output is captured
// (work on the ordered pool beside other work), the streams the child would
// share with the terminal go to the same transcript instead, after what the
// work printed before it, and its standard input is the null device; the
// outcome then holds only the bytes the command itself asked to capture.
Result<process::Outcome> run_transcribed(process::Command command);

// Like `ordered`, but with more than one worker each `work(i)` runs with its
// output captured, and that output is written just before `emit(i, result)`.
// With one worker nothing is captured: work writes as it runs, and a child
// started through `run_transcribed` keeps the terminal (git its progress
// display).
template <class Work, class Emit>
void ordered_transcribed(std::size_t count, unsigned jobs, Work work, Emit emit, const Prerequisites& after = {}) {
  using R = decltype(work(std::size_t{}));
  const bool captured = worker_count(jobs) > 1 && count > 1;
  ordered(
      count, jobs,
      [&](std::size_t i) {
        console::Transcript transcript;
        if (!captured) return std::pair<console::Transcript, R>{std::move(transcript), work(i)};
        console::CaptureScope scope(transcript);
        R result = work(i);
        return std::pair<console::Transcript, R>{std::move(transcript), std::move(result)};
      },
      [&](std::size_t i, std::pair<console::Transcript, R> done) {
        done.first.replay();
        return emit(i, std::move(done.second));
      },
      after);
}

}  // namespace velkran::parallel
