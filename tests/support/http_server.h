// A real application server on a free loopback port for HTTP tests, with a plain client for it.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "core/json.h"
#include "server/app.h"

namespace corvane::testing {

class TestServer {
 public:
  explicit TestServer(server::Config config) : app_(server::create_app(std::move(config))) {
    port_ = app_->bind_free_port("127.0.0.1");
    thread_ = std::thread([this] { app_->serve(); });
    app_->wait_until_ready();
  }
  ~TestServer() {
    app_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    c.set_write_timeout(60, 0);
    return c;
  }

 private:
  std::unique_ptr<server::App> app_;
  int port_ = -1;
  std::thread thread_;
};

// One reply as a test reads it.
struct Reply {
  int status = 0;  // 0 when the request failed
  std::string content_type, disposition, body;
  json::Value json() const { return json::parse(body); }
};

// Sends a GET (body ignored) or a POST with the given body and content type.
inline Reply send(const TestServer& server, const std::string& method, const std::string& path,
                  const std::string& body = "", const std::string& content_type = "application/json") {
  auto client = server.client();
  httplib::Result res = method == "GET" ? client.Get(path.c_str())
                                        : client.Post(path.c_str(), body, content_type.c_str());
  if (!res) return {};
  return {res->status, res->get_header_value("Content-Type"), res->get_header_value("Content-Disposition"),
          res->body};
}

}  // namespace corvane::testing
