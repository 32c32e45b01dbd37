#include <gtest/gtest.h>

#include "status/json.hpp"

namespace velkran::status {
namespace {

// Porcelain path texts as git writes them, and the names they stand for.
TEST(StatusJson, ChangePathsUndoGitsQuotingAndSplitRenames) {
  struct Case {
    std::string shown;
    ChangeKind kind;
    std::string path;
    std::optional<std::string> from;
  };
  const Case cases[] = {
      {"plain.txt", ChangeKind::Modified, "plain.txt", std::nullopt},
      {R"("with space.txt")", ChangeKind::Other, "with space.txt", std::nullopt},
      {R"("caf\303\251.txt")", ChangeKind::Added, "café.txt", std::nullopt},
      {R"("q\"uote\\back\tslash")", ChangeKind::Modified, "q\"uote\\back\tslash", std::nullopt},
      // A modified file whose name holds the arrow is not a rename.
      {R"("a -> b")", ChangeKind::Modified, "a -> b", std::nullopt},
      {"old.txt -> new.txt", ChangeKind::Renamed, "new.txt", "old.txt"},
      {R"(old.txt -> "new \303\274.txt")", ChangeKind::Renamed, "new ü.txt", "old.txt"},
      // The first name's own arrow is inside its quotes.
      {R"("x -> y" -> "z w")", ChangeKind::Copied, "z w", "x -> y"},
      // Text git would not write is passed on as it stands.
      {R"("unterminated)", ChangeKind::Modified, R"("unterminated)", std::nullopt},
      {"no arrow", ChangeKind::Renamed, "no arrow", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ChangePaths paths = change_paths(FileChange{c.shown, true, false, c.kind});
    EXPECT_EQ(paths.path, c.path);
    EXPECT_EQ(paths.from, c.from);
  }
}

}  // namespace
}  // namespace velkran::status
