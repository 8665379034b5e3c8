// Public verification routes: health, report-ID lookup and package verification.
#include "server/routes.h"

namespace corvane::server {

namespace {

Response health(const Request&, const Context& ctx) {
  return Response::json(200, json::Object{{"status", "ok"}, {"registry", ctx.config().registry_path}});
}

Response lookup(const Request& req, const Context& ctx) {
  auto keys = ctx.key_registry();
  auto registry = ctx.verification_registry(keys);
  // params.at throws if the route has no package_id parameter; the route pattern registered below
  // always supplies one.
  return Response::json(200, registry.lookup(req.params.at("package_id")));
}

Response verify(const Request& req, const Context& ctx) {
  // The only non-200 reply. An unverified package still gets 200, with verified false in the body.
  if (!req.json || !req.json->is_object())
    return Response::json(400, json::Object{{"verified", false},
                                            {"detail", "Request body must be a sealed package JSON object."}});
  const json::Value& package = *req.json;
  auto keys = ctx.key_registry();
  json::Value result = records::full_verification(package, keys ? &*keys : nullptr);

  // An ID in the query takes precedence. Without one, the package's own package_id is used, but
  // only when it is a string.
  std::string id = req.query_param("package_id");
  if (id.empty()) {
    const json::Value& own = package.get("package_id");
    if (own.is_string()) id = own.as_string();
  }

  json::Object reply;
  reply.push_back("verified", result.get("verified"));
  reply.push_back("verification", result);
  // Stays null unless a registry entry is found. "registered" is only added when an ID was
  // available.
  reply.push_back("matches_registered", nullptr);
  reply.push_back("detail", result.get("detail"));
  if (!id.empty()) {
    auto registry = ctx.verification_registry(keys);
    json::Value found = registry.lookup(id, &package);
    bool registered = found.get("found").as_bool();
    // With a registry match, its detail replaces the verification detail. Without one, a note
    // naming the ID is appended to the verification detail instead.
    reply.set("matches_registered", registered ? found.get("matches_registered") : json::Value());
    reply.push_back("registered", registered);
    if (registered)
      reply.set("detail", found.get("detail"));
    else
      reply.set("detail", result.get("detail").as_string() + " Note: no report is registered under ID " + id + ".");
  }
  return Response::json(200, json::Value(std::move(reply)));
}

}  // namespace

void add_verification_routes(RouteList& routes) {
  routes.push_back({"GET", "/health", Mode::Both, health});
  routes.push_back({"GET", "/api/lookup/<package_id>", Mode::Both, lookup});
  routes.push_back({"POST", "/api/verify", Mode::Both, verify});
}

}  // namespace corvane::server
