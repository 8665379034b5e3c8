/*
 * Tests decode_report, declared_threshold, severity_label, validate_report and write_report_json
 * on packages from the test builders. contact_package is the main fixture: eight frames with a
 * force spike, a later tilt and a pet, read through the physical, causation, timeline and
 * involvement sections. Table-driven cases then vary one input at a time and check the resulting
 * members, often also passing the output through validate_report. The inputs varied are the
 * incident code, pitch, frame timing, seal and verification contents, and damaged members. The
 * last test redirects the resource folder through the environment to show that a missing or broken
 * report schema makes the call throw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "builders.h"
#include "report/format.h"
#include "report/report.h"
#include "support/support.h"

namespace corvane::report {
namespace {

using namespace test;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::EndsWith;

// Collects member names in stored order, so ElementsAre checks pin document order rather than mere
// presence.
std::vector<std::string> keys(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, value] : v.as_object()) out.push_back(k);
  return out;
}

// A contact at 141.7 N on frame 3, a fall to 1.52 rad afterwards, a pet at 0.6 m.
json::Value contact_package() {
  json::Array f;
  for (int i = 0; i < 8; ++i) {
    // Frame 3 carries the 141.7 N spike. From frame 5 the imu reads -1.52, which the report gives
    // as peak pitch 1.52, so the pitch is taken by magnitude.
    json::Array sensors{force_sensor(i == 3 ? 141.7 : 2.0), imu_sensor(i >= 5 ? -1.52 : 0.02)};
    if (i == 2) sensors.push_back(camera_sensor("pet_dog", 0.6));
    // TASK_EXECUTION covers frames 0-1, OBSTACLE_AVOIDANCE frames 2-4 and RECOVERY_BEHAVIOR frames
    // 5-7. The detail switches from replanning to swerving at frame 3 without a new intent code.
    json::Value d = i < 2   ? decision("TASK_EXECUTION", "carrying", "zezar.skills.carry.v4")
                    : i < 5 ? decision("OBSTACLE_AVOIDANCE", i == 2 ? "replanning" : "swerving", "zezar.skills.avoid.v2", "CAUTION")
                            : decision("RECOVERY_BEHAVIOR", "recovering", "zezar.skills.balance.v1", "FAULT");
    f.push_back(frame(frame_time(i), std::move(sensors), std::move(d)));
  }
  // The trigger time equals frame 3's time, which is why trigger_frame_index comes out as 3.
  return package(std::move(f), "FORCEFUL_CONTACT", "SEVERE", frame_time(3));
}

TEST(ReportDocument, MembersComeInDocumentOrder) {
  json::Value r = decode_report(contact_package(), verification());
  // The whole top-level order is asserted, so adding, dropping or moving a member in the report
  // breaks this test.
  EXPECT_THAT(keys(r), ::testing::ElementsAre(
                           "report_id", "report_schema_version", "package_schema_version", "schema_version",
                           "generated_at_utc", "robot", "incident", "classification", "causation",
                           "physical_assessment", "human_involvement", "window", "data_completeness",
                           "intent_timeline", "peak_readings", "data_integrity", "verification", "seal",
                           "insurer_summary", "disclaimer"));
  EXPECT_THAT(keys(r["classification"]),
              ::testing::ElementsAre("incident_class", "incident_class_label", "severity_tier", "loss_type",
                                     "human_involved", "third_party_present", "within_declared_safety_envelope"));
  EXPECT_THAT(keys(r["physical_assessment"]),
              ::testing::ElementsAre("peak_contact_force_n", "peak_contact_force_kgf", "force_context",
                                     "declared_force_threshold_n", "force_exceedance_ratio", "peak_body_pitch_rad",
                                     "peak_body_tilt_deg", "orientation_interpretation", "fall_detected"));
  EXPECT_THAT(keys(r["data_integrity"]),
              ::testing::ElementsAre("verified", "schema_valid", "hash_valid", "signature_valid", "key_authentic",
                                     "capture_path", "authenticity", "admissibility_statement", "detail"));
  EXPECT_THAT(keys(r["insurer_summary"]),
              ::testing::ElementsAre("claim_reference", "incident_class", "severity_tier", "loss_type",
                                     "occurred_utc", "robot_serial", "manufacturer", "human_involved", "verified",
                                     "authenticity", "capture_path"));
  EXPECT_EQ(r["report_id"], json::Value("CVR-20260715-0A1B2C3D"));
  EXPECT_EQ(r["report_schema_version"], json::Value("1.0"));
  EXPECT_EQ(r["robot"], contact_package()["robot"]);
  EXPECT_EQ(r["disclaimer"], json::Value(DISCLAIMER));
  // Only the form of generated_at_utc is checked, not its value.
  EXPECT_TRUE(parse_time(r["generated_at_utc"].as_string()));
}

TEST(ReportDocument, PhysicalAssessmentOfAContactAndFall) {
  json::Value r = decode_report(contact_package(), verification());
  json::Value& p = r["physical_assessment"];
  // Rounded members are doubles even when whole: 60 in the detail becomes 60.0.
  EXPECT_EQ(p["declared_force_threshold_n"], json::Value(60.0));
  // 141.7 / 60 = 2.3617, rounded to two places as 2.36.
  EXPECT_EQ(p["force_exceedance_ratio"], json::Value(2.36));
  EXPECT_EQ(p["peak_contact_force_n"], json::Value(141.7));
  // 141.7 N is about 14.4 kgf at standard gravity; the comparison object in force_context is given
  // as a whole 14 kg.
  EXPECT_EQ(p["peak_contact_force_kgf"], json::Value(14.4));
  EXPECT_EQ(p["force_context"], json::Value("Peak contact force \u2248 14.4 kgf (the weight of a 14 kg object)."));
  EXPECT_EQ(p["peak_body_pitch_rad"], json::Value(1.52));
  // 1.52 rad × 180/π = 87.09°, rounded to one place as 87.1.
  EXPECT_EQ(p["peak_body_tilt_deg"], json::Value(87.1));
  EXPECT_EQ(p["orientation_interpretation"],
            json::Value("Body tilted 87.1\u00b0 from upright - consistent with a fall to the ground."));
  EXPECT_EQ(p["fall_detected"], json::Value(true));
  EXPECT_EQ(r["peak_readings"], (json::Value(json::Object{{"peak_contact_force_n", 141.7}, {"peak_body_pitch_rad", 1.52}})));
}

TEST(ReportDocument, QuietRecordingAndPitchBoundaries) {
  // Each case pairs a peak pitch and incident code with the expected fall flag and orientation
  // text, while the force stays at 0.5 N and the detail declares no threshold.
  struct Case {
    double pitch;
    const char* code;
    bool fall;
    const char* orientation;
  } cases[] = {
      {0.01, "FORCEFUL_CONTACT", false, "Body remained near-upright (0.6\u00b0 max tilt)."},
      {0.0, "FORCEFUL_CONTACT", false, "Body remained near-upright (0.0\u00b0 max tilt)."},
      {0.9, "UNEXPECTED_STOP", true, "Body tilted 51.6\u00b0 from upright - significant loss of balance."},
      {0.02, "FALL", true, "Body remained near-upright (1.1\u00b0 max tilt)."},
  };
  // Tilts convert as 0.01 rad to 0.57°, shown 0.6, and 0.9 rad to 51.57°, shown 51.6. The FALL
  // case shows fall_detected follows the incident code as well as the tilt: 1.1° still counts as a
  // fall under FALL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    json::Value pkg = package(frames(3, {force_sensor(0.5), imu_sensor(c.pitch)}), c.code, "MINOR", "", "no number here");
    json::Value p = decode_report(pkg, verification())["physical_assessment"];
    EXPECT_EQ(p["fall_detected"], json::Value(c.fall));
    EXPECT_EQ(p["orientation_interpretation"], json::Value(c.orientation));
    // A 0.5 N peak counts as no significant contact force, and a detail without a threshold phrase
    // leaves both threshold and ratio null.
    EXPECT_EQ(p["force_context"], json::Value("No significant contact force recorded."));
    EXPECT_TRUE(p["declared_force_threshold_n"].is_null());
    EXPECT_TRUE(p["force_exceedance_ratio"].is_null());
  }
}

TEST(DeclaredThreshold, FindsTheFirstCompletePhrase) {
  // The cases pin the parser. It needs the lowercase 'threshold of', optional whitespace, a number
  // with at most one full stop, optional whitespace, then an uppercase N. The first complete
  // phrase wins, so an earlier 'threshold of 0.90 rad' is passed over for the later 45 N.
  struct Case {
    const char* detail;
    std::optional<double> threshold;
  } cases[] = {
      {CONTACT_DETAIL, 60.0},
      {"threshold of60N", 60.0},
      {"threshold of \t 12.5\nN", 12.5},
      {"threshold of 60 Nm", 60.0},  // the N need not end a word
      {"threshold of 60.", std::nullopt},
      {"threshold of 60. N", 60.0},
      {"threshold of .5 N", 0.5},
      {"IMU pitch of 1.20 rad exceeded fall threshold of 0.90 rad: uncontrolled descent.", std::nullopt},
      {"fall threshold of 0.90 rad, contact threshold of 45 N", 45.0},
      {"Threshold of 60 N", std::nullopt},
      {"threshold of 60 n", std::nullopt},
      {"threshold of 6..0 N", std::nullopt},  // two full stops: no valid number is declared
      {"threshold of . N", std::nullopt},
      {"threshold of 0 N", 0.0},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(declared_threshold(c.detail), c.threshold) << c.detail;
}

TEST(ReportDocument, ZeroThresholdGivesNoRatio) {
  // A declared 0 N threshold is reported as 0.0 but leaves the ratio null instead of dividing by
  // zero.
  json::Value pkg = package(frames(2), "FORCEFUL_CONTACT", "SEVERE", "", "exceeded threshold of 0 N");
  json::Value p = decode_report(pkg, verification())["physical_assessment"];
  EXPECT_EQ(p["declared_force_threshold_n"], json::Value(0.0));
  EXPECT_TRUE(p["force_exceedance_ratio"].is_null());
}

TEST(ReportDocument, TimelineAndCausation) {
  json::Value r = decode_report(contact_package(), verification());
  json::Value& t = r["intent_timeline"];
  // One entry per change of intent_code across the eight frames, giving three.
  ASSERT_EQ(t.size(), 3u);
  // A change of detail alone starts no entry; an entry keeps its first frame's detail.
  EXPECT_EQ(t[1], (json::Value(json::Object{{"from_utc", frame_time(2)},
                                            {"intent_code", "OBSTACLE_AVOIDANCE"},
                                            {"intent_detail", "replanning"},
                                            {"active_behavior", "zezar.skills.avoid.v2"},
                                            {"safety_state", "CAUTION"}})));
  EXPECT_EQ(t[2]["intent_code"], json::Value("RECOVERY_BEHAVIOR"));
  json::Value& c = r["causation"];
  // Causation reads frame 3 itself, so its detail is swerving while the timeline entry for the
  // same intent keeps replanning.
  EXPECT_EQ(r["window"]["trigger_frame_index"], json::Value(3));
  EXPECT_EQ(c["proximate_intent"], json::Value("OBSTACLE_AVOIDANCE"));
  EXPECT_EQ(c["proximate_intent_detail"], json::Value("swerving"));
  // preceding_intent is the intent in force before the trigger frame's intent began.
  EXPECT_EQ(c["preceding_intent"], json::Value("TASK_EXECUTION"));
  EXPECT_EQ(c["phase_at_trigger"], json::Value("zezar.skills.avoid.v2"));
  EXPECT_EQ(c["safety_state_at_trigger"], json::Value("CAUTION"));
  EXPECT_EQ(c["narrative"],
            json::Value("At the moment of the incident the robot was executing 'OBSTACLE_AVOIDANCE' (swerving) with "
                        "safety state CAUTION. This followed a transition from 'TASK_EXECUTION'. The "
                        "decision/intent timeline below records the full sequence."));
}

TEST(ReportDocument, TriggerAfterEveryFrameReadsTheLastFrame) {
  json::Value pkg = contact_package();
  // A trigger later than every frame maps to the last one, index 7.
  pkg["trigger"]["timestamp_utc"] = "2026-07-15T15:00:00.000Z";
  json::Value r = decode_report(pkg, verification());
  EXPECT_EQ(r["window"]["trigger_frame_index"], json::Value(7));
  EXPECT_EQ(r["causation"]["proximate_intent"], json::Value("RECOVERY_BEHAVIOR"));
  // Both earlier intents differ from the last frame's; the later one wins.
  EXPECT_EQ(r["causation"]["preceding_intent"], json::Value("OBSTACLE_AVOIDANCE"));

  // Without any other intent before the trigger there is no preceding intent and no second sentence.
  json::Value plain = decode_report(package(frames(3)), verification());
  EXPECT_TRUE(plain["causation"]["preceding_intent"].is_null());
  // The narrative then stops after its first sentence, ending at the safety state of the builder's
  // frames.
  EXPECT_THAT(plain["causation"]["narrative"].as_string(), EndsWith("with safety state NOMINAL."));
}

TEST(ReportDocument, ClassificationTable) {
  // envelope is a json::Value so a case can expect true, false or null; tier is the numeric
  // severity tier.
  struct Case {
    const char* code;
    const char* severity;
    const char* cls;
    const char* label;
    const char* loss;
    json::Value envelope;
    int tier;
  } cases[] = {
      {"FORCEFUL_CONTACT", "SEVERE", "PHYSICAL_IMPACT", "Physical impact / forceful contact", "PROPERTY_DAMAGE_OR_BODILY_INJURY", false, 4},
      {"FALL", "SEVERE", "FALL", "Robot fall / topple", "PROPERTY_DAMAGE_OR_BODILY_INJURY", false, 4},
      {"HUMAN_PROXIMITY_VIOLATION", "MODERATE", "BODILY_INJURY_RISK", "Human safety-distance violation", "BODILY_INJURY", false, 3},
      {"SAFETY_THRESHOLD_BREACH", "MODERATE", "OPERATIONAL_SAFETY", "Safety envelope breach", "UNDETERMINED", false, 3},
      {"UNEXPECTED_STOP", "MINOR", "OPERATIONAL", "Unexpected protective stop", "NO_LOSS_INDICATED", true, 2},
      {"PRIVACY_EVENT", "MODERATE", "PRIVACY", "Privacy / recording policy breach", "PRIVACY_BREACH", false, 3},
      {"MANUAL_INCIDENT_FLAG", "INFO", "OWNER_REPORTED", "Owner-reported incident", "UNDETERMINED", nullptr, 1},
      {"POWER_LOSS_UNCOMMANDED", "MODERATE", "OPERATIONAL", "Uncommanded power loss", "UNDETERMINED", nullptr, 3},
      {"CUSTOM_EVENT", "CATASTROPHIC", "OPERATIONAL", "Custom Event", "UNDETERMINED", nullptr, 1},
  };
  // Severities map INFO to 1, MINOR to 2, MODERATE to 3 and SEVERE to 4, and the unknown
  // CATASTROPHIC also gives 1. The unknown code CUSTOM_EVENT becomes OPERATIONAL with a label
  // built from its words.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    json::Value r = decode_report(package(frames(2), c.code, c.severity), verification());
    json::Value& k = r["classification"];
    EXPECT_EQ(k["incident_class"], json::Value(c.cls));
    EXPECT_EQ(k["incident_class_label"], json::Value(c.label));
    EXPECT_EQ(k["loss_type"], json::Value(c.loss));
    EXPECT_EQ(k["within_declared_safety_envelope"], c.envelope);
    EXPECT_EQ(k["severity_tier"], json::Value(c.tier));
    EXPECT_EQ(r["insurer_summary"]["severity_tier"], json::Value(c.tier));
    // Every classification, including the null envelope cases, must pass schema validation with an
    // empty error list.
    EXPECT_EQ(validate_report(r), (json::Value(json::Object{{"valid", true}, {"errors", json::Array{}}})));
  }
  EXPECT_EQ(severity_label("MODERATE"), "Moderate");
  // Known severities come back title-cased; an unknown one is returned unchanged.
  EXPECT_EQ(severity_label("CATASTROPHIC"), "CATASTROPHIC");
}

TEST(ReportDocument, HumanAndAnimalInvolvement) {
  // Only a pet at 0.6 m: an animal, a third party, no person; the note prints two places.
  json::Value r = decode_report(contact_package(), verification());
  json::Value& h = r["human_involvement"];
  EXPECT_EQ(h["humans_detected"], json::Value(false));
  EXPECT_TRUE(h["nearest_human_distance_m"].is_null());
  EXPECT_TRUE(h["human_detection_confidence"].is_null());
  EXPECT_EQ(h["pets_detected"], json::Value(true));
  EXPECT_EQ(h["nearest_pet_distance_m"], json::Value(0.6));
  EXPECT_EQ(h["note"], json::Value("No person detected; an animal was present (nearest 0.60 m)."));
  EXPECT_EQ(r["classification"]["third_party_present"], json::Value(true));
  EXPECT_EQ(r["classification"]["human_involved"], json::Value(false));

  // People: equal distances keep the first detection (and its confidence); a null distance and other classes
  // are ignored; a missing confidence counts as 0.0.
  json::Value no_conf = camera_sensor("human", 0.8);
  no_conf.as_object().erase("confidence");
  // Frame 0's human at 1.234 m (0.71) ties frame 1's (0.99), and the first one wins, shown as 1.23
  // with 0.71. The null-distance human, 'scene' and the capitalised 'Human' at 0.2 m are all
  // skipped, so the class match is case-sensitive.
  json::Array f{
      frame(frame_time(0), {camera_sensor("human", 1.234, 0.71), camera_sensor("pet_cat", 2.0)}, decision("IDLE")),
      frame(frame_time(1), {camera_sensor("human", 1.234, 0.99), camera_sensor("human", nullptr, 0.5)}, decision("IDLE")),
      frame(frame_time(2), {camera_sensor("scene", 0.1), camera_sensor("Human", 0.2)}, decision("IDLE")),
  };
  r = decode_report(package(f), verification());
  EXPECT_EQ(r["human_involvement"]["nearest_human_distance_m"], json::Value(1.23));
  EXPECT_EQ(r["human_involvement"]["human_detection_confidence"], json::Value(0.71));
  EXPECT_EQ(r["human_involvement"]["note"],
            json::Value("A person was detected within the recorded window, nearest 1.23 m."));
  EXPECT_EQ(r["classification"]["human_involved"], json::Value(true));
  EXPECT_EQ(r["insurer_summary"]["human_involved"], json::Value(true));

  // The 0.8 m reading is nearer than 1.234 m, so it becomes the nearest person and its absent
  // confidence is reported as 0.0.
  f.push_back(frame(frame_time(3), {no_conf}, decision("IDLE")));
  r = decode_report(package(f), verification());
  EXPECT_EQ(r["human_involvement"]["human_detection_confidence"], json::Value(0.0));

  // frames(2) yields no person or animal, so the note changes and third_party_present turns false.
  r = decode_report(package(frames(2)), verification());
  EXPECT_EQ(r["human_involvement"]["note"], json::Value("No person or animal detected in the recorded window."));
  EXPECT_EQ(r["classification"]["third_party_present"], json::Value(false));
}

// Frames at the given millisecond offsets from the first frame time.
json::Array frames_at(const std::vector<long>& offsets_ms) {
  json::Array out;
  // Each frame carries a 1.5 N force reading and an IDLE decision; only its time varies.
  for (long ms : offsets_ms) out.push_back(frame(frame_time(ms, 1), {force_sensor(1.5)}, decision("IDLE")));
  return out;
}

TEST(ReportDocument, DataCompleteness) {
  struct Case {
    std::vector<long> offsets_ms;
    std::int64_t expected;
    double coverage;
    bool continuous;
    double max_gap;
    double duration;
    std::string note;
  };
  std::vector<long> even400, gap, sparse;
  for (long i = 0; i < 400; ++i) even400.push_back(i * 100);
  // Frames 5-9 are shifted 200 ms later, leaving one 300 ms gap between 400 and 700 ms in a 1.1 s
  // window.
  for (long i = 0; i < 10; ++i) gap.push_back(i < 5 ? i * 100 : i * 100 + 200);
  for (long i = 0; i < 98; ++i) sparse.push_back(i * 9900 / 97);  // 98 frames over 9.9 s, about 102 ms apart
  // Expected counts fit duration_s × 10 + 1 at the 100 ms nominal spacing: 39.9 s gives 400, 1.1 s
  // gives 12, 9.9 s gives 100. Coverage is 10/12 = 83.3 and 98/100 = 98.0. Integer division makes
  // the sparse steps 102 or 103 ms, and that 103 ms maximum still counts as continuous.
  const Case cases[] = {
      {even400, 400, 100.0, true, 100.0, 39.9, "Recording is continuous with no detected gaps."},
      {gap, 12, 83.3, false, 300.0, 1.1, "A sampling gap of 300 ms was detected (nominal 100 ms)."},
      {sparse, 100, 98.0, true, 103.0, 9.9, "Recorded 98 of an expected ~100 frames."},
      {{0}, 1, 100.0, true, 0.0, 0.0, "Recording is continuous with no detected gaps."},
      // More frames than the window holds: coverage is capped.
      {{0, 50, 100, 150, 200}, 3, 100.0, true, 50.0, 0.2, "Recording is continuous with no detected gaps."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    json::Value r = decode_report(package(frames_at(c.offsets_ms)), verification());
    json::Value& d = r["data_completeness"];
    EXPECT_EQ(d["frame_count"], json::Value(static_cast<std::int64_t>(c.offsets_ms.size())));
    EXPECT_EQ(d["expected_frame_count"], json::Value(c.expected));
    EXPECT_EQ(d["coverage_pct"], json::Value(c.coverage));
    EXPECT_EQ(d["continuous"], json::Value(c.continuous));
    EXPECT_EQ(d["max_gap_ms"], json::Value(c.max_gap));
    EXPECT_EQ(d["note"], json::Value(c.note));
    EXPECT_EQ(r["window"]["duration_s"], json::Value(c.duration));
    EXPECT_EQ(r["window"]["frame_count"], json::Value(static_cast<std::int64_t>(c.offsets_ms.size())));
    // Each case must also validate, printing the validator's output when it does not.
    EXPECT_EQ(validate_report(r).get("valid"), json::Value(true)) << json::compact(validate_report(r));
  }
}

TEST(ReportDocument, ValuesCopiedFromThePackageKeepTheirNumberForm) {
  // The last argument sets sample_rate_hz to the integer 10, which must reach the window as an int
  // rather than 10.0; eleven frames give an expected count of 11.
  json::Value r = decode_report(package(frames(11), "FALL", "SEVERE", "", "", 10), verification());
  EXPECT_EQ(r["window"]["sample_rate_hz"], json::Value(10));
  EXPECT_TRUE(r["window"]["sample_rate_hz"].is_int());
  EXPECT_EQ(r["data_completeness"]["expected_frame_count"], json::Value(11));
}

TEST(ReportDocument, IntegrityTiers) {
  // An attestation carrying a module serial, for the cases whose statement names the module.
  json::Value attestation = json::Object{{"capture_mode", "WITNESS"}, {"module_serial", "SE-0042"}};
  struct Case {
    bool verified;
    json::Value key_authentic;
    json::Value attestation;  // null: none
    const char* capture_path;  // nullptr: absent from the seal
    const char* tier;
    const char* starts;
    const char* ends;
  } cases[] = {
      {true, true, attestation, "SDK_DIRECT", "HARDWARE_ATTESTED",
       "The record was sealed inside a tamper-resistant secure element (module SE-0042); ",
       "authority. Telemetry was witnessed directly on the robot's sensor bus, independent of the robot's "
       "software. The strongest evidentiary tier."},
      {true, true, json::Object{{"capture_mode", "COOPERATIVE"}}, nullptr, "HARDWARE_ATTESTED",
       "The record was sealed inside a tamper-resistant secure element (module n/a); ",
       "provisioning authority. The strongest evidentiary tier."},
      {true, true, json::Object{}, nullptr, "AUTHENTICATED", "The record is cryptographically authenticated",
       "subject to the trust disclosure."},
      {true, nullptr, attestation, "SDK_DIRECT", "INTEGRITY_VERIFIED_UNAUTHENTICATED",
       "The record's integrity is verified", "authenticate against the registry for evidentiary use."},
      {false, false, attestation, "SDK_DIRECT", "FAILED", "VERIFICATION FAILED.", "could not be confirmed."},
      {true, nullptr, nullptr, "ADAPTER", "INTEGRITY_VERIFIED_UNAUTHENTICATED",
       "CAPTURED VIA ADAPTER, NOT THE CORVANE SDK: this record was translated after the fact from a "
       "manufacturer-provided log, not captured directly by Corvane's own agent. The record's integrity",
       "registry for evidentiary use. This is a lower-trust path than an SDK_DIRECT capture - Corvane did not "
       "control the original capture, buffering, or trigger evaluation."},
      {false, nullptr, nullptr, "ADAPTER", "FAILED", "VERIFICATION FAILED.", "could not be confirmed."},
  };
  // A failed verification gives FAILED whatever else is set. A null key_authentic gives
  // INTEGRITY_VERIFIED_UNAUTHENTICATED even with an attestation. A non-empty capture_mode gives
  // HARDWARE_ATTESTED, with n/a for a missing module serial. An empty attestation object only
  // reaches AUTHENTICATED. ADAPTER adds a lower-trust warning before and after the statement.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tier);
    json::Value pkg = package(frames(2));
    json::Object& seal = pkg["seal"].as_object();
    // Removing capture_path from the seal lets the cases check the default that replaces it.
    if (c.capture_path) seal.set("capture_path", c.capture_path); else seal.erase("capture_path");
    // A null attestation leaves the seal without any hardware_attestation member.
    if (!c.attestation.is_null()) seal.set("hardware_attestation", c.attestation);
    json::Value r = decode_report(pkg, verification(c.verified, c.key_authentic));
    json::Value& i = r["data_integrity"];
    // An absent capture_path is expected as SDK_DIRECT in data_integrity, seal and insurer_summary
    // alike.
    const std::string path = c.capture_path ? c.capture_path : "SDK_DIRECT";
    EXPECT_EQ(i["authenticity"], json::Value(c.tier));
    EXPECT_THAT(i["admissibility_statement"].as_string(), StartsWith(c.starts));
    EXPECT_THAT(i["admissibility_statement"].as_string(), EndsWith(c.ends));
    EXPECT_EQ(i["verified"], json::Value(c.verified));
    EXPECT_EQ(i["key_authentic"], c.key_authentic);
    EXPECT_EQ(i["capture_path"], json::Value(path));
    EXPECT_EQ(r["seal"]["capture_path"], json::Value(path));
    EXPECT_EQ(r["insurer_summary"]["capture_path"], json::Value(path));
    EXPECT_EQ(r["insurer_summary"]["authenticity"], json::Value(c.tier));
    EXPECT_EQ(validate_report(r).get("valid"), json::Value(true)) << json::compact(validate_report(r));
  }
}

TEST(ReportDocument, VerificationIsCopiedAndAbsentValuesCountAsFalse) {
  // Only verified is true; schema_valid is absent and hash_valid is null, and both must come out
  // false.
  json::Value sparse = json::Object{{"verified", true}, {"hash_valid", nullptr}};
  json::Value pkg = package(frames(2));
  pkg["seal"].as_object().erase("trust_disclosure");
  json::Value r = decode_report(pkg, sparse);
  // The verification object is copied exactly as given, its null included.
  EXPECT_EQ(r["verification"], sparse);
  EXPECT_EQ(r["data_integrity"]["schema_valid"], json::Value(false));
  EXPECT_EQ(r["data_integrity"]["hash_valid"], json::Value(false));
  // Unlike the other flags, a missing key_authentic stays null rather than becoming false.
  EXPECT_TRUE(r["data_integrity"]["key_authentic"].is_null());
  EXPECT_EQ(r["data_integrity"]["detail"], json::Value(""));
  // A seal without trust_disclosure is shown with an empty string.
  EXPECT_EQ(r["seal"]["trust_disclosure"], json::Value(""));
  EXPECT_EQ(r["seal"]["signing_key_id"], json::Value("CV-KEY-TEST-01"));
}

TEST(ReportDocument, PackagesItCannotDecodeFailCleanly) {
  struct Case {
    const char* what;
    // damage mutates a well-formed three-frame package. message must appear in the ReportError
    // text, which names the bad member by dotted path with [i] indices.
    std::function<void(json::Value&)> damage;
    const char* message;
  };
  // A zero or negative sample rate is rejected by sign, while 1e300 passes that check but gives no
  // usable expected frame count.
  const Case cases[] = {
      {"robot without serial", [](json::Value& p) { p["robot"].as_object().erase("serial_number"); }, "'robot.serial_number' is missing"},
      {"seal without key id", [](json::Value& p) { p["seal"].as_object().erase("signing_key_id"); }, "'seal.signing_key_id' is missing"},
      {"no telemetry", [](json::Value& p) { p.as_object().erase("telemetry"); }, "'telemetry' is missing"},
      {"frame without decision", [](json::Value& p) { p["telemetry"]["frames"][1].as_object().erase("decision"); },
       "'telemetry.frames[1].decision' is missing"},
      {"decision without intent", [](json::Value& p) { p["telemetry"]["frames"][0]["decision"].as_object().erase("intent_code"); },
       "'telemetry.frames[0].decision.intent_code' is missing"},
      {"frame without sensors", [](json::Value& p) { p["telemetry"]["frames"][1].as_object().erase("sensors"); },
       "'telemetry.frames[1].sensors' is missing"},
      {"sensor without reading", [](json::Value& p) { p["telemetry"]["frames"][1]["sensors"][0].as_object().erase("reading"); },
       "'telemetry.frames[1].sensors[0].reading' is missing"},
      {"force as text", [](json::Value& p) { p["telemetry"]["frames"][0]["sensors"][0]["reading"]["force_n"] = "12"; },
       "'telemetry.frames[0].sensors[0].reading.force_n' is not a number"},
      {"bad frame time", [](json::Value& p) { p["telemetry"]["frames"][1]["t_utc"] = "yesterday"; },
       "'telemetry.frames[1].t_utc' is not an ISO 8601 time"},
      {"no frames", [](json::Value& p) { p["telemetry"]["frames"] = json::Array{}; }, "holds no telemetry frames"},
      {"zero sample rate", [](json::Value& p) { p["telemetry"]["sample_rate_hz"] = 0.0; }, "sample rate must be a positive number"},
      {"negative sample rate", [](json::Value& p) { p["telemetry"]["sample_rate_hz"] = -10.0; }, "sample rate must be a positive number"},
      {"huge sample rate", [](json::Value& p) { p["telemetry"]["sample_rate_hz"] = 1e300; }, "no usable frame count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json::Value pkg = package(frames(3));
    c.damage(pkg);
    // Returning normally counts as a failure, and an exception of any other type escapes and fails
    // the test.
    try {
      decode_report(pkg, verification());
      ADD_FAILURE() << "decoded";
    } catch (const ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(ReportDocument, FramesWithoutJointStatesDecode) {
  json::Value pkg = package(frames(3));
  // joint_states is optional: removing it from every frame still decodes.
  for (json::Value& f : pkg["telemetry"]["frames"].as_array()) f.as_object().erase("joint_states");
  EXPECT_EQ(decode_report(pkg, verification())["window"]["frame_count"], json::Value(3));
}

TEST(ReportJson, FileIsAsciiWithEscapesAndNoFinalNewline) {
  testing::TempDir dir;
  json::Value r = decode_report(contact_package(), verification());
  const auto path = dir / "r.json";
  // write_report_json returns the path it wrote to.
  EXPECT_EQ(write_report_json(r, path), path);
  std::string text = testing::read_text(path);
  // Two-space indentation, one member per line, in report order.
  EXPECT_THAT(text, StartsWith("{\n  \"report_id\": \"CVR-20260715-0A1B2C3D\",\n  \"report_schema_version\": \"1.0\","));
  EXPECT_THAT(text, HasSubstr("Peak contact force \\u2248 14.4 kgf"));
  EXPECT_THAT(text, HasSubstr("Body tilted 87.1\\u00b0 from upright"));
  // The whole 60.0 keeps its decimal point in the file, matching the double in the report.
  EXPECT_THAT(text, HasSubstr("\"declared_force_threshold_n\": 60.0,"));
  EXPECT_THAT(text, HasSubstr("\"preceding_intent\": \"TASK_EXECUTION\","));
  EXPECT_NE(text.back(), '\n');
  for (unsigned char ch : text) ASSERT_LT(ch, 0x80);
  // Parsing the file back must reproduce the report exactly, escapes and number forms included.
  EXPECT_EQ(json::parse(text), r);
  // An existing file is replaced.
  write_report_json(json::Object{{"a", 1}}, path);
  // The short replacement leaves nothing of the longer earlier file behind.
  EXPECT_EQ(testing::read_text(path), "{\n  \"a\": 1\n}");
}

}  // namespace
}  // namespace corvane::report

namespace corvane::report {
namespace {

// Points the resource folder somewhere else for one test.
class ResourceFolder {
 public:
  // Saves any existing CORVANE_RESOURCES value before overriding it, so the destructor can restore
  // that value or unset the variable if there was none.
  explicit ResourceFolder(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("CORVANE_RESOURCES")) old_ = old;
    setenv("CORVANE_RESOURCES", dir.c_str(), 1);
  }
  ~ResourceFolder() {
    if (old_) setenv("CORVANE_RESOURCES", old_->c_str(), 1);
    else unsetenv("CORVANE_RESOURCES");
  }

 private:
  // Empty when CORVANE_RESOURCES was unset at construction.
  std::optional<std::string> old_;
};

TEST(ReportValidation, MissingOrBrokenSchemaFailsTheCall) {
  testing::TempDir dir;
  ResourceFolder folder(dir.path());
  // The fresh folder has no schemas directory, so decode_and_validate throws instead of returning
  // a result.
  EXPECT_THROW(decode_and_validate(test::package(test::frames(2)), test::verification()), ReportError);
  std::filesystem::create_directories(dir / "schemas");
  // A truncated schema file makes validate_report itself throw, even for an empty report.
  testing::write_text(dir / "schemas" / "report_schema_v1.json", "{\"type\": ");
  EXPECT_THROW(validate_report(json::Object{}), ReportError);
}

}  // namespace
}  // namespace corvane::report
