#include "server/routes.h"

namespace corvane::server {

// The route table: every feature appends its own rows. Desktop rows are dropped by the app outside desktop mode.
RouteList all_routes() {
  RouteList routes;
  add_verification_routes(routes);
  add_page_routes(routes);
  add_report_routes(routes);
  return routes;
}

}  // namespace corvane::server
