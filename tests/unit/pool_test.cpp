#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
