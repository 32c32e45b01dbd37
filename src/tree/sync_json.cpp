/*
 * Turns a finished sync outcome into a JSON document, reading no repository itself: paths and
 * initialized flags come from the tree, the rest from the outcome.
 */
#include "tree/sync_json.hpp"

#include <string>
#include <string_view>

#include "git/url.hpp"
#include "json_output.hpp"

namespace velkran::tree {

namespace {

// An empty string stands for a value that was not read, so a group in sync, whose subject is never
// read, gets "subject": null rather than "".
nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// With no default case, compilers can warn when a new state lacks a name; the last state breaks
// out so that every path returns.
std::string_view state_name(GroupSync::State state) {
  switch (state) {
    case GroupSync::State::CanonicalNotInitialized: return "canonical_not_initialized";
    case GroupSync::State::InSync: return "in_sync";
    case GroupSync::State::OutOfSync: break;
  }
  return "out_of_sync";
}

std::string_view action_name(CopySync::Action action) {
  switch (action) {
    case CopySync::Action::None: return "none";
    case CopySync::Action::Checkout: return "checkout";
    case CopySync::Action::UpdatePointer: break;
  }
  return "update_pointer";
}

}  // namespace

// The outcome holds indexes into tree.nodes, used here unchecked, so it must come from a sync of
// this same, unaltered tree.
nlohmann::json sync_document(const SubmoduleTree& tree, const SyncOutcome& outcome) {
  nlohmann::json groups = nlohmann::json::array();
  for (const GroupSync& group : outcome.groups) {
    const SubmoduleNode& canonical = tree.nodes[group.canonical];
    nlohmann::json copies = nlohmann::json::array();
    for (const CopySync& copy : group.copies) {
      const SubmoduleNode& node = tree.nodes[copy.node];
      // nlohmann::json makes an object of a braced list whose elements are all pairs starting with
      // a string.
      copies.push_back({{"path", node.rel_path},
                        {"initialized", node.initialized},
                        {"commit", text_or_null(copy.commit)},
                        {"action", action_name(copy.action)}});
    }
    groups.push_back({{"url", git::display_url(group.key)},
                      {"state", state_name(group.state)},
                      {"canonical",
                       {{"path", canonical.rel_path},
                        {"initialized", canonical.initialized},
                        {"commit", text_or_null(group.commit)},
                        {"subject", text_or_null(group.subject)}}},
                      {"copies", std::move(copies)}});
  }
  // The count is taken from the outcome, not recounted from the groups listed.
  return {{"version", json_output::VERSION},
          {"groups_out_of_sync", outcome.groups_out_of_sync},
          {"groups", std::move(groups)}};
}

}  // namespace velkran::tree
