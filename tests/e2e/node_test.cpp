/*
 * Runs the `node shell` command end to end and checks its output, its exit status and the ssh
 * calls it makes. The NodeShell tests start a real sshd, run the program with that server's
 * environment and read the recorded argument lists back through server->calls(). The
 * NodeShellErrors tests do without a server: they point PATH at an empty directory and check what
 * is settled before or at the launch of ssh. Many expectations spell out whole output blocks, so a
 * change in wording, spacing or the order of ssh's arguments has to be made here as well.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "fixture.hpp"
#include "sshd_fixture.hpp"
#include "text.hpp"

namespace velkran::e2e {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// gtest builds a new fixture object for each test, so inventories, known host keys and recorded
// ssh calls do not carry over from one test to the next.
class NodeShell : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, which is why the bodies
  // use `server` without checking it for null.
  void SetUp() override {
    SKIP_UNDER_WINE("a real sshd and OpenSSH's ssh on the host");
    if (!fs::exists(SSHD_PROGRAM)) GTEST_SKIP() << SSHD_PROGRAM << " is not installed";
    server = std::make_unique<SshServer>(sandbox);
    ASSERT_TRUE(server->started()) << server->log();
    port = std::to_string(server->port());
  }

  // Puts "node shell" in front of the given arguments and runs the program in the sandbox
  // directory. The server's environment goes along with it, so tests that look at server->calls()
  // have to start the program through this helper.
  RunResult node(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"node", "shell"};
    line.insert(line.end(), args.begin(), args.end());
    return sandbox.velkran(sandbox.dir(), line, server->env());
  }

  // The file name is fixed, so a test has one inventory at a time; a second call writes to the
  // same path.
  fs::path inventory(const std::string& content) {
    fs::path file = sandbox.dir() / "hosts.ini";
    write_file(file, content);
    return file;
  }

  // Declared before `server`, which is built from it: members are destroyed in reverse order, so
  // the server goes first while the sandbox still exists.
  Sandbox sandbox;
  // A pointer, because the server may be built only after SetUp has passed its skip checks.
  std::unique_ptr<SshServer> server;
  std::string port;
};

TEST_F(NodeShell, RunsTheCommandOnAnInventoryGroup) {
  fs::path marker = sandbox.dir() / "ran remotely";
  // The host in [db] is there to be left out: -g web must select web1 alone. The user comes from
  // the group's variables, the address, port and key from the host's own line.
  fs::path hosts = inventory("[web]\nweb1 ansible_host=127.0.0.1 ansible_port=" + port +
                             " ansible_ssh_private_key_file=" + server->client_key().string() +
                             "\n[web:vars]\nansible_user=root\n[db]\nunreachable.invalid\n");
  // $(whoami) has to reach the remote shell unexpanded, and the quotes around the marker have to
  // survive because its path contains a space. sshd runs on this machine, so the file it creates
  // can be looked up locally.
  std::string command = "echo \"hello from $(whoami)\" && touch '" + marker.string() + "'";

  RunResult result = node({"-v", "-I", hosts.string(), "-g", "web", command});
  ASSERT_EQ(result.status, 0) << result.out << result.err << server->log();
  std::vector<std::string> args = {"-o", "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=10",
                                   "-i", server->client_key().string(), "-p", port, "--", "root@127.0.0.1",
                                   command};
  // With -v the ssh call is printed above the remote output. It is the arguments joined by single
  // spaces without any quoting, so the text shows the call but is not meant to be pasted into a
  // shell.
  EXPECT_EQ(result.out, "→ Executing on 1 host(s): " + command + "\n\n"
                        "▶ [1/1] root@127.0.0.1:" + port + "\n"
                        "  ▸ ssh " + text::join(args, " ") + "\n"
                        "hello from root\n"
                        "  ✔ OK\n\n"
                        "✔ Done: 1 ok, 0 failed\n");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(server->calls(), std::vector<std::vector<std::string>>{args});
}

TEST_F(NodeShell, KeyAndUserPrecedence) {
  // The inventory names a key the server refuses; --identity wins over it.
  // --user fills in only where no user is set.
  fs::path hosts = inventory("good ansible_host=127.0.0.1 ansible_port=" + port + " ansible_user=root" +
                             " ansible_ssh_private_key_file=" + server->stranger_key().string() + "\n");
  std::string spec = "127.0.0.1:" + port;

  // Without -g the whole inventory is the target. The only key offered is the stranger's, which
  // makes this call the one recorded as calls[0].
  RunResult refused = node({"-I", hosts.string(), "true"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.out, "  ✘ FAILED (non-zero exit)\n")) << refused.out;

  // Three hosts in a fixed order: the inventory's first, then the -H ones as given. `good` has its
  // user from the inventory, the bare spec takes root from -u, and nobody@ keeps its own user and
  // so fails to log in with this key.
  RunResult result = node({"-I", hosts.string(), "-H", spec, "-H", "nobody@" + spec, "-u", "root", "-i",
                           server->client_key().string(), "echo ran as $(whoami)"});
  ASSERT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "→ Executing on 3 host(s): echo ran as $(whoami)\n\n"
                              "▶ [1/3] root@127.0.0.1:" + port + "\n"
                              "ran as root\n"
                              "  ✔ OK\n\n"
                              "▶ [2/3] root@127.0.0.1:" + port + "\n"
                              "ran as root\n"
                              "  ✔ OK\n\n"
                              "▶ [3/3] nobody@127.0.0.1:" + port + "\n"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("  ✘ FAILED (non-zero exit)\n\n⚠ Done: 2 ok, 1 failed\n")) << result.out;
  EXPECT_TRUE(result.err.ends_with("Error: 1 host(s) returned errors\n")) << result.err;

  auto calls = server->calls();
  ASSERT_EQ(calls.size(), 4u);
  // Starts at 1 to leave out the refused run, which used the inventory's key. In these calls the
  // two -o pairs fill places 0 to 3, -i and the key 4 and 5, -p and the port 6 and 7, "--" 8 and
  // the destination 9.
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i][5], server->client_key().string()) << i;
  }
  EXPECT_EQ(calls[2][9], "root@127.0.0.1");
  EXPECT_EQ(calls[3][9], "nobody@127.0.0.1");
}

TEST_F(NodeShell, EveryHostFailing) {
  std::string key = server->client_key().string();
  std::string closed = std::to_string(free_port());
  // Two different ways to fail: the first host runs the command, which exits with 3, while the
  // second gets no connection. Both are reported alike, and the program exits with 1, not with the
  // remote 3.
  RunResult result = node({"-H", "root@127.0.0.1:" + port, "-H", "root@127.0.0.1:" + closed, "-i", key, "exit 3"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(count_of(result.out, "  ✘ FAILED (non-zero exit)\n\n"), 2u) << result.out;
  EXPECT_TRUE(result.out.ends_with("⚠ Done: 0 ok, 2 failed\n")) << result.out;
  EXPECT_TRUE(result.err.ends_with("Error: 2 host(s) returned errors\n")) << result.err;
}

TEST_F(NodeShell, HostKeysStayChecked) {
  // The server presents a key other than the one known for it: ssh refuses,
  // the command does not run and the known entry is not replaced.
  std::string entry = server->known_hosts_entry(server->stranger_public_key());
  // Has to be written before the run. accept-new adds the key of an unknown host without asking
  // but refuses one that differs from a known entry, so with an empty file ssh would accept the
  // server and run the command.
  write_file(server->known_hosts(), entry);
  fs::path marker = sandbox.dir() / "must not exist";

  RunResult result = node({"-H", "root@127.0.0.1:" + port, "-i", server->client_key().string(),
                           "touch '" + marker.string() + "'"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(result.out, "  ✘ FAILED (non-zero exit)\n")) << result.out;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(read_file(server->known_hosts()), entry);
}

TEST_F(NodeShell, AddressThatLooksLikeAnOptionStaysADestination) {
  // Without the end of ssh's options this address would set a proxy command
  // that runs on this machine.
  fs::path marker = sandbox.dir() / "proxy ran";
  RunResult result = node({"-H", "-oProxyCommand=touch '" + marker.string() + "'", "true"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(marker));
  ASSERT_EQ(server->calls().size(), 1u);
  // No key is given here, so the -i pair is absent and "--" moves from place 8 to 6, behind the
  // two -o pairs and the port pair.
  EXPECT_EQ(server->calls()[0][6], "--");
}

// A loopback port that accepts connections and never says a word: ssh
// waits there for the server's greeting.
class SilentListener {
 public:
  // Nothing ever calls accept: the kernel completes the connection from the listen backlog, which
  // is enough for ssh to connect and then wait.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and bind lets the kernel choose a free one; getsockname then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  // Not copyable, since two objects with one descriptor would close it twice.
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// -j: the hosts run at once, each host's output one block in host order, a
// line per host saying how it ended, and a summary naming the failed ones;
// --timeout ends a host that takes too long.
TEST_F(NodeShell, HostsInParallelInOrderedBlocks) {
  SilentListener silent;
  // The leading spaces here and in `at` let the pieces be joined behind a host name into one
  // inventory line.
  const std::string key = " ansible_ssh_private_key_file=" + server->client_key().string();
  const std::string at = " ansible_host=127.0.0.1 ansible_user=root ansible_port=";
  fs::path hosts = inventory("[web]\n"
                             "web1" + at + port + key + "\n"
                             "web2" + at + port + key + "\n"
                             "web3" + at + port + key + "\n"
                             "[db]\n"
                             "db1" + at + port + " ansible_ssh_private_key_file=" + server->stranger_key().string() + "\n"
                             "db2" + at + std::to_string(silent.port()) + key + "\n");
  const std::string command = "echo begin; sleep 2; echo end";
  const std::string good = "root@127.0.0.1:" + port;
  const std::string quiet = "root@127.0.0.1:" + std::to_string(silent.port());

  const auto began = std::chrono::steady_clock::now();
  // The 6 s limit leaves room for the 2 s command and is shorter than the ConnectTimeout=10 passed
  // to ssh, so for the silent host it is this limit that runs out.
  RunResult web = node({"-j", "5", "--timeout", "6s", "-I", hosts.string(), "-g", "web", command});
  // Taken before the db run, which waits out its full 6 s and would spoil the measurement.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  RunResult db = node({"-j", "5", "--timeout", "6s", "-I", hosts.string(), "-g", "db", command});

  ASSERT_EQ(web.status, 0) << web.out << web.err << server->log();
  std::string expected = "→ Executing on 3 host(s): " + command + "\n\n";
  // The three names share one address and port, so their blocks differ only in the number, from
  // [1/3] to [3/3].
  for (int i = 1; i <= 3; ++i) expected += "▶ [" + std::to_string(i) + "/3] " + good + "\nbegin\nend\n  ✔ OK\n\n";
  EXPECT_EQ(web.out, expected + "✔ 3 hosts\n");

  EXPECT_EQ(db.status, 1) << db.out << db.err;
  // Two endings are told apart here: 255 is ssh's own exit status when it cannot log in, and the
  // silent host has no status at all, only the timeout. The summary repeats both in host order.
  EXPECT_EQ(db.out, "→ Executing on 2 host(s): " + command + "\n\n"
                    "▶ [1/2] " + good + "\n  ✘ FAILED (exit 255)\n\n"
                    "▶ [2/2] " + quiet + "\n  ✘ FAILED (timeout)\n\n"
                    "✔ 0 hosts, ✘ 2 failed: " + good + " (255), " + quiet + " (timeout)\n");
  EXPECT_TRUE(has(db.err, "Permission denied")) << db.err;
  EXPECT_TRUE(has(db.err, "Error: 2 host(s) returned errors")) << db.err;
  // One host after the other, the web hosts would take 3 x 2 s.
  EXPECT_LT(took, 6.0);

  // Without -j the timeout holds as well.
  RunResult in_turn = node({"--timeout", "1s", "-H", quiet, "true"});
  EXPECT_EQ(in_turn.status, 1);
  EXPECT_TRUE(has(in_turn.out, "  ✘ FAILED (timeout)\n\n⚠ Done: 0 ok, 1 failed\n")) << in_turn.out;
}

}  // namespace

// Checks that end the command before any host is contacted, and a missing
// ssh client; no server is needed.
TEST(NodeShellErrors, EndTheCommandBeforeAnyHost) {
  Sandbox sandbox;
  fs::path hosts = sandbox.dir() / "hosts.ini";
  write_file(hosts, "[web]\nw1\n");
  fs::path missing = sandbox.dir() / "missing.ini";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each error is compared as a prefix of stderr, so a case may give just the first line. In the
  // deploy@ case the valid host before it must not be tried either: one bad spec ends the whole
  // command.
  const Case cases[] = {
      {{"uptime"},
       "Error: no target hosts specified.\nUse --inventory (-I) with an Ansible inventory file\n"
       "and/or --host (-H) to specify hosts directly.\n"},
      {{"-g", "web", "uptime"}, "Error: no target hosts specified."},
      {{"-I", hosts.string(), "-g", "db", "uptime"},
       "Error: group 'db' not found in inventory.\nAvailable groups: web\n"},
      {{"-H", "ok", "-H", "deploy@", "uptime"},
       "Error: invalid host spec: 'deploy@'\n\nCaused by:\n    empty address in host spec: 'deploy@'\n"},
      {{"-I", missing.string(), "uptime"}, "Error: cannot open inventory file: " + missing.string() + "\n"},
  };
  fs::path empty_bin = sandbox.dir() / "nothing";
  fs::create_directories(empty_bin);
  for (const auto& c : cases) {
    std::vector<std::string> line = {"node", "shell"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    RunResult result = sandbox.velkran(sandbox.dir(), line, {{"PATH", empty_bin.string()}});
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_TRUE(result.err.starts_with(c.error)) << result.err;
    // Empty stdout shows that not even the "Executing on" header was printed, so the checks come
    // before the walk over the hosts.
    EXPECT_EQ(result.out, "") << c.error;
  }
}

TEST(NodeShellErrors, SshThatCannotStartCountsAsFailedHost) {
  Sandbox sandbox;
  fs::path empty_bin = sandbox.dir() / "nothing";
  fs::create_directories(empty_bin);
  // Host a failing to launch must not keep b from being tried, and both count in the summary. The
  // short form `n` is used on purpose in place of `node`, and without a port the labels show 22.
  RunResult result = sandbox.velkran(sandbox.dir(), {"n", "shell", "-H", "a", "-H", "b", "-u", "ops", "uptime"},
                                     {{"PATH", empty_bin.string()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "→ Executing on 2 host(s): uptime\n\n"
                        "▶ [1/2] ops@a:22\n"
                        "  ✘ ERROR: failed to launch ssh\n\n"
                        "▶ [2/2] ops@b:22\n"
                        "  ✘ ERROR: failed to launch ssh\n\n"
                        "⚠ Done: 0 ok, 2 failed\n");
  EXPECT_EQ(result.err, "Error: 2 host(s) returned errors\n");
}

TEST(NodeShellErrors, UserAndPortPrecedenceShowsInTheLabels) {
  // No ssh on the search path: every host fails to launch, but each label
  // shows the user and port it would be reached with.
  Sandbox sandbox;
  fs::path hosts = sandbox.dir() / "hosts.ini";
  // w1 takes user and port from the group, w2 overrides the user, w4 the port. w3 sets 22
  // explicitly, which has to win over the group's 2200 and not be taken for an unset port.
  write_file(hosts,
             "[web]\nw1\nw2 ansible_user=own\nw3 ansible_port=22\nw4 ansible_port=2300\n"
             "[web:vars]\nansible_user=grp\nansible_port=2200\n[db]\nd1\n");
  fs::path empty_bin = sandbox.dir() / "nothing";
  fs::create_directories(empty_bin);
  // -u cli does not displace grp, it only reaches hosts without a user. The second w1 comes from
  // -H and is not looked up in the inventory, so it becomes cli@w1:22 and stays a separate host
  // beside grp@w1:2200.
  RunResult result = sandbox.velkran(
      sandbox.dir(), {"node", "shell", "-I", hosts.string(), "-g", "web", "-H", "plain", "-H", "u@h:1", "-H", "w1",
                      "-u", "cli", "uptime"},
      {{"PATH", empty_bin.string()}});
  EXPECT_EQ(result.status, 1);
  std::string labels;
  for (std::string_view line : text::lines(result.out)) {
    if (line.starts_with("▶ ")) labels += std::string(line) + "\n";
  }
  EXPECT_EQ(labels,
            "▶ [1/7] grp@w1:2200\n"
            "▶ [2/7] own@w2:2200\n"
            "▶ [3/7] grp@w3:2200\n"
            "▶ [4/7] grp@w4:2300\n"
            "▶ [5/7] cli@plain:22\n"
            "▶ [6/7] u@h:1\n"
            "▶ [7/7] cli@w1:22\n");
  EXPECT_EQ(result.err, "Error: 7 host(s) returned errors\n");
}

}  // namespace velkran::e2e
