#include <gtest/gtest.h>

#include "tree/sync_json.hpp"

namespace velkran::tree {
namespace {

SubmoduleNode node(std::string rel_path, bool initialized) {
  SubmoduleNode made;
  made.rel_path = std::move(rel_path);
  made.initialized = initialized;
  return made;
}

// What the dry runs on a real tree do not reach: a group whose canonical copy
// is not cloned, a copy whose commit could not be read, and a key that holds
// credentials.
TEST(SyncJson, UnknownCommitsAreNullAndUrlsDropCredentials) {
  SubmoduleTree tree;
  tree.nodes = {node("libs/a", false), node("app/a", true), node("libs/b", true), node("app/b", true)};
  SyncOutcome outcome;
  outcome.groups_out_of_sync = 1;
  outcome.groups.push_back({"https://user:secret@example.com/a", 0, "", "", GroupSync::State::CanonicalNotInitialized,
                            {{1, "", CopySync::Action::None}}});
  outcome.groups.push_back({"https://example.com/b", 2, "c1", "Subject", GroupSync::State::OutOfSync,
                            {{3, "", CopySync::Action::Checkout}}});

  const nlohmann::json document = sync_document(tree, outcome);
  EXPECT_EQ(document["groups_out_of_sync"], 1);
  ASSERT_EQ(document["groups"].size(), 2u);

  const nlohmann::json& uncloned = document["groups"][0];
  EXPECT_EQ(uncloned["url"], "https://example.com/a");
  EXPECT_EQ(uncloned["state"], "canonical_not_initialized");
  EXPECT_EQ(uncloned["canonical"], nlohmann::json({{"path", "libs/a"},
                                                   {"initialized", false},
                                                   {"commit", nullptr},
                                                   {"subject", nullptr}}));
  EXPECT_EQ(uncloned["copies"], nlohmann::json::array({{{"path", "app/a"},
                                                        {"initialized", true},
                                                        {"commit", nullptr},
                                                        {"action", "none"}}}));

  const nlohmann::json& apart = document["groups"][1];
  EXPECT_EQ(apart["state"], "out_of_sync");
  EXPECT_EQ(apart["canonical"]["commit"], "c1");
  EXPECT_EQ(apart["canonical"]["subject"], "Subject");
  EXPECT_EQ(apart["copies"][0]["commit"], nullptr);
  EXPECT_EQ(apart["copies"][0]["action"], "checkout");
}

}  // namespace
}  // namespace velkran::tree
