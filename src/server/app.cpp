/*
 * Provides the HTTP front end on cpp-httplib. App's constructor compiles the route table, keeping
 * Desktop rows only in desktop mode, sets server limits, and registers one dispatch lambda for the
 * listed methods on any path. Dispatch matches the path against the compiled regexes and answers
 * 404 or 405 itself. Otherwise it builds a Request with path params, query, headers and a parsed
 * JSON body, runs the handler with a fresh Context, and copies the Response back. A handler
 * exception becomes a JSON 500 and is reported through on_uncaught_error. Serving starts with
 * listen, or with bind_free_port followed by serve.
 */
#include "server/app.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <thread>

#include "core/errors.h"
#include "records/custody.h"

namespace corvane::server {

namespace {

// Lengths are compared first so std::equal never reads past b; the unsigned char cast keeps
// tolower defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// application/json and every application/...+json type, parameters ignored.
bool is_json_content_type(std::string_view ct) {
  // Drops parameters after ';' and trailing spaces, then lowercases. For example,
  // "Application/Problem+JSON; charset=utf-8" becomes "application/problem+json", which matches.
  std::string media(ct.substr(0, ct.find(';')));
  while (!media.empty() && std::isspace(static_cast<unsigned char>(media.back()))) media.pop_back();
  std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return std::tolower(c); });
  if (media == "application/json") return true;
  // The size must exceed 17 (12 for "application/" plus 5 for "+json"), so a bare
  // "application/+json" with an empty subtype is rejected.
  return media.rfind("application/", 0) == 0 && media.size() > 17 && media.compare(media.size() - 5, 5, "+json") == 0;
}

// names[i] holds the i-th <name> of the pattern and pairs with capture group i+1 of regex.
struct CompiledRoute {
  Route route;
  std::regex regex;
  std::vector<std::string> names;
};

// Turns a pattern into an anchored regex; for example, "/api/lookup/<package_id>" becomes
// "^/api/lookup/([^/]+)$" with names {"package_id"}. Each <name> matches one non-empty segment
// without '/', and regex metacharacters elsewhere are escaped so they match literally.
CompiledRoute compile(Route route) {
  CompiledRoute c;
  std::string re = "^";
  const std::string& p = route.pattern;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == '<') {
      std::size_t close = p.find('>', i);
      c.names.push_back(p.substr(i + 1, close - i - 1));
      re += "([^/]+)";
      i = close + 1;
    } else {
      char ch = p[i++];
      if (std::strchr(".^$|()[]{}*+?\\", ch)) re.push_back('\\');
      re.push_back(ch);
    }
  }
  re += "$";
  c.regex = std::regex(re);
  c.route = std::move(route);
  return c;
}

const char kNotFound[] =
    "<!doctype html>\n<title>404 Not Found</title>\n<h1>Not Found</h1>\n<p>The requested URL was not found on "
    "the server.</p>\n";
const char kMethodNotAllowed[] =
    "<!doctype html>\n<title>405 Method Not Allowed</title>\n<h1>Method Not Allowed</h1>\n<p>The method is not "
    "allowed for the requested URL.</p>\n";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Request and Response

json::Value Request::json_object() const {
  // Returns an empty object when there is no JSON body or the body is not an object, so handlers
  // can read members without checking the kind.
  if (json && json->is_object()) return *json;
  return json::Object();
}

std::string Request::query_param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

bool Request::has_query(const std::string& name) const { return query.count(name) != 0; }

std::string Request::header(const std::string& name) const {
  // A linear scan in multimap order; the first header whose name matches wins.
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

Response Response::json(int status, const json::Value& value) {
  Response r;
  r.status = status;
  r.content_type = "application/json";
  r.body = json::compact(value);
  return r;
}

Response Response::html(int status, std::string text) {
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(text);
  return r;
}

Response Response::bytes(int status, std::string content_type, std::string data) {
  Response r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.body = std::move(data);
  return r;
}

Response Response::redirect(const std::string& location) {
  Response r;
  r.status = 302;
  r.content_type = "text/html; charset=utf-8";
  r.headers.emplace("Location", location);
  r.body = "<!doctype html>\n<title>Redirecting...</title>\n<p>Redirecting to " + location + "</p>\n";
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Context

std::optional<records::KeyRegistry> Context::key_registry() const {
  // The registry file is read from disk on every call; there is no caching.
  if (!config_.key_registry_path) return std::nullopt;
  return records::KeyRegistry::load(*config_.key_registry_path);
}

records::VerificationRegistry Context::verification_registry(const std::optional<records::KeyRegistry>& keys) const {
  // The registry keeps a raw pointer into keys, so keys must outlive it; with no keys it gets
  // nullptr.
  return records::VerificationRegistry(config_.registry_path, keys ? &*keys : nullptr);
}

void Context::log_access(const std::string& report_id, const std::string& action, const std::string& fmt,
                         const std::string& view) const {
  // Without a custody log nothing is recorded; the actor is passed as empty text.
  if (!config_.custody_log_path) return;
  // The signed-in user's address joins here once sign-in exists; until then the actor is not known.
  records::record_access(*config_.custody_log_path, report_id, action, fmt, view, "");
}

// ---------------------------------------------------------------------------------------------------
// App

struct App::Impl {
  httplib::Server http;
  std::vector<CompiledRoute> routes;
  // Stays -1 until bind_free_port runs, and then holds the port it returned.
  int bound_port = -1;
};

App::App(Config config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  for (auto& route : all_routes()) {
    // Rows keep their table order, and dispatch takes the first match, so an earlier row shadows a
    // later one with the same pattern and method.
    if (route.mode == Mode::Desktop && !config_.desktop_mode) continue;
    impl_->routes.push_back(compile(std::move(route)));
  }

  auto& http = impl_->http;
  // 8388608 bytes is 8 MiB; larger bodies get the 413 reply below.
  http.set_payload_max_length(MAX_CONTENT_LENGTH);
  http.set_keep_alive_max_count(1000);
  // Replies go out in two writes (headers, body); without this, Nagle and delayed ACKs add ~40 ms each.
  http.set_tcp_nodelay(true);

  // Bodies over the limit are refused by the HTTP layer before any handler runs; give them the JSON reply.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Only 413 is rewritten as JSON; other errors keep httplib's default reply.
    if (res.status == 413) {
      res.set_content(json::compact(json::Object{{"verified", false}, {"detail", "Payload too large."}}),
                      "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }));

  auto dispatch = [this](const httplib::Request& hreq, httplib::Response& hres) {
    // HEAD is routed as GET, so every GET route answers HEAD as well.
    const std::string method = hreq.method == "HEAD" ? "GET" : hreq.method;
    const CompiledRoute* found = nullptr;
    bool path_known = false;
    std::smatch match;
    for (const auto& c : impl_->routes) {
      std::smatch m;
      // Any regex match marks the path as known even when the method differs, which turns a
      // would-be 404 into a 405.
      if (!std::regex_match(hreq.path, m, c.regex)) continue;
      path_known = true;
      if (c.route.method == method) {
        found = &c;
        match = m;
        break;
      }
    }
    if (!found) {
      if (path_known) {
        std::string allow;
        for (const auto& c : impl_->routes)
          if (std::regex_match(hreq.path, c.regex)) allow += (allow.empty() ? "" : ", ") + c.route.method;
        hres.status = 405;
        hres.set_header("Allow", allow);
        hres.set_content(kMethodNotAllowed, "text/html; charset=utf-8");
      } else {
        hres.status = 404;
        hres.set_content(kNotFound, "text/html; charset=utf-8");
      }
      return;
    }

    Request req;
    req.method = method;
    req.path = hreq.path;
    // Capture group i+1 fills the name at index i.
    for (std::size_t i = 0; i < found->names.size(); ++i) req.params[found->names[i]] = match[i + 1].str();
    for (const auto& [k, v] : hreq.params) req.query.emplace(k, v);
    for (const auto& [k, v] : hreq.headers) req.headers.emplace(k, v);
    req.body = hreq.body;
    // JSON is parsed only for a non-empty body with a JSON content type; a parse error leaves
    // req.json empty instead of failing the request.
    if (!req.body.empty() && is_json_content_type(hreq.get_header_value("Content-Type"))) {
      try {
        req.json = json::parse(req.body);
      } catch (const json::ParseError&) {
        // Text that does not parse counts as a missing JSON body; each route decides what that means.
      }
    }

    Response res;
    try {
      // Context holds a reference to config_, which lives as long as the App, and it is made fresh
      // for each request.
      Context ctx(config_);
      res = found->route.handler(req, ctx);
    } catch (const std::exception& e) {
      if (on_uncaught_error) on_uncaught_error("request", e.what());
      res = Response::json(500, json::Object{{"error", "Internal server error."}});
    } catch (...) {
      if (on_uncaught_error) on_uncaught_error("request", "unknown error");
      res = Response::json(500, json::Object{{"error", "Internal server error."}});
    }
    hres.status = res.status;
    for (const auto& [k, v] : res.headers) hres.set_header(k, v);
    // set_content also sets the Content-Type from res.content_type.
    hres.set_content(std::move(res.body), res.content_type);
  };

  // The catch-all pattern leaves all routing to dispatch, including the 404 and 405 replies.
  const char* any = "(.*)";
  http.Get(any, dispatch);
  http.Post(any, dispatch);
  http.Put(any, dispatch);
  http.Patch(any, dispatch);
  http.Delete(any, dispatch);
  http.Options(any, dispatch);
}

// Stopping in the destructor ends serving before impl_ and the server are destroyed.
App::~App() { stop(); }

bool App::listen(const std::string& host, int port) { return impl_->http.listen(host, port); }

int App::bind_free_port(const std::string& host) {
  impl_->bound_port = impl_->http.bind_to_any_port(host);
  return impl_->bound_port;
}

bool App::serve() { return impl_->http.listen_after_bind(); }

void App::stop() {
  // Stops only a running server, so stop can be called more than once, and also by the destructor
  // after an explicit stop.
  if (impl_->http.is_running()) impl_->http.stop();
}

// Polls every 2 ms with no timeout, so it waits forever if the server never starts.
void App::wait_until_ready() const {
  while (!impl_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::unique_ptr<App> create_app(Config config) { return std::make_unique<App>(std::move(config)); }

}  // namespace corvane::server
