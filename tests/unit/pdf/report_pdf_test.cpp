// The report PDF of the staged incident read back with poppler: sections in order, footers, page count, the
// texts of each section, the banners and rows that depend on the report, and literal document text.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "core/time.h"
#include "fixture.h"
#include "pdf/report_pdf.h"
#include "report/redaction.h"
#include "support/support.h"

namespace corvane::pdf {
namespace {

using json::Value;
using test::pdf_text;

// Renders to a temporary PDF and returns its layout-mode text. The page count must be read here
// because the directory is removed on return. A null package leaves the per-frame sections out, as
// tested below.
std::string render_text(const Value& report, const Value* package, const std::optional<std::string>& notice = {},
                        int* pages = nullptr) {
  testing::TempDir dir;
  auto out = dir / "report.pdf";
  render_pdf(report, out, package, notice);
  if (pages) *pages = test::pdf_pages(out);
  return pdf_text(out, true);
}

// Layout text with each run of blanks made one blank, so that a table row reads "Key Value".
std::string squeezed(const std::string& text) {
  // For example, "Model      X1" becomes "Model X1", so the variant checks can match a key and its
  // value as one string.
  return std::regex_replace(text, std::regex(" +"), " ");
}

// Positions of the texts in `text`, which must appear in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& items) {
  // Each search resumes after the end of the previous match, so items must appear in the given
  // order without overlapping. ASSERT_NE returns only from this helper: the calling test is marked
  // failed but keeps running.
  std::size_t at = 0;
  for (const std::string& item : items) {
    std::size_t found = text.find(item, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << item;
    at = found + item.size();
  }
}

// The staged report is rendered once for the whole suite. The TempDir is heap-allocated so the PDF
// outlives each test, and deleting it in TearDownTestSuite removes the file.
class StagedReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    path_ = *dir_ / "staged.pdf";
    // Passing the package includes the per-frame sections: both pulses and the pre-event data.
    render_pdf(test::staged_report(), path_, &test::staged_package());
  }
  static void TearDownTestSuite() { delete dir_; }
  static testing::TempDir* dir_;
  static std::filesystem::path path_;
};
testing::TempDir* StagedReport::dir_ = nullptr;
std::filesystem::path StagedReport::path_;

// Labels and their values are interleaved in reading order, so a value printed under the wrong row
// or section fails the check.
TEST_F(StagedReport, HoldsEverySectionInStoryOrder) {
  expect_in_order(pdf_text(path_, true),
                  {"EVENT DATA RETRIEVAL", "IMPORTANT NOTICE: Corvane urges", "EDR File Information",
                   "Report ID", "Device Serial Number", "Manufacturer", "Model", "Firmware Version",
                   "Corvane Agent Version", "Capture Path", "Canonical Schema Version", "Sealed On (UTC)",
                   "Report Printed On (UTC)", "Comments",
                   "Incident type: FORCEFUL_CONTACT (Severe). Contact force of 141.7 N", "Data Limitations",
                   "\u2022 Telemetry is recorded", "Trust disclosure: This record was sealed",
                   "Verification Status at Time of Report", "Key Authenticated", "Not checked (offline verification)",
                   "INTEGRITY VERIFIED UNAUTHENTICATED",
                   "INTEGRITY VERIFIED - SIGNING KEY NOT CHECKED AGAINST A REGISTRY", "Event Record Summary",
                   "Trigger Code", "Severity Tier", "Recording Status", "FORCEFUL_CONTACT", "4 (SEVERE)", "Complete",
                   "System Status at Event", "Proximate Intent", "OBSTACLE_AVOIDANCE - Executing avoidance",
                   "Preceding Intent", "TASK_EXECUTION", "No - envelope exceeded", "At the moment of the incident",
                   "Contact Force Pulse (Time Series Data)", "Sample Count", "81",
                   "CONTACT FORCE (N) vs. msec", "Time (msec)", "Contact Force (N)", "-3000",
                   "Body Tilt Pulse (Time Series Data)", "BODY TILT (DEG) vs. msec", "Body Tilt (deg)",
                   "Pre-Event Data, -4 to 0 Seconds", "-4.0 s", "0 (TRG)", "Intent Code", "Safety State",
                   "Contact Force (N)", "141.7", "Body Tilt (deg)", "Physical Severity Interpretation",
                   "141.7 N (14.4 kgf)", "Declared Safe Threshold", "60.0 N", "2.36x the declared safe limit",
                   "Peak contact force \u2248 14.4 kgf", "87.1 deg (1.52 rad)", "Body tilted 87.1\u00b0 from upright",
                   "Fall Detected", "Human / Third-Party Detection", "Person Detected", "Nearest Person", "N/A",
                   "Animal Detected", "Yes - nearest 0.5 m", "Recorded Window & Data Completeness",
                   "2026-07-15T14:32:10.100Z to 2026-07-15T14:32:40.000Z", "29.9 s at 10.0 Hz (300 frames)",
                   "Trigger at Frame", "249", "100.0% of expected frames", "Decision / Intent Timeline",
                   "From (UTC)", "14:32:10.100", "Chain of Custody", "Content Hash (SHA-256)", "Admissibility",
                   "Disclaimer of Liability", "The users of this report"});
}

TEST_F(StagedReport, WindowRowHasTwoBlanksAroundTo) {
  // pdftotext writes one blank for any gap; the word boxes show the two blanks (8.5 pt: 2.4 pt each).
  auto words = test::pdf_words(path_);
  // i starts at 1 and i + 1 stays below size, so words[i - 1] and words[i + 1] are both valid.
  // Only the first "to" preceded by the window's start time is checked before returning.
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i].text != "to" || words[i - 1].text != "2026-07-15T14:32:10.100Z") continue;
    // 4.2 pt is more than one 2.4 pt blank but less than two.
    EXPECT_GT(words[i].x0 - words[i - 1].x1, 4.2);
    EXPECT_GT(words[i + 1].x0 - words[i].x1, 4.2);
    return;
  }
  FAIL() << "window row not found";
}

TEST_F(StagedReport, EveryPageCarriesItsFooterAndTheTitleIsSet) {
  int pages = test::pdf_pages(path_);
  EXPECT_EQ(pages, 5);
  const std::string id = test::staged_report().get("report_id").as_string();
  EXPECT_EQ(test::pdf_info(path_, "Title"), "Corvane EDR Report " + id);
  // Matches a full weekday and month name, two-digit day, four-digit year and clock time. The
  // first page's match is the reference the other pages must equal.
  std::regex printed("Printed on: (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), [A-Z][a-z]+ \\d{2} \\d{4} "
                     "at \\d{2}:\\d{2}:\\d{2} UTC");
  std::string first_printed;
  for (int p = 1; p <= pages; ++p) {
    std::string page = test::pdf_page_text(path_, p);
    // Every footer must show its own page number against the final total, and carry the report id.
    EXPECT_NE(page.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos) << p;
    EXPECT_NE(page.find(id), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, printed)) << p;
    if (p == 1) first_printed = m.str();
    EXPECT_EQ(m.str(), first_printed);  // read once, the same on every page
  }
}

TEST_F(StagedReport, PulseDataTablesHoldTheDownsampledPoints) {
  // The pulse window starts 30 frames (3 s at 10 Hz) before the trigger frame: 81 points. The data table shows
  // 22 of them, at indices 81 / 22 * i cut to whole numbers; the last point is never among them.
  const Value& frames = test::staged_package().get("telemetry").get("frames");
  // Index of the first pulse point: the report's trigger frame index minus 30.
  const std::size_t first = static_cast<std::size_t>(test::staged_report().get("window").get("trigger_frame_index").as_int()) - 30;
  auto trigger = *timeutil::parse_iso(test::staged_report().get("incident").get("timestamp_utc").as_string());
  // Offset of pulse point `index` from the incident timestamp. The difference of the two parsed
  // times is divided by 1000 into the millisecond values the table prints.
  auto ms_at = [&](std::size_t index) {
    return std::to_string((*timeutil::parse_iso(frames[first + index].get("t_utc").as_string()) - trigger) / 1000);
  };
  std::string text = pdf_text(path_, true);
  std::size_t at = text.find("Time (msec)");
  ASSERT_NE(at, std::string::npos);
  // The search is limited to the text from the force table's heading up to the tilt section.
  // Millisecond values from the tilt table therefore cannot match.
  std::string table = text.substr(at, text.find("Body Tilt Pulse") - at);
  std::size_t pos = 0;
  for (int i = 0; i < 22; ++i) {
    // For example, i = 1 gives 3.68, cut to 3, and i = 21 gives 77.3, cut to 77. Index 80 is never
    // reached.
    std::string ms = ms_at(static_cast<std::size_t>(81.0 / 22.0 * i));
    // The surrounding blanks stop "-300" from matching inside "-3000". Advancing pos makes the 22
    // values appear in order.
    std::size_t found = table.find(" " + ms + " ", pos);
    ASSERT_NE(found, std::string::npos) << ms;
    pos = found + ms.size();
  }
  EXPECT_EQ(table.find(" " + ms_at(80) + " "), std::string::npos);
}

TEST_F(StagedReport, NoTextRunsPastTheFrame) {
  // The "Proximate Intent" value is wider than its 4.4 in column: it wraps inside the table.
  for (const auto& w : test::pdf_words(path_)) {
    // A 612 pt wide page with 0.75 in (54 pt) margins leaves text between 54 and 558 pt, with a
    // half-point allowance.
    EXPECT_GE(w.x0, 0.75 * 72 - 0.5) << w.text;
    EXPECT_LE(w.x1, 612 - 0.75 * 72 + 0.5) << w.text;
  }
}

// Report variants: a change to the staged report, texts that must appear and texts that must not.
struct Variant {
  // Shown through SCOPED_TRACE, so each failure names its variant.
  const char* name;
  // Applied to a fresh copy of the staged report before rendering.
  std::function<void(Value&)> change;
  // Searched in the blank-squeezed text, so a key and its value read with one blank between them.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Each variant renders without a package, so only report-derived sections are compared.
TEST(ReportPdf, RowsAndBannersFollowTheReport) {
  const std::vector<Variant> variants = {
      {"authenticated",
       [](Value& r) {
         // An authenticated key must give the genuine-record banner. It must also drop the
         // "INTEGRITY VERIFIED -" banner seen in the staged report.
         r["data_integrity"]["key_authentic"] = true;
         r["data_integrity"]["authenticity"] = "AUTHENTICATED";
       },
       {"Yes - registered agent key", "AUTHENTICATED", "VERIFIED - REPORT IS GENUINE AND UNALTERED SINCE SEALING"},
       {"INTEGRITY VERIFIED -", "CAPTURED VIA ADAPTER"}},
      {"hardware attested via adapter",
       [](Value& r) {
         r["data_integrity"]["key_authentic"] = true;
         r["data_integrity"]["authenticity"] = "HARDWARE_ATTESTED";
         // The ADAPTER capture path adds the lower-trust banner beside the hardware-attested
         // status.
         r["data_integrity"]["capture_path"] = "ADAPTER";
       },
       {"HARDWARE ATTESTED", "VERIFIED - REPORT IS GENUINE",
        "CAPTURED VIA ADAPTER - NOT A DIRECT CORVANE SDK CAPTURE (LOWER TRUST)"},
       {}},
      {"failed",
       [](Value& r) {
         // A failed verification must show only the failure banner, with neither verified banner.
         r["data_integrity"]["verified"] = false;
         r["data_integrity"]["key_authentic"] = false;
         r["data_integrity"]["authenticity"] = "FAILED";
       },
       {"VERIFICATION FAILED - DO NOT RELY ON THIS RECORD"},
       {"VERIFIED - REPORT", "INTEGRITY VERIFIED -"}},
      {"no threshold, preceding intent or envelope flag",
       [](Value& r) {
         // Null JSON values stand for absent data. The threshold and exceedance rows disappear,
         // and "Not determinable" is printed for the null envelope flag.
         r["physical_assessment"]["declared_force_threshold_n"] = nullptr;
         r["physical_assessment"]["force_exceedance_ratio"] = nullptr;
         r["causation"]["preceding_intent"] = nullptr;
         r["classification"]["within_declared_safety_envelope"] = nullptr;
       },
       {"Not determinable"},
       {"Declared Safe Threshold", "Exceedance", "TASK_EXECUTION\n"}},
      {"zero threshold",
       [](Value& r) {
         // A zero threshold is printed as 0.0 N, and the ratio is reported as not computable
         // instead of being divided out.
         r["physical_assessment"]["declared_force_threshold_n"] = 0.0;
         r["physical_assessment"]["force_exceedance_ratio"] = nullptr;
       },
       {"0.0 N", "Not computable (declared threshold is zero)"},
       {}},
      {"robot identity without the optional members",
       [](Value& r) {
         // Erasing the optional robot members prints N/A for each. Without package_schema_version,
         // the schema row reads 1.0.
         r["robot"].as_object().erase("model");
         r["robot"].as_object().erase("firmware_version");
         r["robot"].as_object().erase("agent_version");
         r.as_object().erase("package_schema_version");
       },
       {"Model N/A", "Firmware Version N/A", "Corvane Agent Version N/A", "Canonical Schema Version 1.0"},
       {"ZizoVuz"}},
      {"person detected",
       [](Value& r) {
         // With a person detected, the distance and confidence are printed together, and
         // pets_detected false turns the animal row into "No".
         r["human_involvement"]["humans_detected"] = true;
         r["human_involvement"]["nearest_human_distance_m"] = 0.6;
         r["human_involvement"]["human_detection_confidence"] = 0.93;
         r["human_involvement"]["pets_detected"] = false;
       },
       {"0.6 m (confidence 0.93)", "Animal Detected No"},
       {"Yes - nearest"}},
      {"markup characters in document text",
       [](Value& r) {
         // Document text is printed literally: tags and entities appear as typed and no bold is
         // produced.
         r["incident"]["detail"] = "<b>not bold</b> & <br/> A&B";
         r["causation"]["narrative"] = "<i>narrative</i> &amp;";
       },
       {"(Severe). <b>not bold</b> & <br/> A&B", "<i>narrative</i> &amp;"},
       {}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // A copy of the cached report, so one variant's change never reaches the next.
    Value report = test::staged_report();
    v.change(report);
    std::string text = squeezed(render_text(report, nullptr));
    for (const auto& p : v.present) EXPECT_NE(text.find(p), std::string::npos) << p;
    for (const auto& a : v.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

TEST(ReportPdf, WithoutThePackageThePerFrameSectionsAreLeftOut) {
  std::string text = render_text(test::staged_report(), nullptr);
  for (const char* s : {"Contact Force Pulse", "Body Tilt Pulse", "Pre-Event Data"})
    EXPECT_EQ(text.find(s), std::string::npos) << s;
  // The sections around the omitted ones still appear in order.
  expect_in_order(text, {"System Status at Event", "At the moment", "Physical Severity Interpretation"});
}

TEST(ReportPdf, FramesWithoutAForceSensorPlotZeroAndShowNA) {
  Value package = test::staged_package();
  // Strips every FORCE_TORQUE sensor from each frame of a package copy, leaving the other sensors
  // untouched.
  for (Value& f : package["telemetry"]["frames"].as_array()) {
    json::Array kept;
    for (const Value& s : f.get("sensors").as_array())
      if (s.get("type") != Value("FORCE_TORQUE")) kept.push_back(s);
    f["sensors"] = std::move(kept);
  }
  std::string text = render_text(test::staged_report(), &package);
  std::size_t pre = text.find("Pre-Event Data");
  ASSERT_NE(pre, std::string::npos);
  std::size_t row = text.find("Contact Force (N)", pre);
  // The "Contact Force (N)" row of the pre-event table, up to the end of its line.
  std::string line = text.substr(row, text.find('\n', row) - row);
  EXPECT_EQ(line.find("141.7"), std::string::npos);
  std::size_t na = 0;
  for (std::size_t at = line.find("N/A"); at != std::string::npos; at = line.find("N/A", at + 1)) ++na;
  // All five value cells of the row read N/A, and the 141.7 peak is gone.
  EXPECT_EQ(na, 5u);
  std::size_t table = text.find("Time (msec)");
  // Searched from the pulse table onward: frames without a force reading are plotted as 0.00.
  EXPECT_NE(text.find("0.00", table), std::string::npos);
}

TEST(ReportPdf, RedactedReportPutsTheBannerAndNoticeUnderTheHeader) {
  // Built from the staged package and its verification, the redacted report and package are
  // rendered together with the report's redaction notice.
  auto red = report::build_redacted_report(test::staged_package(), test::staged_verification());
  std::string notice = report::redaction_notice_text(red.report);
  std::string text = render_text(red.report, &red.package, notice);
  expect_in_order(text, {"EVENT DATA RETRIEVAL", "REDACTED EXPORT", "This is a redacted derivative of report",
                         "IMPORTANT NOTICE", "EDR File Information"});
  std::size_t human = text.find("Human / Third-Party Detection");
  // In the redacted export both detection rows read No, followed by the no-detection sentence.
  expect_in_order(text.substr(human), {"Person Detected", "No", "Animal Detected", "No",
                                       "No person or animal detected in the recorded window."});
}

TEST(ReportPdf, MissingLogoLeavesItsCellEmpty) {
  const Value& report = test::staged_report();  // built while the schemas are still found
  testing::TempDir resources;
  const char* old = std::getenv("CORVANE_RESOURCES");
  std::string saved = old ? old : "";
  // An empty resource directory hides the logo. The old value is restored, or the variable unset,
  // right after rendering and before any check.
  setenv("CORVANE_RESOURCES", resources.path().c_str(), 1);
  int pages = 0;
  std::string text = render_text(report, nullptr, std::nullopt, &pages);
  if (old) setenv("CORVANE_RESOURCES", saved.c_str(), 1);
  else unsetenv("CORVANE_RESOURCES");
  // Text order is unchanged from the header through the first section, so only the logo is left
  // out.
  expect_in_order(text, {"Corvane", "EVENT DATA RETRIEVAL", "EDR File Information"});
}

TEST(ReportPdf, PrintedOnTextSpellsTheDate) {
  // Fractional seconds are dropped and single-digit days are zero-padded, as in "January 03".
  EXPECT_EQ(printed_on_text(*timeutil::parse_iso("2026-07-15T14:32:05.123456Z")),
            "Wednesday, July 15 2026 at 14:32:05 UTC");
  EXPECT_EQ(printed_on_text(*timeutil::parse_iso("2027-01-03T09:05:00Z")), "Sunday, January 03 2027 at 09:05:00 UTC");
}

}  // namespace
}  // namespace corvane::pdf
