/*
 * Tests the anonymised manufacturer summary built from a decoded report. It covers the force, tilt
 * and human-involvement band classifiers; the summary's fixed member order and values; the absence
 * of identifying text; failure on reports missing a member it reads; and the written file form.
 * Reports come from `builders.h` packages passed through `decode_report` with a passing
 * verification result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "builders.h"
#include "report/manufacturer.h"
#include "report/report.h"
#include "support/support.h"

namespace corvane::report {
namespace {

using namespace test;

TEST(ManufacturerBands, ForceTiltAndInvolvement) {
  // With threshold 60, the table shows 25 as LOW, 45 as MODERATE, 60 (reaching the threshold) as
  // HIGH and 120 (twice it) as SEVERE. With a null threshold the cuts fall at 30, 80 and 150. A
  // force of 0.8 is NONE either way.
  struct Force {
    double f;
    json::Value t;
    const char* band;
  } forces[] = {
      {141.7, 60.0, "SEVERE"}, {141.7, nullptr, "HIGH"}, {0.8, 60.0, "NONE"}, {0.8, nullptr, "NONE"},
      {45.0, 60.0, "MODERATE"}, {25.0, 60.0, "LOW"}, {90.0, 60.0, "HIGH"}, {60.0, 60.0, "HIGH"},
      {120.0, 60.0, "SEVERE"}, {29.9, nullptr, "LOW"}, {30.0, nullptr, "MODERATE"}, {80.0, nullptr, "HIGH"},
      {150.0, nullptr, "SEVERE"}, {150.0, 0.0, "SEVERE"},
  };
  for (const Force& c : forces) EXPECT_EQ(force_band(c.f, c.t), c.band) << c.f << " " << json::compact(c.t);
  // Tilt is in degrees: 15 and above is UNSTABLE and 60 and above is FALLEN. A true fall flag
  // forces FALLEN even at 5 degrees.
  EXPECT_EQ(tilt_band(87.1, false), "FALLEN");
  EXPECT_EQ(tilt_band(60.0, false), "FALLEN");
  EXPECT_EQ(tilt_band(20.0, false), "UNSTABLE");
  EXPECT_EQ(tilt_band(15.0, false), "UNSTABLE");
  EXPECT_EQ(tilt_band(14.9, false), "UPRIGHT");
  EXPECT_EQ(tilt_band(5.0, true), "FALLEN");
  // A human present wins over an animal; an animal alone gives ANIMAL_ONLY.
  EXPECT_EQ(human_involvement_band(false, true), "ANIMAL_ONLY");
  EXPECT_EQ(human_involvement_band(true, true), "HUMAN_PRESENT");
  EXPECT_EQ(human_involvement_band(false, false), "NONE");
}

// Five frames: frame 2 reads 141.7 N, frame 4 pitches to 1.52 rad, and every frame sees a dog at
// 0.5 m. The trigger is stamped at frame 2's time. These values drive the SEVERE force band,
// FALLEN tilt and ANIMAL_ONLY expected below.
json::Value contact_report() {
  json::Array f;
  for (int i = 0; i < 5; ++i)
    f.push_back(frame(frame_time(i), {force_sensor(i == 2 ? 141.7 : 2.0), imu_sensor(i == 4 ? 1.52 : 0.0),
                                      camera_sensor("pet_dog", 0.5)},
                      decision("OBSTACLE_AVOIDANCE")));
  return decode_report(package(std::move(f), "FORCEFUL_CONTACT", "SEVERE", frame_time(2)), verification());
}

TEST(ManufacturerReport, AnonymisedSummaryOfAReport) {
  const json::Value report = contact_report();
  json::Value m = decode_manufacturer_report(report);
  std::vector<std::string> names;
  for (const auto& [k, v] : m.as_object()) names.push_back(k);
  EXPECT_THAT(names, ::testing::ElementsAre("manufacturer_report_id", "report_schema_version", "generated_at_utc",
                                            "manufacturer", "model", "incident_class", "incident_class_label",
                                            "severity_tier", "loss_type", "occurred_bucket_utc", "causation_category",
                                            "physical_severity_band", "human_involvement_band", "capture_path",
                                            "verified", "anonymization", "disclaimer"));
  EXPECT_TRUE(std::regex_match(m["manufacturer_report_id"].as_string(), std::regex("CVM-[0-9]{8}-[0-9A-F]{12}")));
  EXPECT_EQ(m["manufacturer"], json::Value("Zezar Robotics (simulated)"));
  EXPECT_EQ(m["model"], json::Value("ZizoVuz H1"));
  EXPECT_EQ(m["incident_class"], json::Value("PHYSICAL_IMPACT"));
  EXPECT_EQ(m["severity_tier"], json::Value(4));
  // The trigger at 14:32:05.200Z falls in the 14:00 hour, so the bucket drops the minutes, seconds
  // and fraction.
  EXPECT_EQ(m["occurred_bucket_utc"], json::Value("2026-07-15T14:00:00Z"));
  EXPECT_EQ(m["causation_category"], json::Value("OBSTACLE_AVOIDANCE"));
  EXPECT_EQ(m["physical_severity_band"], (json::Value(json::Object{
                                             {"force_band", "SEVERE"}, {"tilt_band", "FALLEN"}, {"fall_detected", true}})));
  EXPECT_EQ(m["human_involvement_band"], json::Value("ANIMAL_ONLY"));
  EXPECT_EQ(m["capture_path"], json::Value("SDK_DIRECT"));
  EXPECT_EQ(m["verified"], json::Value(true));
  // Thirteen removed fields are listed, starting with "report_id".
  EXPECT_EQ(m["anonymization"]["fields_removed"].size(), 13u);
  EXPECT_EQ(m["anonymization"]["fields_removed"][0], json::Value("report_id"));
  EXPECT_EQ(m["anonymization"]["fields_generalized"][3],
            json::Value("human_involvement.* -> human_involvement_band (presence only)"));
  EXPECT_EQ(m["disclaimer"], json::Value(MANUFACTURER_DISCLAIMER));

  // Nothing that identifies the unit or the exact incident: everything outside the fixed lists is checked.
  m.as_object().erase("anonymization");
  const std::string text = json::compact(m);
  for (const char* secret : {"CVR-20260715-0A1B2C3D", "AEG-H1-2026-004417", "2.3.1", "14:32", "CV-KEY-TEST-01",
                             "aaaaaaaa", "At the moment", "0.5", "doing things", "threshold of"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  // A second derivation draws a new ID and time and otherwise agrees.
  json::Value first = decode_manufacturer_report(report), second = decode_manufacturer_report(report);
  EXPECT_NE(first["manufacturer_report_id"], second["manufacturer_report_id"]);
  first.as_object().erase("manufacturer_report_id");
  second.as_object().erase("manufacturer_report_id");
  first.as_object().erase("generated_at_utc");
  second.as_object().erase("generated_at_utc");
  EXPECT_EQ(first, second);
}

// A missing model or an unparseable incident time must throw `ReportError` rather than yield
// partial output.
TEST(ManufacturerReport, FailsOnAReportMissingAReadMember) {
  json::Value report = contact_report();
  report["robot"].as_object().erase("model");
  EXPECT_THROW(decode_manufacturer_report(report), ReportError);
  report = contact_report();
  report["incident"]["timestamp_utc"] = "late afternoon";
  EXPECT_THROW(decode_manufacturer_report(report), ReportError);
}

// The file uses two-space indentation, escapes non-ASCII text, and has no trailing newline.
TEST(ManufacturerReport, WrittenInTheReportFileForm) {
  testing::TempDir dir;
  json::Value m = decode_manufacturer_report(contact_report());
  m["model"] = "Zizo\u00e9";
  write_manufacturer_report_json(m, dir / "m.json");
  std::string text = testing::read_text(dir / "m.json");
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"manufacturer_report_id\": \"CVM-"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"model\": \"Zizo\\u00e9\","));
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace corvane::report
