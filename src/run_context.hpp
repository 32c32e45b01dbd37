#pragma once
// What one run of the program knows before any command starts: built once in
// main and passed down to every command.

#include <filesystem>

namespace velkran {

struct RunContext {
  std::filesystem::path root;  // the root directory as given (-C) or the current one
  bool verbose = false;        // -v: echo each git command and explain each step
  unsigned jobs = 0;           // -j: workers for per-repository work; 0 = hardware threads
};

}  // namespace velkran
