#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "process.hpp"

using namespace velkran;

TEST(Process, StreamsAreCapturedDiscardedOrFailToStart) {
  auto both = process::run({"sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, process::Stream::Null,
                            process::Stream::Capture, process::Stream::Capture});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->out, "out\n");
  EXPECT_EQ(both->err, "err\n");
  EXPECT_EQ(both->exit_code, 3);
  EXPECT_FALSE(both->success());

  auto discarded = process::run({"sh", {"-c", "echo out; echo err >&2"}, {}, process::Stream::Null,
                                 process::Stream::Null, process::Stream::Capture});
  ASSERT_TRUE(discarded.has_value());
  EXPECT_EQ(discarded->out, "");
  EXPECT_EQ(discarded->err, "err\n");

  // Both pipes filled well past their buffers must not dead-lock.
  auto large = process::run({"sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, {},
                             process::Stream::Null, process::Stream::Capture, process::Stream::Capture});
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->out.size(), 300000u);
  EXPECT_EQ(large->err.size(), 300000u);

  auto killed = process::run({"sh", {"-c", "kill -TERM $$"}, {}, process::Stream::Null,
                              process::Stream::Null, process::Stream::Null});
  ASSERT_TRUE(killed.has_value());
  EXPECT_NE(killed->signal, 0);
  EXPECT_FALSE(killed->success());

  EXPECT_FALSE(process::run({"velkran-no-such-program", {}, {}}).has_value());
  EXPECT_FALSE(process::run({"sh", {"-c", "true"}, "/nonexistent/dir"}).has_value());
}

TEST(Process, WorkingDirectoryIsTheChildsOnly) {
  auto pwd = process::run({"pwd", {}, "/"});
  ASSERT_TRUE(pwd.has_value());
  EXPECT_EQ(pwd->out, "/\n");
  EXPECT_NE(std::filesystem::current_path(), "/");
}

TEST(Process, SafeFromSeveralThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string word = std::to_string(t * 100 + i);
        auto echoed = process::run({"sh", {"-c", "echo \"$0\"; echo \"$0\" >&2", word}, {},
                                    process::Stream::Null, process::Stream::Capture,
                                    process::Stream::Capture});
        if (echoed && echoed->out == word + "\n" && echoed->err == word + "\n") ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 80);
}
