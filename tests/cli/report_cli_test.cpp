// `corvane report`, `corvane subrogation` and `corvane manufacturer-report` as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "support/mock_package.h"
#include "support/run_program.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::run_program;
using ::testing::HasSubstr;

namespace {

// Full path of a named file in the shared fixture folder, as a command-line argument.
std::string fixture(const char* name) { return (corvane::testing::fixture_dir() / name).string(); }

// The staged mock incident as a file.
struct StagedFile {
  // Declared before path, so the folder exists when path's initialiser uses it; members are built
  // in declaration order.
  corvane::testing::TempDir dir;
  std::string path = (dir / "staged.json").string();
  // Each test gets its own pretty-printed copy of the staged mock incident in a fresh temporary
  // folder.
  StagedFile() { corvane::testing::write_text(path, json::pretty(corvane::testing::staged_incident_package().package)); }
};

TEST(ReportCommand, PrintsOrWritesTheReportOfAVerifiedPackage) {
  StagedFile staged;
  // Without -o the report goes to standard output, which the test parses as JSON.
  auto printed = run_program("corvane", {"report", staged.path});
  ASSERT_EQ(printed.status, 0) << printed.err;
  json::Value report = json::parse(printed.out);
  EXPECT_EQ(report.get("physical_assessment").get("force_exceedance_ratio"), json::Value(2.36));
  // Without --key-registry the seal's integrity checks out but its key is not authenticated.
  EXPECT_EQ(report.get("data_integrity").get("authenticity"), json::Value("INTEGRITY_VERIFIED_UNAUTHENTICATED"));

  const std::string out = (staged.dir / "report.json").string();
  auto written = run_program("corvane", {"report", staged.path, "--format", "json", "-o", out});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string text = corvane::testing::read_text(out);
  EXPECT_THAT(text, HasSubstr("\\u2248 14.4 kgf"));
  // No newline is appended to the written file.
  EXPECT_NE(text.back(), '\n');

  // The same command with the fixture key registry lifts authenticity to AUTHENTICATED for the
  // genuine fixture.
  auto keyed = run_program("corvane", {"report", fixture("genuine.json"), "--key-registry", fixture("key_registry.json")});
  ASSERT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(json::parse(keyed.out).get("data_integrity").get("authenticity"), json::Value("AUTHENTICATED"));
}

TEST(ReportCommand, ViewsAndRedaction) {
  StagedFile staged;
  auto timeline = run_program("corvane", {"report", staged.path, "--view", "timeline"});
  ASSERT_EQ(timeline.status, 0) << timeline.err;
  EXPECT_EQ(json::parse(timeline.out).get("view"), json::Value("timeline"));

  auto redacted = run_program("corvane", {"report", staged.path, "--redacted"});
  ASSERT_EQ(redacted.status, 0) << redacted.err;
  json::Value r = json::parse(redacted.out);
  // The redacted summary reports how many readings it removed from the staged package, 51 here.
  EXPECT_EQ(r.get("redaction").get("readings_removed_count"), json::Value(51));
  EXPECT_EQ(r.get("human_involvement").get("pets_detected"), json::Value(false));

  // Redaction combined with a view other than the summary is a usage error, exit status 2.
  auto both = run_program("corvane", {"report", staged.path, "--redacted", "--view", "motors"});
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.err, HasSubstr("--redacted applies to the summary report only"));
}

TEST(ReportCommand, RefusalsAndUsage) {
  auto tampered = run_program("corvane", {"report", fixture("tampered_value.json")});
  // A failed content hash exits with 1, names the reason on standard error and prints no report.
  EXPECT_EQ(tampered.status, 1);
  EXPECT_THAT(tampered.err, HasSubstr("Package did not verify: Content hash mismatch"));
  EXPECT_TRUE(tampered.out.empty());

  // A zero sample rate is caught by verification, so no report is made.
  auto zero_rate = run_program("corvane", {"report", fixture("zero_sample_rate.json")});
  EXPECT_EQ(zero_rate.status, 1);
  EXPECT_THAT(zero_rate.err, HasSubstr("Package did not verify"));

  corvane::testing::TempDir dir;
  corvane::testing::write_text(dir / "list.json", "[1]");
  // Bad input files exit with 1, while an unknown --format or --view value is a usage error with
  // 2.
  EXPECT_EQ(run_program("corvane", {"report", (dir / "list.json").string()}).status, 1);
  EXPECT_EQ(run_program("corvane", {"report", (dir / "missing.json").string()}).status, 1);
  EXPECT_EQ(run_program("corvane", {"report", fixture("genuine.json"), "--format", "html"}).status, 2);
  EXPECT_EQ(run_program("corvane", {"report", fixture("genuine.json"), "--view", "speed"}).status, 2);
  EXPECT_EQ(run_program("corvane", {"report", "--help"}).status, 0);
}

TEST(ReportCommand, PdfFormatWritesTheDefaultFileName) {
  corvane::testing::TempDir dir;
  const std::string out = (dir / "r.pdf").string();
  auto pdf = run_program("corvane", {"report", fixture("genuine.json"), "--format", "pdf", "-o", out});
  // PDF output comes from the PDF renderer; a build without it says so and fails.
  if (pdf.status != 0) {
    EXPECT_THAT(pdf.err, HasSubstr("PDF output is not available in this build."));
    GTEST_SKIP() << "built without the PDF renderer";
  }
  // rfind with position 0 only matches at the start, so this checks that the file begins with the
  // PDF header.
  EXPECT_EQ(corvane::testing::read_text(out).rfind("%PDF", 0), 0u);
}

TEST(SubrogationCommand, PrintsTheTriageResult) {
  StagedFile staged;
  auto text = run_program("corvane", {"subrogation", staged.path});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text form opens with the category, confidence and score line, a blank line, then the
  // reasons as dash bullets.
  EXPECT_EQ(text.out.rfind("DEFECT_SUSPECTED (HIGH confidence), score 5\n\n- ", 0), 0u) << text.out;
  EXPECT_THAT(text.out, HasSubstr("- Peak contact force (141.7 N) was 2.4x the declared safe-contact threshold"));

  auto js = run_program("corvane", {"subrogation", staged.path, "--json"});
  ASSERT_EQ(js.status, 0);
  EXPECT_EQ(json::parse(js.out).get("category"), json::Value("DEFECT_SUSPECTED"));
  // A package missing its seal is refused with exit status 1.
  EXPECT_EQ(run_program("corvane", {"subrogation", fixture("removed_seal.json")}).status, 1);
}

TEST(ManufacturerReportCommand, WritesAnAnonymisedReport) {
  StagedFile staged;
  const std::string out = (staged.dir / "m.json").string();
  auto r = run_program("corvane", {"manufacturer-report", staged.path, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = corvane::testing::read_text(out);
  json::Value m = json::parse(text);
  // The occurrence time is given only as an hour bucket in UTC.
  EXPECT_EQ(m.get("occurred_bucket_utc"), json::Value("2026-07-15T14:00:00Z"));
  // Anonymisation keeps both this identifier and the package's own ID out of the written text.
  EXPECT_EQ(text.find("AEG-H1-2026-004417"), std::string::npos);
  EXPECT_EQ(text.find(corvane::testing::staged_incident_package().package.get("package_id").as_string()), std::string::npos);
  EXPECT_EQ(run_program("corvane", {"manufacturer-report", fixture("tampered_value.json")}).status, 1);
}

}  // namespace
