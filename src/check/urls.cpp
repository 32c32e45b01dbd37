#include "check/urls.hpp"

#include "console.hpp"
#include "git/url.hpp"
#include "text.hpp"

namespace velkran::check {

using console::paint;

bool is_ssh_url(std::string_view url) {
  bool scp_form = url.find('@') != url.npos && url.find(':') != url.npos && url.find("://") == url.npos;
  return scp_form || url.starts_with("ssh://") || url.starts_with("git://") || url.starts_with("git@");
}

void check_url_protocols(const tree::SubmoduleTree& tree, bool allow_ssh,
                         std::vector<std::string>& issues, Findings& findings) {
  using namespace console;
  print("\n{}\n", paint("Checking .gitmodules URL protocols...", bold));

  for (const auto& node : tree.nodes) {
    const std::string& url = node.declared_url;
    // Passwords inside a URL never reach the screen or the issue list.
    std::string shown = git::display_url(url);
    if (url.empty()) {
      findings.push_back({FindingKind::NoUrl, node.rel_path, "", "", std::nullopt, {}});
      if (console::verbose()) {
        print("  {} {} — no URL in .gitmodules\n", paint("·", dim), text::visible(node.rel_path));
      }
    } else if (url.starts_with("../") || url.starts_with("./")) {
      findings.push_back({FindingKind::RelativeUrl, node.rel_path, "", shown, std::nullopt, {}});
      print("  {} {} — relative URL ({}) ✔\n", paint("✔", green), text::visible(node.rel_path), paint(shown, dim));
    } else if (is_ssh_url(url) && allow_ssh) {
      findings.push_back({FindingKind::SshUrl, node.rel_path, "", shown, std::nullopt, {}});
      print("  {} {} — .gitmodules: SSH ✔ {}\n", paint("✔", green), text::visible(node.rel_path),
            paint("(allowed by check.allow_ssh_urls)", dim));
    } else if (is_ssh_url(url)) {
      issues.push_back(fmt::format("{}: .gitmodules has absolute SSH URL: {} (should be HTTPS or relative)",
                                   node.rel_path, shown));
      findings.push_back({FindingKind::SshUrl, node.rel_path, "", shown, issues.back(), {}});
      print("  {} {} — .gitmodules: {} {}\n", paint("✘", red | bold), paint(node.rel_path, bold),
            paint(shown, red), paint("(absolute SSH — should be HTTPS or relative)", red));
    } else {
      findings.push_back({FindingKind::HttpsUrl, node.rel_path, "", shown, std::nullopt, {}});
      print("  {} {} — .gitmodules: HTTPS ✔\n", paint("✔", green), text::visible(node.rel_path));
    }
  }

  // Left out of the tree, and of every command: a problem of the project.
  for (const auto& [path, url] : tree.refused) {
    std::string shown = git::display_url(url);
    issues.push_back(fmt::format("{}: unsafe URL {} (never handed to git)", path, shown));
    findings.push_back({FindingKind::UnsafeUrl, path, "", shown, issues.back(), {}});
    print("  {} {} — {} {}\n", paint("✘", red | bold), paint(text::visible(path), bold),
          paint(text::visible(shown), red), paint("(unsafe URL — skipped)", red));
  }

  std::vector<const tree::SubmoduleNode*> ssh_origins;
  for (const auto& node : tree.nodes) {
    if (node.initialized && is_ssh_url(node.url)) ssh_origins.push_back(&node);
  }
  if (ssh_origins.empty()) return;
  print("\n  {} {} submodule(s) have SSH origin locally (not a project issue, your clone uses SSH):\n",
        paint("ℹ", cyan), ssh_origins.size());
  for (const auto* node : ssh_origins) {
    findings.push_back({FindingKind::SshOrigin, node->rel_path, "", git::display_url(node->url), std::nullopt, {}});
    print("    {} {} → {}\n", paint("·", dim), paint(node->rel_path, dim),
          paint(git::display_url(node->url), dim));
  }
}

}  // namespace velkran::check
