#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parallel/ahead.hpp"
#include "parallel/pool.hpp"

using namespace velkran;

// A piece starts only once its prerequisites have finished, even when they
// take longer than everything else; results still come back in index order.
TEST(Pool, PiecesWaitForTheirPrerequisites) {
  // 0 and 1 are slow leaves, 2 needs both, 3 is free, 4 needs 2 and 3.
  const parallel::Prerequisites after = {{}, {}, {0, 1}, {}, {2, 3}};
  const int delays_ms[] = {120, 60, 0, 0, 0};
  for (unsigned jobs : {1u, 2u, 4u}) {
    SCOPED_TRACE(jobs);
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    };
    std::vector<std::size_t> emitted;
    parallel::ordered(
        after.size(), jobs,
        [&](std::size_t i) {
          note("start " + std::to_string(i));
          std::this_thread::sleep_for(std::chrono::milliseconds(delays_ms[i]));
          note("end " + std::to_string(i));
          return i * 10;
        },
        [&](std::size_t i, std::size_t result) {
          EXPECT_EQ(result, i * 10);
          emitted.push_back(i);
          return true;
        },
        after);
    EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    auto at = [&](const std::string& event) {
      return std::find(events.begin(), events.end(), event) - events.begin();
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
      for (std::size_t before : after[i]) {
        EXPECT_LT(at("end " + std::to_string(before)), at("start " + std::to_string(i)))
            << i << " started before " << before << " ended";
      }
    }
    // With workers to spare, the free piece does not wait behind the slow ones.
    if (jobs == 4) EXPECT_LT(at("end 3"), at("end 0"));
  }
}

// Once emit declines, nothing further starts.
TEST(Pool, NothingStartsAfterEmitDeclines) {
  for (unsigned jobs : {1u, 3u}) {
    std::atomic<int> ran{0};
    int ran_when_declined = 0;
    std::vector<std::size_t> emitted;
    parallel::ordered(
        50, jobs,
        [&](std::size_t i) {
          ++ran;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return i;
        },
        [&](std::size_t i, std::size_t) {
          emitted.push_back(i);
          if (i >= 2) ran_when_declined = ran.load();
          return i < 2;
        });
    EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2}));
    // Workers may run ahead of a slow emitter; once it declines, at most the
    // pieces the workers were already picking may start.
    EXPECT_LE(ran.load(), ran_when_declined + static_cast<int>(jobs));
  }
}

// Work read ahead: every piece runs once, on a worker or where it is taken,
// and its result is taken once; without workers nothing is held.
TEST(Ahead, EachPieceRunsOnceWhereverItIsTaken) {
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    std::atomic<int> runs{0};
    parallel::Ahead<int> ahead(workers);
    for (int i = 0; i < 20; ++i) {
      ahead.add(std::to_string(i), [&runs, i] {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return i * 2;
      });
    }
    ahead.add("3", [] { return -1; });  // queued already: the first piece stays
    // Taken from the end: the last ones are still queued and run here.
    for (int i = 19; i >= 0; --i) EXPECT_EQ(ahead.take(std::to_string(i)), std::optional<int>(i * 2)) << i;
    EXPECT_EQ(runs.load(), 20);
    EXPECT_EQ(ahead.take("7"), std::nullopt) << "taken already";
    EXPECT_EQ(ahead.take("none"), std::nullopt);
  }
  parallel::Ahead<int> none(0);
  none.add("a", [] { return 1; });
  EXPECT_EQ(none.take("a"), std::nullopt);
}

// Once finished, the workers start nothing more: a piece still queued runs
// in the thread that takes it.
TEST(Ahead, FinishLeavesQueuedPiecesToTheTaker) {
  std::mutex gate;
  std::unique_lock closed(gate);
  std::atomic<bool> first_started{false};
  parallel::Ahead<std::thread::id> ahead(1);
  ahead.add("first", [&] {
    first_started = true;
    std::lock_guard wait(gate);
    return std::this_thread::get_id();
  });
  ahead.add("second", [] { return std::this_thread::get_id(); });
  while (!first_started) std::this_thread::yield();
  ahead.finish();
  closed.unlock();
  EXPECT_NE(ahead.take("first"), std::optional(std::this_thread::get_id()));
  EXPECT_EQ(ahead.take("second"), std::optional(std::this_thread::get_id()));
}
