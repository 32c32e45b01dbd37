#pragma once
// A GitLab API stand-in for end-to-end tests: a real HTTP or HTTPS server on
// 127.0.0.1 in a thread of the test, answering canned responses and keeping
// every request it received.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velkran::e2e {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;    // target without the query
  std::string query;   // text after "?", or empty
  std::string token;   // PRIVATE-TOKEN header, empty when absent
  bool has_token = false;
  std::string content_type;
  std::string authorization;  // Authorization header, empty when absent
  std::string body;
};

// Certificate files of a private CA and a server certificate for 127.0.0.1.
struct TlsFiles {
  std::filesystem::path ca;
  std::filesystem::path cert;
  std::filesystem::path key;
};

// Creates the CA and the server certificate in `dir` with the openssl tool.
TlsFiles make_tls_files(const std::filesystem::path& dir);

// One answer of the server.
struct Reply {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  // When not empty, the body is sent chunked, piece by piece, instead of `body`.
  std::vector<std::string> chunks;
  // A pause before the answer (a stalling server).
  std::chrono::milliseconds delay{0};
};

// Answers a request; `call` counts the requests to this route from 0.
using Responder = std::function<Reply(const ReceivedRequest& request, int call)>;

class FakeGitLab {
 public:
  // Plain HTTP, or HTTPS with `tls`.
  explicit FakeGitLab(const TlsFiles* tls = nullptr);
  ~FakeGitLab();
  FakeGitLab(const FakeGitLab&) = delete;
  FakeGitLab& operator=(const FakeGitLab&) = delete;

  // Answers `method` on `path` (encoded, without query) with `status` and `body`.
  void on(const std::string& method, const std::string& path, int status, const std::string& body,
          const std::string& location = "");
  // Answers `method` on `path` with what `responder` gives.
  void on(const std::string& method, const std::string& path, Responder responder);
  // "http://127.0.0.1:PORT" (or https).
  std::string base() const;
  int port() const { return port_; }
  std::vector<ReceivedRequest> requests() const;
  // The received requests as "METHOD target" lines.
  std::vector<std::string> request_lines() const;

 private:
  struct Answer {
    int status;
    std::string body;
    std::string location;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, int> calls_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace velkran::e2e
