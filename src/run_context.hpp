#pragma once
// What one run of the program knows before any command starts: built once in
// main and passed down to every command. How much is said (-v) is the
// console's (console::verbose).

#include <filesystem>

namespace velkran {

struct RunContext {
  std::filesystem::path root;  // the root directory as given (-C) or the current one
  unsigned jobs = 0;           // -j: workers for per-repository work; 0 = hardware threads
};

}  // namespace velkran
