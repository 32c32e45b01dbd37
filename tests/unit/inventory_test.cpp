#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "node/inventory.hpp"
#include "test_support.hpp"

namespace velkran::commands::remote {
namespace {

HostSpec host(std::string address, std::optional<std::string> user = std::nullopt, std::uint16_t port = 22,
              std::optional<std::string> identity = std::nullopt) {
  return HostSpec{std::move(address), std::move(user), std::move(identity), port};
}

// Group name -> hosts, as a plain map for comparison.
std::map<std::string, std::vector<HostSpec>> groups_of(const Inventory& inventory) {
  std::map<std::string, std::vector<HostSpec>> groups;
  for (const auto& group : inventory.groups) groups[group.name] = group.hosts;
  return groups;
}

TEST(Inventory, ReadsHostsGroupsAndConnectionVariables) {
  struct Case {
    const char* name;
    const char* content;
    std::map<std::string, std::vector<HostSpec>> groups;
  };
  const Case cases[] = {
      {"host lines only go to ungrouped", "a\nb ansible_user=x\n",
       {{"ungrouped", {host("a"), host("b", "x")}}}},
      {"host variables",
       "[web]\nweb1 ansible_host=10.0.0.5 ansible_user=deploy ansible_port=2222 "
       "ansible_ssh_private_key_file=/k/web other=1 loose\n",
       {{"web", {host("10.0.0.5", "deploy", 2222, "/k/web")}}}},
      {"unreadable ports stay at 22", "a ansible_port=abc\nb ansible_port=+2200\nc ansible_port=70000\n",
       {{"ungrouped", {host("a"), host("b", {}, 2200), host("c")}}}},
      {"later host variable wins, value keeps its '='", "a ansible_user=x ansible_user=y ansible_host=h=1\n",
       {{"ungrouped", {host("h=1", "y")}}}},
      {"group variables fill in what hosts lack",
       "[web]\nw1\nw2 ansible_user=own ansible_ssh_private_key_file=/own\n"
       "[web:vars]\nansible_user = admin\nansible_ssh_private_key_file=/group\n",
       {{"web", {host("w1", "admin", 22, "/group"), host("w2", "own", 22, "/own")}}}},
      {"group port over 22 whether written or not, not over another port",
       "[db]\nd1\nd2 ansible_port=22\nd3 ansible_port=5432\n[db:vars]\nansible_port=2200\n",
       {{"db", {host("d1", {}, 2200), host("d2", {}, 2200), host("d3", {}, 5432)}}}},
      {"unreadable group port changes nothing", "[db]\nd1\n[db:vars]\nansible_port=x\n",
       {{"db", {host("d1")}}}},
      {"vars of a group that has no hosts section are dropped", "[ghost:vars]\nansible_user=x\n[web]\nw\n",
       {{"web", {host("w")}}}},
      {"vars before the group's hosts still apply, later pair wins",
       "[web:vars]\nansible_user=a\nansible_user=b\n[web]\nw\n", {{"web", {host("w", "b")}}}},
      {"comments and blank lines anywhere, CRLF and surrounding blanks",
       "# top\r\n; also\r\n\r\n  [web]  \r\n\tw1\t ansible_port=2\r\n# c\r\n[web:vars]\r\n# ansible_user=no\r\n"
       "; ansible_user=no\r\n\r\nansible_user=yes\r\n",
       {{"web", {host("w1", "yes", 2)}}}},
      {"children header after a plain section keeps adding to it", "[app]\na1\n[db:children]\nweb\n",
       {{"app", {host("a1"), host("web")}}}},
      {"children header after a vars section keeps vars mode", "[app]\na1\n[app:vars]\nx=1\n[db:children]\nweb\n",
       {{"app", {host("a1")}}}},
      {"empty section is a group", "[empty]\n[web]\nw\n", {{"empty", {}}, {"web", {host("w")}}}},
      {"host in two groups", "[a]\nh\n[b]\nh\n", {{"a", {host("h")}}, {"b", {host("h")}}}},
      {"section header returns to host mode", "[a:vars]\nansible_user=u\n[a]\nh\n", {{"a", {host("h", "u")}}}},
  };
  for (const auto& c : cases) {
    auto inventory = parse_inventory(c.content);
    ASSERT_TRUE(inventory) << c.name;
    EXPECT_EQ(groups_of(*inventory), c.groups) << c.name;
  }
}

TEST(Inventory, GroupsAndAllHosts) {
  auto inventory = parse_inventory("lone\n[web]\nw1\nw2\n[db]\nd1\nw1\n");
  ASSERT_TRUE(inventory);
  EXPECT_EQ(all_hosts(*inventory), (std::vector{host("lone"), host("w1"), host("w2"), host("d1"), host("w1")}));
  EXPECT_EQ(group_hosts(*inventory, "web"), (std::vector{host("w1"), host("w2")}));

  auto missing = group_hosts(*inventory, "cache");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.substr(0, missing.error().message.find('\n') + 1),
            "group 'cache' not found in inventory.\n");
  std::string listed = missing.error().message.substr(missing.error().message.find('\n') + 1);
  EXPECT_TRUE(listed.starts_with("Available groups: ")) << listed;
  for (const char* name : {"ungrouped", "web", "db"}) EXPECT_NE(listed.find(name), std::string::npos) << listed;
}

TEST(Inventory, InvalidUtf8IsAReadError) {
  auto inventory = parse_inventory("[web]\nw\xff\n");
  ASSERT_FALSE(inventory);
  EXPECT_EQ(inventory.error().message, "line 2 is not valid UTF-8");
}

TEST(Inventory, FileErrors) {
  velkran::testing::TempDir temp;
  const auto& dir = temp.path();
  {
    std::ofstream(dir / "hosts.ini") << "[web]\nw1 ansible_user=u\n";
    std::ofstream(dir / "bad.ini") << "a\n\x80\n";
  }

  auto loaded = load_inventory(dir / "hosts.ini");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(all_hosts(*loaded), std::vector{host("w1", "u")});

  auto missing = load_inventory(dir / "nope.ini");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot open inventory file: " + (dir / "nope.ini").string());
  EXPECT_EQ(missing.error().causes, std::vector<std::string>{"No such file or directory"});

  auto directory = load_inventory(dir);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "cannot open inventory file: " + dir.string());

  auto bad = load_inventory(dir / "bad.ini");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().causes, std::vector<std::string>{"line 2 is not valid UTF-8"});
}

}  // namespace
}  // namespace velkran::commands::remote
