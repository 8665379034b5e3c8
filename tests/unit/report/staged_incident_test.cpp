// The whole report family over the staged mock incident, sealed by the reference agent: contact at 141.7 N
// on frame 300, pet at 0.5 m on frames 275-299, fall inside the 300-frame window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "records/registry.h"
#include "records/seal.h"
#include "report/manufacturer.h"
#include "report/redaction.h"
#include "report/report.h"
#include "report/subrogation.h"
#include "report/view_data.h"
#include "support/mock_package.h"

namespace corvane::report {
namespace {

const json::Value& staged() { return testing::staged_incident_package().package; }

// Decodes the package after a full verification with no key registry and checks the report against
// the staged scene. Verification must pass first, or every later expectation would describe a
// rejected package.
TEST(StagedIncident, ReportCarriesTheIncidentAndValidates) {
  json::Value verification = records::full_verification(staged());
  ASSERT_EQ(verification.get("verified"), json::Value(true)) << json::compact(verification);
  ValidatedReport v = decode_and_validate(staged(), verification);
  EXPECT_TRUE(v.valid()) << json::compact(v.validation);
  EXPECT_EQ(v.validation.get("errors"), json::Value(json::Array{}));
  json::Value& r = v.report;

  EXPECT_EQ(r["incident"]["trigger_code"], json::Value("FORCEFUL_CONTACT"));
  EXPECT_EQ(r["classification"]["severity_tier"], json::Value(4));
  json::Value& p = r["physical_assessment"];
  EXPECT_EQ(p["declared_force_threshold_n"], json::Value(60.0));
  // 141.7 N over the declared 60 N threshold is about 2.3617, and the ratio is checked at two
  // decimals.
  EXPECT_EQ(p["force_exceedance_ratio"], json::Value(2.36));
  EXPECT_EQ(p["peak_contact_force_n"], json::Value(141.7));
  EXPECT_EQ(p["peak_contact_force_kgf"], json::Value(14.4));
  EXPECT_EQ(p["peak_body_tilt_deg"], json::Value(87.1));
  EXPECT_EQ(p["peak_body_pitch_rad"], json::Value(1.52));
  EXPECT_EQ(p["fall_detected"], json::Value(true));
  EXPECT_EQ(r["human_involvement"]["nearest_pet_distance_m"], json::Value(0.5));
  EXPECT_EQ(r["human_involvement"]["note"], json::Value("No person detected; an animal was present (nearest 0.50 m)."));
  // Without a key registry the hash checks out but the signing key is matched to no known signer.
  // Authenticity therefore stops short, and key_authentic is null rather than false;
  // RegisteredKeyAuthenticates shows the other outcome.
  EXPECT_EQ(r["data_integrity"]["authenticity"], json::Value("INTEGRITY_VERIFIED_UNAUTHENTICATED"));
  EXPECT_TRUE(r["data_integrity"]["key_authentic"].is_null());

  EXPECT_EQ(r["window"]["frame_count"], json::Value(300));
  // The trigger frame is the impact frame, whatever the window's first frame.
  const json::Value& trigger_frame = staged().get("telemetry").get("frames")[static_cast<std::size_t>(r["window"]["trigger_frame_index"].as_int())];
  // Indexing the package's own frames with the report's trigger index ties the window back to the
  // raw data. The frame it picks must carry the impact time and the 141.7 N reading in its second
  // sensor.
  EXPECT_EQ(trigger_frame.get("t_utc"), json::Value("2026-07-15T14:32:35.000Z"));
  EXPECT_EQ(trigger_frame.get("sensors")[1].get("reading").get("force_n"), json::Value(141.7));
  // 300 frames at 10 Hz span 299 gaps of 0.1 s, so the window lasts 29.9 s from first to last
  // frame, not 30.
  EXPECT_EQ(r["window"]["duration_s"], json::Value(29.9));
  EXPECT_EQ(r["window"]["sample_rate_hz"], json::Value(10.0));
  EXPECT_EQ(r["data_completeness"]["expected_frame_count"], json::Value(300));
  EXPECT_EQ(r["data_completeness"]["note"], json::Value("Recording is continuous with no detected gaps."));

  EXPECT_EQ(r["causation"]["proximate_intent"], json::Value("OBSTACLE_AVOIDANCE"));
  EXPECT_EQ(r["causation"]["proximate_intent_detail"], json::Value("Executing avoidance maneuver; lateral clearance reduced"));
  EXPECT_EQ(r["causation"]["preceding_intent"], json::Value("TASK_EXECUTION"));
  // task, avoid (the impact frame continues it), fall, down.
  std::vector<std::string> codes;
  // Only the intent codes are compared, in timeline order, so the other fields of each entry may
  // change without breaking this check.
  for (const json::Value& e : r["intent_timeline"].as_array()) codes.push_back(e.get("intent_code").as_string());
  EXPECT_THAT(codes, ::testing::ElementsAre("TASK_EXECUTION", "OBSTACLE_AVOIDANCE", "RECOVERY_BEHAVIOR", "EMERGENCY_STOP"));

  // Subrogation reads the decoded report, not the package. The subrogation table case with the
  // same intent, force and pet, plus a human-controlled preceding intent, scores 4; this report
  // has a task as preceding intent and scores one more.
  json::Value flags = classify_subrogation(r);
  EXPECT_EQ(flags.get("score"), json::Value(5));
  EXPECT_EQ(flags.get("category"), json::Value("DEFECT_SUSPECTED"));
  EXPECT_EQ(flags.get("confidence"), json::Value("HIGH"));
}

// Registering the fixture's key id with its public key turns the same verification from
// integrity-only into authenticated. Both the data_integrity block and the insurer summary must
// report that.
TEST(StagedIncident, RegisteredKeyAuthenticates) {
  const auto& sample = testing::staged_incident_package();
  records::KeyRegistry keys(std::map<std::string, std::string>{{sample.signing_key_id, sample.public_key_hex}});
  ValidatedReport v = decode_and_validate(staged(), records::full_verification(staged(), &keys));
  EXPECT_TRUE(v.valid());
  EXPECT_EQ(v.report["data_integrity"]["authenticity"], json::Value("AUTHENTICATED"));
  EXPECT_EQ(v.report["insurer_summary"]["authenticity"], json::Value("AUTHENTICATED"));
}

// Compares the plain report with the redacted one built from the same verification, then checks
// the redacted package copy returned with it.
TEST(StagedIncident, RedactedReportAndItsCopy) {
  json::Value verification = records::full_verification(staged());
  json::Value plain = decode_report(staged(), verification);
  RedactedReport r = build_redacted_report(staged(), verification);
  // The pet is seen on frames 250-299 and on the impact frame.
  EXPECT_EQ(r.report["redaction"]["readings_removed_count"], json::Value(51));
  EXPECT_EQ(plain["human_involvement"]["pets_detected"], json::Value(true));
  // With the camera readings removed, the redacted report no longer sees the pet, while the plain
  // one still does.
  EXPECT_EQ(r.report["human_involvement"]["pets_detected"], json::Value(false));
  // These blocks must come out of redaction identical to the plain report's.
  for (const char* same : {"report_id", "seal", "data_integrity", "physical_assessment", "intent_timeline"})
    EXPECT_EQ(r.report.get(same), plain.get(same)) << same;
  EXPECT_TRUE(validate_report(r.report).get("valid").as_bool());
  // The copy no longer matches its seal, and carries no camera reading.
  EXPECT_EQ(records::verify_seal(r.package).get("hash_valid"), json::Value(false));
  // The search string follows compact's spacing, a camera type value followed directly by a
  // reading member. It therefore finds any camera sensor that still carries a reading.
  EXPECT_EQ(json::compact(r.package).find("CAMERA_DETECTION\", \"reading"), std::string::npos);
  // No camera id is among the sensor ids the view finds in the copy.
  EXPECT_EQ(view_data(r.package, "sensors").get("sensor_ids"),
            (json::Value(json::Array{"battery_main", "ft_wrist_r", "imu_torso"})));
}

// Derives the manufacturer report from a validated report and checks that it coarsens time, human
// involvement and force into bands. It also checks that identifying values are left out.
TEST(StagedIncident, ManufacturerReportValidatesAndIdentifiesNothing) {
  ValidatedReport v = decode_and_validate(staged(), records::full_verification(staged()));
  ValidatedManufacturerReport m = decode_manufacturer_report_and_validate(v.report);
  EXPECT_TRUE(m.valid()) << json::compact(m.validation);
  // The occurrence time is kept only to the start of its hour.
  EXPECT_EQ(m.report.get("occurred_bucket_utc"), json::Value("2026-07-15T14:00:00Z"));
  EXPECT_EQ(m.report.get("human_involvement_band"), json::Value("ANIMAL_ONLY"));
  EXPECT_EQ(m.report.get("physical_severity_band").get("force_band"), json::Value("SEVERE"));
  // The anonymization block is dropped from the searched text, so the absence check covers every
  // other member of the report.
  json::Value without_lists = m.report;
  without_lists.as_object().erase("anonymization");
  const std::string text = json::compact(without_lists);
  const json::Value& seal = staged().get("seal");
  // Each string must be absent: the package and seal identifiers and hash, the trigger time and
  // its minute, the pet distance, and a phrase of the intent detail.
  for (const std::string& secret :
       {staged().get("package_id").as_string(), staged().get("robot").get("serial_number").as_string(),
        staged().get("robot").get("firmware_version").as_string(), staged().get("trigger").get("timestamp_utc").as_string(),
        seal.get("content_hash_sha256").as_string(), seal.get("signing_key_id").as_string(), std::string("14:32"),
        std::string("0.5"), std::string("lateral clearance")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Breaks a valid report in twelve places and expects the error paths sorted, each message starting
// with its path before a colon.
TEST(ReportSchema, CatchesWrongTypesAndMissingMembersInLocationOrder) {
  ValidatedReport v = decode_and_validate(staged(), records::full_verification(staged()));
  ASSERT_TRUE(v.valid());
  json::Value& r = v.report;
  // Twelve faults, spread over the document, written out of location order.
  r["window"]["frame_count"] = "300";
  r["seal"].as_object().erase("sealed_at_utc");
  r["classification"]["severity_tier"] = "4";
  r["causation"]["preceding_intent"] = 7;
  r["data_integrity"]["key_authentic"] = "no";
  r["insurer_summary"]["verified"] = nullptr;
  r["human_involvement"]["pets_detected"] = "yes";
  // A member removed from the third timeline entry is reported at the entry itself,
  // intent_timeline/2, not at the missing member's name.
  r["intent_timeline"][2].as_object().erase("safety_state");
  r["physical_assessment"]["force_exceedance_ratio"] = "2.36";
  // A missing top-level member is reported at <root>. The expected list runs alphabetically by
  // path, so <root> comes first.
  r.as_object().erase("disclaimer");
  r["data_completeness"]["continuous"] = 1;
  r["incident"]["detail"] = json::Array{};
  json::Value result = validate_report(r);
  EXPECT_EQ(result.get("valid"), json::Value(false));
  std::vector<std::string> where;
  // Keeps only the text before the first colon, so the check does not depend on the wording of
  // each message.
  for (const json::Value& e : result.get("errors").as_array())
    where.push_back(e.as_string().substr(0, e.as_string().find(':')));
  EXPECT_THAT(where, ::testing::ElementsAre("<root>", "causation/preceding_intent", "classification/severity_tier",
                                            "data_completeness/continuous", "data_integrity/key_authentic",
                                            "human_involvement/pets_detected", "incident/detail",
                                            "insurer_summary/verified", "intent_timeline/2",
                                            "physical_assessment/force_exceedance_ratio"));
}

// Three faults are planted: a string tier, a missing band member and a string flag. Only the error
// count is checked, not the paths.
TEST(ReportSchema, ManufacturerSchemaCatchesWrongTypes) {
  ValidatedReport v = decode_and_validate(staged(), records::full_verification(staged()));
  json::Value m = decode_manufacturer_report(v.report);
  m["severity_tier"] = "4";
  m["physical_severity_band"].as_object().erase("tilt_band");
  m["verified"] = "true";
  json::Value result = validate_manufacturer_report(m);
  EXPECT_EQ(result.get("valid"), json::Value(false));
  EXPECT_EQ(result.get("errors").size(), 3u) << json::compact(result);
}

}  // namespace
}  // namespace corvane::report
