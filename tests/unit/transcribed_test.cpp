#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.hpp"
#include "parallel/transcribed.hpp"
#include "test_support.hpp"

using namespace velkran;

namespace {

std::string child() {
#ifdef _WIN32
  return (velkran::testing::program_directory() / "velkran_test_child.exe").string();
#else
  return (velkran::testing::program_directory() / "velkran_test_child").string();
#endif
}

}  // namespace

// Children of work on several workers, finishing in reverse order: what they
// would write to the terminal comes out in the sequential order, in line with
// the work's own lines and stream by stream; what a command captures for
// itself stays in its outcome.
TEST(Transcribed, AnyChildsTerminalOutputComesOutInOrder) {
  console::Transcript shown;
  std::vector<std::string> captured(4);
  std::vector<std::size_t> emitted;
  {
    console::CaptureScope scope(shown);
    parallel::ordered_transcribed(
        4, 4,
        [&](std::size_t i) {
          std::string n = std::to_string(i);
          console::print("work {}\n", n);
          process::Command terminal{child(),
                                    {"sleep=" + std::to_string((3 - i) * 60), "out=out " + n + "\n",
                                     "err=err " + n + "\n", "exit=" + n},
                                    {},
                                    process::Stream::Inherit,
                                    process::Stream::Inherit,
                                    process::Stream::Inherit};
          auto ran = parallel::run_transcribed(terminal);
          process::Command own{child(), {"out=own " + n}, {}};
          auto kept = parallel::run_transcribed(own);
          captured[i] = kept ? kept->out : "not started";
          return ran ? ran->exit_code : -1;
        },
        [&](std::size_t i, int exit_code) {
          EXPECT_EQ(exit_code, static_cast<int>(i));
          emitted.push_back(i);
          return true;
        });
  }
  EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(captured, (std::vector<std::string>{"own 0", "own 1", "own 2", "own 3"}));
  using Stream = console::Transcript::Stream;
  std::vector<std::pair<Stream, std::string>> expected;
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    expected.emplace_back(Stream::Out, "work " + n + "\nout " + n + "\n");
    expected.emplace_back(Stream::Err, "err " + n + "\n");
  }
  EXPECT_EQ(shown.chunks, expected);
}
