// POST /api/report and GET /api/help/pdf over real loopback HTTP: every refusal in its order, JSON and PDF
// replies, attachment names, custody records on success only, and the render folder removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/json.h"
#include "records/custody.h"
#include "support/http_server.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::fixture_text;
using corvane::testing::TempDir;
using corvane::testing::Reply;
using corvane::testing::send;
using corvane::testing::TestServer;

namespace {

// Package ID of the genuine fixture, which the report takes as its report_id and its PDF file
// names begin with.
const char kId[] = "CVR-20260715-45D1BC5D";

// Each test gets a fresh folder holding the custody log path and a private render folder; start
// then builds a server over it.
class ReportRoutes : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path custody = dir / "custody_log.json";
  // The folder TMPDIR points to during a test, so the PDF tests can check that renders leave
  // nothing behind.
  std::filesystem::path tmp = dir / "tmp";
  std::string saved_tmpdir;
  bool had_tmpdir = false;

  // Renders go to a private temporary folder so that the test can see it emptied again.
  void SetUp() override {
    std::filesystem::create_directory(tmp);
    // The comma expression records both that TMPDIR was set and its value, so TearDown can restore
    // it or unset it.
    if (const char* t = std::getenv("TMPDIR")) had_tmpdir = true, saved_tmpdir = t;
    // setenv changes the whole process, so the server thread started later in the test renders
    // into tmp too.
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  std::unique_ptr<TestServer> start(bool with_custody) {
    server::Config config;
    config.registry_path = (dir / "registry.json").string();
    // Without a custody log path the server has no log to record downloads in.
    if (with_custody) config.custody_log_path = custody.string();
    return std::make_unique<TestServer>(config);
  }
};

}  // namespace

TEST_F(ReportRoutes, RefusalsComeInTheirOrderAndRecordNothing) {
  auto server = start(true);
  const std::string genuine = fixture_text("genuine.json");
  const std::string body_msg = "Request body must be a sealed package JSON object.";
  const std::string format_msg = "format must be 'pdf' or 'json'.";
  const std::string view_msg = "view must be one of summary, motors, sensors, timeline.";
  // Each case gives one request and the refusal it must get; together they fix the order of the
  // checks: body first, then format, then view, then verification. A bad format beats a bad view,
  // and a bare {} reaches the format check, so the body check only asks for a JSON object.
  struct Case {
    std::string query, body, content_type;
    int status;
    std::string error;
  } cases[] = {
      {"", "", "application/json", 400, body_msg},
      {"", genuine, "text/plain", 400, body_msg},
      {"", "[1, 2]", "application/json", 400, body_msg},
      {"", "{not json", "application/json", 400, body_msg},
      {"?format=html", "{}", "application/json", 400, format_msg},  // any object passes the body check
      {"?format=html", genuine, "application/json", 400, format_msg},
      {"?format=PDF", genuine, "application/json", 400, format_msg},
      {"?view=speed", genuine, "application/json", 400, view_msg},
      {"?format=html&view=speed", genuine, "application/json", 400, format_msg},
      {"?format=json", fixture_text("tampered_value.json"), "application/json", 422, "Package did not verify."},
      {"", fixture_text("removed_seal.json"), "application/json", 422, "Package did not verify."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " " + c.body.substr(0, 20));
    Reply r = send(*server, "POST", "/api/report" + c.query, c.body, c.content_type);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json().get("error"), json::Value(c.error));
    // Verification refusals also carry the failed verification result.
    if (c.status == 422) {
      EXPECT_EQ(r.json().get("verification").get("verified"), json::Value(false));
    }
  }
  // No refusal, including a failed verification, creates the custody log.
  EXPECT_FALSE(std::filesystem::exists(custody));
}

TEST_F(ReportRoutes, JsonRepliesAreTheReportOrTheViewDataAndAreRecorded) {
  auto server = start(true);
  const std::string genuine = fixture_text("genuine.json");
  Reply summary = send(*server, "POST", "/api/report?format=json", genuine);
  ASSERT_EQ(summary.status, 200);
  EXPECT_EQ(summary.content_type, "application/json");
  json::Value report = summary.json();
  EXPECT_EQ(report.get("report_id"), json::Value(kId));
  // The reply keeps member order, with report_id first.
  EXPECT_EQ(report.as_object().members().front().first, "report_id");
  EXPECT_TRUE(report.contains("disclaimer"));

  Reply timeline = send(*server, "POST", "/api/report?format=json&view=timeline", genuine);
  ASSERT_EQ(timeline.status, 200);
  EXPECT_EQ(timeline.json().get("view"), json::Value("timeline"));
  EXPECT_EQ(timeline.json().get("package_id"), json::Value(kId));

  // list_events returns newest first, so the summary sent first sits at index 1.
  json::Value events = records::list_events(custody);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].get("view"), json::Value("summary"));
  for (const json::Value& e : events.as_array()) {
    EXPECT_EQ(e.get("report_id"), json::Value(kId));
    EXPECT_EQ(e.get("action"), json::Value("download"));
    EXPECT_EQ(e.get("format"), json::Value("json"));
    // The requests name no actor, so each record gives the actor as unknown.
    EXPECT_EQ(e.get("actor_email"), json::Value("unknown"));
  }
  // A set compares the two views whatever order the log holds them in.
  std::set<std::string> views{events[0].get("view").as_string(), events[1].get("view").as_string()};
  EXPECT_EQ(views, (std::set<std::string>{"summary", "timeline"}));
}

TEST_F(ReportRoutes, PdfRepliesAreNamedAttachmentsAndTheRenderFolderIsRemoved) {
  auto server = start(true);
  const std::string genuine = fixture_text("genuine.json");
  struct Case {
    std::string query, file, view;
  } cases[] = {{"", std::string(kId) + "_incident_report.pdf", "summary"},
               {"?format=pdf&view=motors", std::string(kId) + "_motors_incident_report.pdf", "motors"},
               {"?view=sensors", std::string(kId) + "_sensors_incident_report.pdf", "sensors"}};
  // Format defaults to pdf and view to summary; non-summary views put the view name between the ID
  // and _incident_report.pdf.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    Reply r = send(*server, "POST", "/api/report" + c.query, genuine);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/pdf");
    EXPECT_EQ(r.disposition, "attachment; filename=\"" + c.file + "\"");
    EXPECT_EQ(r.body.rfind("%PDF-", 0), 0u);
    // Index 0 is the newest record, the one this request just added.
    json::Value latest = records::list_events(custody)[0];
    EXPECT_EQ(latest.get("format"), json::Value("pdf"));
    EXPECT_EQ(latest.get("view"), json::Value(c.view));
  }
  EXPECT_EQ(records::list_events(custody).size(), 3u);
  // Three successful PDF renders leave exactly three records and an empty render folder.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ReportRoutes, WithoutACustodyLogNothingIsRecorded) {
  auto server = start(false);
  EXPECT_EQ(send(*server, "POST", "/api/report?format=json", fixture_text("genuine.json")).status, 200);
  EXPECT_EQ(send(*server, "POST", "/api/report", fixture_text("genuine.json")).status, 200);
  // Even successful JSON and PDF replies create no log when none is configured.
  EXPECT_FALSE(std::filesystem::exists(custody));
}

TEST_F(ReportRoutes, HelpPdfIsAnAttachment) {
  auto server = start(false);
  Reply r = send(*server, "GET", "/api/help/pdf");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/pdf");
  EXPECT_EQ(r.disposition, "attachment; filename=\"corvane_nadrel_help.pdf\"");
  EXPECT_EQ(r.body.rfind("%PDF-", 0), 0u);
  // The help PDF also leaves its render folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}
