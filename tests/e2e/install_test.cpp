// Installation: the program, its manual page and its completion scripts land
// where packages put them, written at build time from the grammar.

#include "fixture.hpp"

namespace velkran::e2e {
namespace {

TEST(Install, PlacesProgramManPageAndCompletions) {
  SKIP_UNDER_WINE("installs the host build");
  Sandbox sandbox;
  const fs::path prefix = sandbox.dir() / "prefix";
  RunResult install =
      sandbox.run(sandbox.dir(), VELKRAN_CMAKE, {"--install", VELKRAN_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  RunResult version = sandbox.run(sandbox.dir(), (prefix / "bin" / "velkran").string(), {"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, sandbox.velkran(sandbox.dir(), {"version"}).out);

  const std::pair<const char*, const char*> files[] = {
      {"share/man/man1/velkran.1", "__man-page"},
      {"share/bash-completion/completions/velkran", "bash"},
      {"share/zsh/site-functions/_velkran", "zsh"},
      {"share/fish/vendor_completions.d/velkran.fish", "fish"},
  };
  for (const auto& [path, what] : files) {
    ASSERT_TRUE(fs::exists(prefix / path)) << path;
    std::vector<std::string> args = {what};
    if (args.front() != "__man-page") args.insert(args.begin(), "completion");
    EXPECT_EQ(read_file(prefix / path), sandbox.velkran(sandbox.dir(), args).out) << path;
  }
}

}  // namespace
}  // namespace velkran::e2e
