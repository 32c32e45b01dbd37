#include "fake_gitlab.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "fixture.hpp"
#include "platform/process.hpp"

namespace velkran::e2e {

namespace {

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
    received.path = request.target.substr(0, question);
    received.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    received.has_token = request.has_header("PRIVATE-TOKEN");
    received.token = request.get_header_value("PRIVATE-TOKEN");
    received.content_type = request.get_header_value("Content-Type");
    received.body = request.body;
    std::lock_guard lock(mutex_);
    received_.push_back(received);
    auto answer = answers_.find(received.method + " " + received.path);
    if (answer == answers_.end()) {
      response.status = 404;
      response.set_content(R"({"message":"404 Not found"})", "application/json");
    } else {
      response.status = answer->second.status;
      if (!answer->second.location.empty()) response.set_header("Location", answer->second.location);
      response.set_content(answer->second.body, "application/json");
    }
  };
  server_->Get(".*", answer_request);
  server_->Post(".*", answer_request);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FakeGitLab::~FakeGitLab() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeGitLab::on(const std::string& method, const std::string& path, int status, const std::string& body,
                    const std::string& location) {
  std::lock_guard lock(mutex_);
  answers_[method + " " + path] = Answer{status, body, location};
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
