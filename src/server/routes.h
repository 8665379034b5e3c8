// One function per feature routes file; each appends that feature's rows to the route table.
#pragma once

#include "server/app.h"

namespace corvane::server {

void add_verification_routes(RouteList& routes);  // /health, /api/lookup/<package_id>, /api/verify
void add_page_routes(RouteList& routes);          // / (the main page)
void add_report_routes(RouteList& routes);        // /api/report, /api/help/pdf

}  // namespace corvane::server
