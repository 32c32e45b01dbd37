#pragma once
// What `check` found: one record for each line of its report, made where
// that line is printed, from which the JSON document is written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkran::check {

enum class FindingKind {
  NoUrl,                // .gitmodules gives no URL
  RelativeUrl,          // "../" or "./"
  HttpsUrl,             // any other portable URL
  SshUrl,               // absolute SSH URL (a problem)
  SshOrigin,            // the local clone's own origin is SSH (information)
  UnsafeUrl,            // a URL git is never handed: the submodule is left out (a problem)
  OnRemote,             // the recorded commit is on a remote branch
  ViaSibling,           // another copy found the commit on a remote
  NotOnRemote,          // on no remote branch (a problem)
  NoRemote,             // the clone has no remote (a problem)
  UnknownLocally,       // the clone does not hold the commit (a problem)
  NotInitialized,       // not cloned, nothing to compare
  PointerMatches,       // not cloned, pointer equals the canonical copy's HEAD
  PointerDiverges,      // not cloned, pointer differs from the canonical copy's HEAD (a problem)
  ExpectedError,        // the recorded commit could not be read (a problem)
  CheckFailed,          // a git query of the check failed (a problem)
  CopiesDiverge,        // copies of one repository on different commits (a problem)
};

// One copy of a diverging group.
struct FindingCopy {
  std::string path;
  std::string commit;
  bool canonical = false;
};

struct Finding {
  FindingKind kind = FindingKind::NoUrl;
  std::string path;                  // the submodule's path from the root; empty for a group
  std::string commit;                // full commit id; empty when none applies
  std::string detail;                // remote branch, URL, canonical copy or message; may be empty
  std::optional<std::string> issue;  // the issue text, for a problem
  std::vector<FindingCopy> copies;   // CopiesDiverge: the group's copies
};

using Findings = std::vector<Finding>;

// The name of a kind in the JSON document ("ssh_url", "not_on_remote", ...).
std::string_view finding_name(FindingKind kind);

// The JSON document of a check over `submodules` nodes: version, result
// ("passed" or "failed"), the findings in report order and the issue texts.
nlohmann::json check_document(std::size_t submodules, const Findings& findings,
                              const std::vector<std::string>& issues);

}  // namespace velkran::check
