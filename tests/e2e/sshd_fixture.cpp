/*
 * Runs a private sshd on a loopback port for tests and records each ssh command line made through
 * a wrapper script. The constructor does the work in order: keys, port, server config, client
 * config, wrapper, then fork and wait until the port answers. Everything lives under the sandbox
 * directory except /run/sshd. Commands reach the wrapper only when they run with the PATH from
 * env(); the wrapper appends to the calls file, which calls() later splits back into argument
 * lists. The destructor stops the server and reaps it.
 */
#include "sshd_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "text.hpp"

namespace velkran::e2e {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A completed TCP connect is the whole probe: nothing is sent, and the socket is closed at once.
bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Written by the ssh wrapper after the arguments of each call and matched as a whole line by
// calls(), so both must use this same text.
const char* const CALL_END = "--- end of call ---";

}  // namespace

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back into
// address.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

SshServer::SshServer(Sandbox& sandbox) : sandbox_(sandbox), dir_(sandbox.dir() / "sshd") {
  fs::create_directories(dir_);
  fs::create_directories("/run/sshd");
  client_key_ = dir_ / "client_key";
  stranger_key_ = dir_ / "stranger_key";
  for (const fs::path& key : {dir_ / "host_key", client_key_, stranger_key_}) {
    sandbox.run(dir_, "ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key.string()});
  }
  // Only client_key_ is authorized, so the server turns down a login with stranger_key_.
  write_file(dir_ / "authorized_keys", read_file(client_key_.string() + ".pub"));

  port_ = free_port();
  write_file(dir_ / "sshd_config",
             fmt::format("Port {}\n"
                         "ListenAddress 127.0.0.1\n"
                         "HostKey {}\n"
                         "PidFile {}\n"
                         "AuthorizedKeysFile {}\n"
                         "StrictModes no\n"
                         "UsePAM no\n"
                         "PasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\n"
                         "PermitRootLogin prohibit-password\n"
                         "LogLevel ERROR\n",
                         port_, (dir_ / "host_key").string(), (dir_ / "sshd.pid").string(),
                         (dir_ / "authorized_keys").string()));

  // The client: host keys checked against the sandbox known_hosts only, no
  // agent, no prompts, only the keys a command names.
  fs::path ssh_home = sandbox.home() / ".ssh";
  fs::create_directories(ssh_home);
  write_file(ssh_home / "config", fmt::format("Host *\n"
                                              "  UserKnownHostsFile {}\n"
                                              "  GlobalKnownHostsFile /dev/null\n"
                                              "  IdentityAgent none\n"
                                              "  IdentitiesOnly yes\n"
                                              "  BatchMode yes\n"
                                              "  LogLevel ERROR\n",
                                              known_hosts().string()));
  // Needs port_ and the host key, so it comes after both are set.
  write_file(known_hosts(), known_hosts_entry(read_file(dir_ / "host_key.pub")));

  // ssh reads its files from the account's home, not $HOME: a wrapper hands
  // it the sandbox config and records what it was given.
  fs::path bin = sandbox.dir() / "bin";
  // printf reuses its format for each argument, so a call "ssh -p 22 host" adds four lines: -p,
  // 22, host and the end marker. exec then hands the process over to the real ssh, which keeps its
  // exit status and streams.
  write_file(bin / "ssh", fmt::format("#!/bin/sh\n"
                                      "printf '%s\\n' \"$@\" '{}' >> '{}'\n"
                                      "exec /usr/bin/ssh -F '{}' \"$@\"\n",
                                      CALL_END, (dir_ / "calls").string(), (ssh_home / "config").string()));
  fs::permissions(bin / "ssh", fs::perms::owner_all);

  std::string config = (dir_ / "sshd_config").string();
  std::string log_file = (dir_ / "sshd.log").string();
  // With -D sshd stays in the foreground, so pid_ is the server itself and can be signalled and
  // waited for. With -e it logs to stderr, which the child has pointed at sshd.log.
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::execl(SSHD_PROGRAM, SSHD_PROGRAM, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Up to 100 tries 50 ms apart, so about five seconds before giving up with the server not marked
  // as started.
  for (int attempt = 0; attempt < 100 && pid_ > 0; ++attempt) {
    if (accepts_connections(port_)) {
      started_ = true;
      break;
    }
    // The child has exited and is now reaped; -1 keeps the destructor from signalling a pid that
    // may belong to another process.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SshServer::~SshServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

fs::path SshServer::known_hosts() const { return sandbox_.home() / ".ssh" / "known_hosts"; }

std::string SshServer::stranger_public_key() const { return read_file(stranger_key_.string() + ".pub"); }

// OpenSSH looks up a host on a port other than 22 under the bracketed [address]:port form.
std::string SshServer::known_hosts_entry(const std::string& public_key) const {
  return fmt::format("[127.0.0.1]:{} {}", port_, public_key);
}

std::string SshServer::log() const { return read_file(dir_ / "sshd.log"); }

EnvChanges SshServer::env() const {
  return {{"PATH", (sandbox_.dir() / "bin").string() + ":/usr/bin:/bin"}, {"SSH_AUTH_SOCK", std::nullopt}};
}

// Arguments gather in current until the end marker closes the call, so lines after the last marker
// are not returned.
std::vector<std::vector<std::string>> SshServer::calls() const {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> current;
  std::string recorded = read_file(dir_ / "calls");
  for (std::string_view line : text::lines(recorded)) {
    if (line == CALL_END) {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.emplace_back(line);
    }
  }
  return calls;
}

}  // namespace velkran::e2e
