// The HTTP application frame: configuration, request and reply records, the route table and the server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "records/registry.h"

namespace corvane::server {

inline constexpr std::size_t MAX_CONTENT_LENGTH = 8388608;

struct Config {
  std::string registry_path;
  std::optional<std::string> key_registry_path;
  bool desktop_mode = false;
  std::optional<std::string> custody_log_path;
  std::optional<std::string> alerts_settings_path;
  std::optional<std::string> crash_log_path;
  std::optional<std::string> crash_settings_path;
  std::optional<std::string> insurer_settings_path;
};

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> params;        // named path segments, URL-decoded
  std::multimap<std::string, std::string> query;    // query parameters, URL-decoded
  std::multimap<std::string, std::string> headers;  // as received (names compared case-insensitively)
  std::string body;
  // The body parsed as JSON when the content type is application/json or application/*+json and the text
  // parses; nothing otherwise (a missing JSON body).
  std::optional<json::Value> json;

  // The JSON body when it is an object, otherwise an empty object.
  json::Value json_object() const;
  // A query parameter's value ("" when absent) and whether it is present.
  std::string query_param(const std::string& name) const;
  bool has_query(const std::string& name) const;
  // A header's value ("" when absent), name compared case-insensitively.
  std::string header(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::multimap<std::string, std::string> headers;

  static Response json(int status, const json::Value& value);
  static Response html(int status, std::string text);
  static Response bytes(int status, std::string content_type, std::string data);
  static Response redirect(const std::string& location);
};

// What a handler gets besides the request. Registries are opened afresh for each call.
class Context {
 public:
  explicit Context(const Config& config) : config_(config) {}
  const Config& config() const { return config_; }
  bool desktop() const { return config_.desktop_mode; }
  // Nothing when no key registry file is configured. Throws Refusal for a file that cannot be parsed.
  std::optional<records::KeyRegistry> key_registry() const;
  // Bound to `keys` (pass the result of key_registry(), which must outlive the registry).
  records::VerificationRegistry verification_registry(const std::optional<records::KeyRegistry>& keys) const;
  // Records a custody event; does nothing when no custody log is configured.
  void log_access(const std::string& report_id, const std::string& action, const std::string& fmt,
                  const std::string& view = "summary") const;

 private:
  const Config& config_;
};

enum class Mode { Both, Desktop };

using Handler = std::function<Response(const Request&, const Context&)>;

struct Route {
  std::string method;   // "GET" or "POST"
  std::string pattern;  // "/api/lookup/<package_id>": a <name> segment matches one path segment
  Mode mode;
  Handler handler;
};

using RouteList = std::vector<Route>;

// The application: routes for the configured mode, the request conventions and the error replies.
class App {
 public:
  explicit App(Config config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Config& config() const { return config_; }
  // Binds and serves until stop(); returns false when the address cannot be bound.
  bool listen(const std::string& host, int port);
  // Binds to a free port on host and returns it (or -1); then call serve() (for example on a thread).
  int bind_free_port(const std::string& host);
  bool serve();
  void stop();
  // Waits until the server accepts connections.
  void wait_until_ready() const;

  // Crash recording plugs in here: called with the error text for an uncaught error in a handler.
  std::function<void(const std::string& context, const std::string& error)> on_uncaught_error;

 private:
  struct Impl;
  Config config_;
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<App> create_app(Config config);

// Every feature contributes its rows from its own routes file; routes.cpp gathers them.
RouteList all_routes();

}  // namespace corvane::server
