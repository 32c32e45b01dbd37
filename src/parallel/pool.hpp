#pragma once
// A bounded pool of worker threads for read-only work on many repositories,
// handing results back in their sequential order.

#include <algorithm>
#include <atomic>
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

// Runs `work(i)` for i in [0, count) on up to `jobs` workers (started in
// index order) and calls `emit(i, result)` on the calling thread in index
// order, each as soon as it and all before it are done. When `emit` returns
// false no further work starts and nothing more is emitted. With one worker
// everything runs on the calling thread, one after another.
template <class Work, class Emit>
void ordered(std::size_t count, unsigned jobs, Work work, Emit emit) {
  using R = decltype(work(std::size_t{}));
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(worker_count(jobs), count));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!emit(i, work(i))) return;
    }
    return;
  }
  std::vector<std::optional<R>> results(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto run = [&] {
    for (;;) {
      if (stop.load()) return;
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      R result = work(i);
      {
        std::lock_guard lock(mutex);
        results[i].emplace(std::move(result));
      }
      ready.notify_all();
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
        ready.wait(lock, [&] { return results[i].has_value(); });
        result = std::move(results[i]);
        results[i].reset();
      }
      if (!emit(i, std::move(*result))) {
        stop.store(true);
        break;
      }
    }
  }  // joins the workers
}

}  // namespace velkran::parallel
