#pragma once
// A bounded pool of worker threads for read-only work on many repositories,
// handing results back in their sequential order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velkran::parallel {

// The number of workers for `jobs`: jobs itself, or the hardware threads when 0.
unsigned worker_count(unsigned jobs);

// For each piece of work, the pieces that must have finished before it
// starts, all with smaller indices; empty when order does not matter.
using Prerequisites = std::vector<std::vector<std::size_t>>;

// Runs `work(i)` for i in [0, count) on up to `jobs` workers (each starting
// the lowest index not yet started whose prerequisites, `after[i]`, have
// finished) and calls `emit(i, result)` on the calling thread in index order,
// each as soon as it and all before it are done. When `emit` returns false no
// further work starts and nothing more is emitted. With one worker
// everything runs on the calling thread, one after another.
template <class Work, class Emit>
void ordered(std::size_t count, unsigned jobs, Work work, Emit emit, const Prerequisites& after = {}) {
  using R = decltype(work(std::size_t{}));
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(worker_count(jobs), count));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!emit(i, work(i))) return;
    }
    return;
  }
  std::vector<std::optional<R>> results(count);
  std::vector<bool> started(count, false);
  std::vector<bool> finished(count, false);
  std::size_t first_unstarted = 0;
  bool stop = false;
  std::mutex mutex;
  std::condition_variable changed;
  auto ready = [&](std::size_t i) {
    if (started[i]) return false;
    if (i >= after.size()) return true;
    return std::ranges::all_of(after[i], [&](std::size_t before) { return finished[before]; });
  };
  // Under the lock: the next piece to start, count when there is none left,
  // or nullopt when the rest wait for pieces still running.
  auto pick = [&]() -> std::optional<std::size_t> {
    while (first_unstarted < count && started[first_unstarted]) ++first_unstarted;
    if (stop || first_unstarted == count) return count;
    for (std::size_t i = first_unstarted; i < count; ++i) {
      if (ready(i)) return i;
    }
    return std::nullopt;
  };
  auto run = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        std::optional<std::size_t> next;
        changed.wait(lock, [&] { return (next = pick()).has_value(); });
        if (*next == count) return;
        i = *next;
        started[i] = true;
      }
      R result = work(i);
      {
        std::lock_guard lock(mutex);
        results[i].emplace(std::move(result));
        finished[i] = true;
      }
      changed.notify_all();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(run);
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<R> result;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return results[i].has_value(); });
        result = std::move(results[i]);
        results[i].reset();
      }
      if (!emit(i, std::move(*result))) {
        {
          std::lock_guard lock(mutex);
          stop = true;
        }
        changed.notify_all();
        break;
      }
    }
  }  // joins the workers
}

}  // namespace velkran::parallel
