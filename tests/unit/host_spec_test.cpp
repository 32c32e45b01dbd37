#include <gtest/gtest.h>

#include "node/host_spec.hpp"
#include "node/ssh_invocation.hpp"

namespace velkran::commands::remote {
namespace {

TEST(ParsePort, DigitsWithOptionalPlusUpTo65535) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"22", 22},          {"+2200", 2200},  {"0", 0},           {"65535", 65535},  {"00080", 80},
      {"65536", {}},       {"70000", {}},    {"", {}},           {"+", {}},         {"++22", {}},
      {"-22", {}},         {"abc", {}},      {"22 ", {}},        {"99999999999999999999", {}},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(parse_port(text), port) << "'" << text << "'";
}

TEST(ParseHostSpec, UserAddressAndPort) {
  struct Case {
    const char* spec;
    std::optional<std::string> user;
    std::string address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"deploy@10.0.0.5:2222", "deploy", "10.0.0.5", 2222},
      {"10.0.0.5", std::nullopt, "10.0.0.5", 22},
      {"host:ssh", std::nullopt, "host:ssh", 22},
      {"host:70000", std::nullopt, "host:70000", 22},
      {"a@b@host", "a", "b@host", 22},
      {"[::1]:2200", std::nullopt, "[::1]", 2200},
      {"root@web.example.com:+22", "root", "web.example.com", 22},
  };
  for (const auto& c : cases) {
    auto host = parse_host_spec(c.spec);
    ASSERT_TRUE(host) << c.spec;
    EXPECT_EQ(host->user, c.user) << c.spec;
    EXPECT_EQ(host->address, c.address) << c.spec;
    EXPECT_EQ(host->port, c.port) << c.spec;
    EXPECT_EQ(host->identity, std::nullopt) << c.spec;
  }
}

TEST(ParseHostSpec, EmptyAddressIsAnError) {
  for (const char* spec : {"deploy@", ":2222", "", "deploy@:22"}) {
    auto host = parse_host_spec(spec);
    ASSERT_FALSE(host) << spec;
    EXPECT_EQ(host.error().message, fmt::format("invalid host spec: '{}'", spec));
    EXPECT_EQ(host.error().causes, std::vector<std::string>{fmt::format("empty address in host spec: '{}'", spec)});
  }
}

TEST(SshInvocation, LabelAndArgumentList) {
  HostSpec with_all{"10.0.0.5", "deploy", "/keys/host", 2222};
  HostSpec bare{"web1", std::nullopt, std::nullopt, 22};
  const std::string fixed = "-o StrictHostKeyChecking=accept-new -o ConnectTimeout=10 ";
  struct Case {
    HostSpec host;
    std::optional<std::string> identity;
    std::string label;
    std::string args;
  };
  const Case cases[] = {
      {with_all, std::nullopt, "deploy@10.0.0.5:2222", fixed + "-i /keys/host -p 2222 -- deploy@10.0.0.5|uptime"},
      {with_all, "/keys/cli", "deploy@10.0.0.5:2222", fixed + "-i /keys/cli -p 2222 -- deploy@10.0.0.5|uptime"},
      {bare, std::nullopt, "web1:22", fixed + "-p 22 -- web1|uptime"},
      {bare, "/keys/cli", "web1:22", fixed + "-i /keys/cli -p 22 -- web1|uptime"},
      {HostSpec{"-oProxyCommand=x", std::nullopt, std::nullopt, 22}, std::nullopt, "-oProxyCommand=x:22",
       fixed + "-p 22 -- -oProxyCommand=x|uptime"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_label(c.host), c.label);
    // The command is one argument, however many words it has.
    auto args = ssh_arguments(c.host, "uptime", c.identity);
    ASSERT_FALSE(args.empty());
    std::string last = args.back();
    args.pop_back();
    std::string joined;
    for (const auto& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    EXPECT_EQ(joined + "|" + last, c.args);
  }
  EXPECT_EQ(ssh_arguments(bare, "cd /tmp && ls -l", std::nullopt).back(), "cd /tmp && ls -l");
}

}  // namespace
}  // namespace velkran::commands::remote
