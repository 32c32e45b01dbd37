/*
 * Serves canned HTTP or HTTPS answers from a thread of the test process, and makes the
 * certificates the HTTPS form needs. One handler takes both GET and POST: it records the request,
 * looks up its method and path among the responders, then among the fixed answers, and otherwise
 * gives a 404. The lookup happens per request, so routes can be registered while the server
 * already runs. Server threads and the test share the route tables and the record, which mutex_
 * guards.
 */
#include "fake_gitlab.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "fixture.hpp"
#include "platform/process.hpp"

namespace velkran::e2e {

namespace {

// Relative file names in `args` resolve in `dir`, the child's working directory. A failed start
// and a non-zero exit both throw, with the start error or the tool's stderr as the text.
void openssl(const fs::path& dir, const std::vector<std::string>& args) {
  process::Command command{"openssl", args, dir, process::Stream::Null, process::Stream::Capture,
                           process::Stream::Capture};
  auto outcome = process::run(command);
  if (!outcome || outcome->exit_code != 0) {
    throw std::runtime_error("openssl failed: " + (outcome ? outcome->err : outcome.error().message));
  }
}

}  // namespace

TlsFiles make_tls_files(const fs::path& dir) {
  fs::create_directories(dir);
  // Clients match the address they dialled against subjectAltName, so the signing step below has
  // to read this file.
  write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=velkran test CA"});
  openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"});
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

FakeGitLab::FakeGitLab(const TlsFiles* tls) : tls_(tls != nullptr) {
  if (tls != nullptr) {
    server_ = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  auto answer_request = [this](const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received;
    received.method = request.method;
    received.target = request.target;
    std::size_t question = request.target.find('?');
    // For "/a?b=1" the path is "/a" and the query "b=1"; without a "?", npos makes substr return
    // the whole target.
    received.path = request.target.substr(0, question);
    received.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    received.has_token = request.has_header("PRIVATE-TOKEN");
    received.token = request.get_header_value("PRIVATE-TOKEN");
    received.content_type = request.get_header_value("Content-Type");
    received.authorization = request.get_header_value("Authorization");
    received.body = request.body;
    Reply reply;
    {
      // Recorded before the answer goes out, so a client that has its response finds its request
      // in requests().
      std::unique_lock lock(mutex_);
      received_.push_back(received);
      std::string key = received.method + " " + received.path;
      if (auto responder = responders_.find(key); responder != responders_.end()) {
        // A copy, because on() may replace the map entry while the lock is released. The call
        // number is taken under the lock, so parallel requests get different ones.
        Responder respond = responder->second;
        int call = calls_[key]++;
        // Unlocked while answering: a responder may take its time.
        lock.unlock();
        reply = respond(received, call);
        lock.lock();
      } else if (auto answer = answers_.find(key); answer != answers_.end()) {
        reply.status = answer->second.status;
        reply.body = answer->second.body;
        if (!answer->second.location.empty()) reply.headers["Location"] = answer->second.location;
      } else {
        reply.status = 404;
        reply.body = R"({"message":"404 Not found"})";
      }
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.chunks.empty()) {
      response.set_content(reply.body, "application/json");
      return;
    }
    struct Pieces {
      std::vector<std::string> chunks;
      std::size_t next = 0;
    };
    // The provider runs after this handler has returned, so the chunks and the position live on
    // the heap, owned by the lambda.
    auto pieces = std::make_shared<Pieces>(Pieces{std::move(reply.chunks), 0});
    response.set_chunked_content_provider("text/plain", [pieces](std::size_t, httplib::DataSink& sink) {
      if (pieces->next < pieces->chunks.size()) {
        const std::string& chunk = pieces->chunks[pieces->next++];
        sink.write(chunk.data(), chunk.size());
        // Each piece on its own, as a growing log arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Checked after the write: with two chunks, the second call sends the last one and also ends
      // the response.
      if (pieces->next >= pieces->chunks.size()) sink.done();
      return true;
    });
  };
  server_->Get(".*", answer_request);
  server_->Post(".*", answer_request);
  // Binding before the thread starts fixes port_ before base() can be called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls for at most 500 × 5 ms = 2.5 s.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// stop() makes the listening thread return; the join must come before the members it uses are
// destroyed.
FakeGitLab::~FakeGitLab() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeGitLab::on(const std::string& method, const std::string& path, int status, const std::string& body,
                    const std::string& location) {
  std::lock_guard lock(mutex_);
  answers_[method + " " + path] = Answer{status, body, location};
}

void FakeGitLab::on(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard lock(mutex_);
  responders_[method + " " + path] = std::move(responder);
}

std::string FakeGitLab::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> FakeGitLab::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FakeGitLab::request_lines() const {
  std::vector<std::string> lines;
  for (const auto& request : requests()) lines.push_back(request.method + " " + request.target);
  return lines;
}

}  // namespace velkran::e2e
