#pragma once
// What a .gitmodules file declares, read from git's own listing of it.

#include <optional>
#include <string>
#include <vector>

#include "git/reads.hpp"

namespace velkran::tree {

// One submodule a repository declares: its .gitmodules entry and the gitlink its index records.
struct DeclaredModule {
  std::string name;                     // the name in .gitmodules
  std::string path;                     // as .gitmodules gives it
  std::string url;                      // the declared URL; may be empty
  std::optional<std::string> recorded;  // the gitlink at a safe path; none where the index has none
  std::optional<std::string> ignore;    // its `ignore` when set ("\n" when set more than once)
};

// The submodules declared by the entries of `config -z --list` over a
// .gitmodules file, one per `submodule.<name>.path` key in file order; the
// name runs to the last "." of the key, so it may hold dots and spaces. URL
// and ignore come from the keys of the same name; `recorded` is left unset.
std::vector<DeclaredModule> declared_modules(const std::vector<git::ConfigEntry>& entries);

}  // namespace velkran::tree
