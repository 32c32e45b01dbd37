// sync: aligns the copies of every duplicated repository with their
// canonical copy.

#include <string_view>

#include "commands/commands.hpp"
#include "git/url.hpp"
#include "json_output.hpp"
#include "tree/sync.hpp"

namespace velkran::commands {

namespace {

std::string_view state_name(tree::GroupSync::State state) {
  switch (state) {
    case tree::GroupSync::State::CanonicalNotInitialized: return "canonical_not_initialized";
    case tree::GroupSync::State::InSync: return "in_sync";
    case tree::GroupSync::State::OutOfSync: break;
  }
  return "out_of_sync";
}

std::string_view action_name(tree::CopySync::Action action) {
  switch (action) {
    case tree::CopySync::Action::None: return "none";
    case tree::CopySync::Action::Checkout: return "checkout";
    case tree::CopySync::Action::UpdatePointer: break;
  }
  return "update_pointer";
}

nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The document of a dry run: per duplicate group its canonical copy, its state
// and what would happen to each other copy.
nlohmann::json plan_document(const tree::SubmoduleTree& tree, const tree::SyncOutcome& outcome) {
  nlohmann::json groups = nlohmann::json::array();
  for (const tree::GroupSync& group : outcome.groups) {
    const tree::SubmoduleNode& canonical = tree.nodes[group.canonical];
    nlohmann::json copies = nlohmann::json::array();
    for (const tree::CopySync& copy : group.copies) {
      const tree::SubmoduleNode& node = tree.nodes[copy.node];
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
  return {{"version", json_output::VERSION},
          {"groups_out_of_sync", outcome.groups_out_of_sync},
          {"groups", std::move(groups)}};
}

}  // namespace

Result<> sync(const RunContext& ctx, const cli::Sync& args) {
  if (!args.json) {
    auto outcome = tree::sync_root(ctx, args.dry_run);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return {};
  }
  json_output::begin(ctx.verbose);
  tree::SubmoduleTree tree;
  auto outcome = tree::sync_root(ctx, args.dry_run, &tree);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  json_output::write(plan_document(tree, *outcome));
  return {};
}

}  // namespace velkran::commands
