#include "check/findings.hpp"

#include "json_output.hpp"

namespace velkran::check {

std::string_view finding_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::NoUrl: return "no_url";
    case FindingKind::RelativeUrl: return "relative_url";
    case FindingKind::HttpsUrl: return "https_url";
    case FindingKind::SshUrl: return "ssh_url";
    case FindingKind::SshOrigin: return "ssh_origin";
    case FindingKind::UnsafeUrl: return "unsafe_url";
    case FindingKind::OnRemote: return "on_remote";
    case FindingKind::ViaSibling: return "via_sibling";
    case FindingKind::NotOnRemote: return "not_on_remote";
    case FindingKind::NoRemote: return "no_remote";
    case FindingKind::UnknownLocally: return "unknown_locally";
    case FindingKind::NotInitialized: return "not_initialized";
    case FindingKind::PointerMatches: return "pointer_matches_canonical";
    case FindingKind::PointerDiverges: return "pointer_diverges";
    case FindingKind::ExpectedError: return "expected_error";
    case FindingKind::CheckFailed: return "check_failed";
    case FindingKind::CopiesDiverge: return "copies_diverge";
  }
  return "unknown";
}

nlohmann::json check_document(std::size_t submodules, const Findings& findings,
                              const std::vector<std::string>& issues) {
  auto text_or_null = [](const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
  };
  nlohmann::json entries = nlohmann::json::array();
  for (const Finding& finding : findings) {
    nlohmann::json entry = {{"kind", finding_name(finding.kind)},
                            {"path", text_or_null(finding.path)},
                            {"commit", text_or_null(finding.commit)},
                            {"detail", text_or_null(finding.detail)},
                            {"problem", finding.issue.has_value()},
                            {"issue", finding.issue ? nlohmann::json(*finding.issue) : nlohmann::json(nullptr)}};
    if (finding.kind == FindingKind::CopiesDiverge) {
      entry["copies"] = nlohmann::json::array();
      for (const FindingCopy& copy : finding.copies) {
        entry["copies"].push_back(
            {{"path", copy.path}, {"commit", text_or_null(copy.commit)}, {"canonical", copy.canonical}});
      }
    }
    entries.push_back(std::move(entry));
  }
  return {{"version", json_output::VERSION},
          {"result", issues.empty() ? "passed" : "failed"},
          {"submodules", submodules},
          {"findings", std::move(entries)},
          {"issues", issues}};
}

}  // namespace velkran::check
