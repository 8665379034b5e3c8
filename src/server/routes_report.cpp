// Report delivery: POST /api/report (report document, view data or a rendered PDF of a verified package) and
// GET /api/help/pdf (the help PDF).
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/files.h"
#include "pdf/help.h"
#include "pdf/report_pdf.h"
#include "records/registry.h"
#include "report/report.h"
#include "report/view_data.h"
#include "server/routes.h"

namespace corvane::server {

namespace {

namespace fs = std::filesystem;

// A fresh private folder for one render, removed with its content when the object goes.
class RenderDir {
 public:
  // mkdtemp fills in the trailing XXXXXX of the pattern's own buffer and creates the folder; on
  // failure the constructor throws, so a RenderDir never exists without a folder.
  RenderDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-report-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary folder for the PDF.");
    path_ = pattern;
  }
  // Removal errors go into ec and are dropped, so the destructor never throws, even while an
  // exception is unwinding the render.
  ~RenderDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object ever removes a given folder.
  RenderDir(const RenderDir&) = delete;
  RenderDir& operator=(const RenderDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A report ID as a file-name stem: only letters, digits, '-', '_' and '.' pass (a verified package's ID always
// does), so the name can neither leave the render folder nor break the reply's header.
std::string file_stem(const std::string& id) {
  // Each character outside the accepted set becomes '_' rather than being dropped, so the stem
  // keeps the ID's length; for example "R 1/2" becomes "R_1_2". An empty ID gives "report".
  std::string out;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(ok ? c : '_');
  }
  return out.empty() ? std::string("report") : out;
}

Response attachment(std::string bytes, const std::string& name) {
  Response r = Response::bytes(200, "application/pdf", std::move(bytes));
  r.headers.emplace("Content-Disposition", "attachment; filename=\"" + name + "\"");
  return r;
}

Response error(int status, const std::string& message) {
  return Response::json(status, json::Object{{"error", message}});
}

// Checks run in a fixed order: body shape, then format (default pdf), then view (default summary),
// then signature verification, then schema validation, and only then is anything rendered or
// logged.
Response report_route(const Request& req, const Context& ctx) {
  if (!req.json || !req.json->is_object()) return error(400, "Request body must be a sealed package JSON object.");
  std::string format = req.has_query("format") ? req.query_param("format") : "pdf";
  if (format != "pdf" && format != "json") return error(400, "format must be 'pdf' or 'json'.");
  std::string view = req.has_query("view") ? req.query_param("view") : "summary";
  if (view != "summary" && !report::is_view_name(view))
    return error(400, "view must be one of summary, motors, sensors, timeline.");

  const json::Value& package = *req.json;
  auto keys = ctx.key_registry();
  // A missing key registry is passed as nullptr, so verification still runs without it. Anything
  // other than a boolean true in "verified" counts as failure.
  json::Value verification = records::full_verification(package, keys ? &*keys : nullptr);
  if (!verification.get("verified").is_bool() || !verification.get("verified").as_bool())
    return Response::json(422, json::Object{{"error", "Package did not verify."}, {"verification", verification}});

  report::ValidatedReport decoded = report::decode_and_validate(package, verification);
  if (!decoded.valid())
    return Response::json(422, json::Object{{"error", "Report failed schema validation."},
                                            {"errors", decoded.validation.get("errors")}});

  // A report without a string report_id yields "", which file_stem turns into "report".
  const std::string id = decoded.report.get("report_id").string_or("");
  if (format == "json") {
    json::Value body = view == "summary" ? decoded.report : report::view_data(package, view);
    ctx.log_access(id, "download", "json", view);
    return Response::json(200, body);
  }

  // For example, ID "INC-7" with view "motors" gives "INC-7_motors_incident_report.pdf"; the
  // summary view adds no view part.
  std::string name = file_stem(id) + (view == "summary" ? "" : "_" + view) + "_incident_report.pdf";
  std::string bytes;
  {
    RenderDir dir;
    fs::path out = dir.path() / name;
    if (view == "summary") pdf::render_pdf(decoded.report, out, &package);
    else pdf::render_view_pdf(package, view, out);
    bytes = files::read(out);
  }
  ctx.log_access(id, "download", "pdf", view);
  return attachment(std::move(bytes), name);
}

// Uses the same render, read and discard pattern as the report PDF, but needs no request data.
Response help_pdf_route(const Request&, const Context&) {
  std::string bytes;
  {
    RenderDir dir;
    fs::path out = dir.path() / pdf::HELP_PDF_NAME;
    pdf::render_help_pdf(out);
    bytes = files::read(out);
  }
  return attachment(std::move(bytes), pdf::HELP_PDF_NAME);
}

}  // namespace

void add_report_routes(RouteList& routes) {
  routes.push_back({"POST", "/api/report", Mode::Both, report_route});
  routes.push_back({"GET", "/api/help/pdf", Mode::Both, help_pdf_route});
}

}  // namespace corvane::server
