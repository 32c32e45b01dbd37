#pragma once
// What git reports about a working copy, for tests that check the state a
// command leaves behind, and output assertions that show what was missing.

#include <string>

#include "fixture.hpp"
#include "text.hpp"

namespace velkran::e2e {

inline bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

#define EXPECT_HAS(text, piece) \
  EXPECT_TRUE(::velkran::e2e::contains(text, piece)) << "missing: " << (piece) << "\n--- output:\n" << (text)
#define EXPECT_LACKS(text, piece) \
  EXPECT_FALSE(::velkran::e2e::contains(text, piece)) << "unexpected: " << (piece) << "\n--- output:\n" << (text)

// The commit HEAD points at.
inline std::string head(const Sandbox& sandbox, const fs::path& dir) {
  return sandbox.git(dir, {"rev-parse", "HEAD"});
}

// The current branch, or empty when HEAD is detached.
inline std::string branch_of(const Sandbox& sandbox, const fs::path& dir) {
  return std::string(text::trim(sandbox.git_result(dir, {"symbolic-ref", "-q", "--short", "HEAD"}).out));
}

// The upstream of the current branch, or empty.
inline std::string upstream_of(const Sandbox& sandbox, const fs::path& dir) {
  return std::string(
      text::trim(sandbox.git_result(dir, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}).out));
}

}  // namespace velkran::e2e
