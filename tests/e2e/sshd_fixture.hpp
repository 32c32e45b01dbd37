#pragma once
// A real OpenSSH server on loopback for the remote-node tests: its own host
// key, config and authorised key inside the sandbox, and a client setup in
// the sandbox HOME that keeps host keys checked.

#include <sys/types.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace velkran::e2e {

inline const char* const SSHD_PROGRAM = "/usr/sbin/sshd";

class SshServer {
 public:
  // Creates keys and configs under the sandbox and starts sshd; check
  // `started()` (and `log()` when it is false).
  explicit SshServer(Sandbox& sandbox);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  bool started() const { return started_; }
  int port() const { return port_; }
  // A key that the server accepts, and one that it does not.
  const fs::path& client_key() const { return client_key_; }
  const fs::path& stranger_key() const { return stranger_key_; }
  // The client's known_hosts file, holding the server's host key.
  fs::path known_hosts() const;
  // The public half of a key the server does not have, for a mismatching entry.
  std::string stranger_public_key() const;
  // The known_hosts entry that names the server with `public_key`.
  std::string known_hosts_entry(const std::string& public_key) const;
  // The server's own log.
  std::string log() const;

  // Environment for velkran: PATH leads to an `ssh` that uses the sandbox
  // client config and records each argument list.
  EnvChanges env() const;
  // The argument lists ssh was started with so far, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  Sandbox& sandbox_;
  fs::path dir_;
  fs::path client_key_;
  fs::path stranger_key_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

// A loopback port on which nothing listens.
int free_port();

}  // namespace velkran::e2e
