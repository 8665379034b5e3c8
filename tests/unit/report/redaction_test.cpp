/*
 * Tests redact_sealed_package and build_redacted_report on packages built with the test helpers.
 * Each test compares the redacted copy with its input or with decode_report's output for the same
 * input. The checks require that only readings of the listed sensor types leave the frames. A
 * trailing redaction member must record the types, the count and the time. Seal, trigger, joint
 * states and verification must carry over unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builders.h"
#include "report/format.h"
#include "report/redaction.h"
#include "report/report.h"

namespace corvane::report {
namespace {

using namespace test;

// An AUDIO_EVENT reading, one of the two types removed by default, so frame 0 holds one reading of
// each default type beside a force reading that must survive.
json::Value audio_sensor() {
  return json::Object{{"sensor_id", "mic_array"}, {"type", "AUDIO_EVENT"}, {"reading", json::Object{{"label", "speech"}}}};
}

// Frame 0: force, camera (person), audio; frame 1: no sensors (or no sensors member); frame 2: camera (pet)
// and imu.
json::Value mixed_package(bool sensors_member = false) {
  json::Array f{
      frame(frame_time(0), {force_sensor(2.0), camera_sensor("human", 1.5), audio_sensor()}, decision("IDLE")),
      frame(frame_time(1), {}, decision("IDLE")),
      frame(frame_time(2), {camera_sensor("pet_dog", 0.7), imu_sensor(0.01)}, decision("IDLE")),
  };
  // By default frame 1 lacks its sensors member entirely; the first test still expects an empty
  // array there after redaction.
  if (!sensors_member) f[1].as_object().erase("sensors");
  return package(std::move(f));
}

TEST(Redaction, RemovesCameraAndAudioReadingsOnly) {
  const json::Value original = mixed_package();
  json::Value copy = redact_sealed_package(original);
  const json::Array& frames = copy["telemetry"]["frames"].as_array();
  EXPECT_EQ(frames[0].get("sensors"), (json::Value(json::Array{force_sensor(2.0)})));
  EXPECT_EQ(frames[1].get("sensors"), json::Value(json::Array{}));
  EXPECT_EQ(frames[2].get("sensors"), (json::Value(json::Array{imu_sensor(0.01)})));
  const json::Value& r = copy["redaction"];
  EXPECT_EQ(r.get("sensor_types_removed"), (json::Value(json::Array{"CAMERA_DETECTION", "AUDIO_EVENT"})));
  // 3 = camera and audio in frame 0 plus the pet camera in frame 2; the force and imu readings are
  // kept.
  EXPECT_EQ(r.get("readings_removed_count"), json::Value(3));
  EXPECT_TRUE(parse_time(r.get("redacted_at_utc").as_string()));
  // Everything else is unchanged, the seal included, and `redaction` comes last; the original is untouched.
  EXPECT_EQ(copy["seal"], original.get("seal"));
  EXPECT_EQ(copy["trigger"], original.get("trigger"));
  EXPECT_EQ(frames[0].get("joint_states"), original.get("telemetry").get("frames")[0].get("joint_states"));
  EXPECT_EQ(copy.as_object().members().back().first, "redaction");
  EXPECT_EQ(original.get("telemetry").get("frames")[0].get("sensors").size(), 3u);
}

TEST(Redaction, OtherTypeListsAndPackagesWithoutFrames) {
  // With only IMU listed, frame 2's imu reading is the single removal and the camera and audio
  // readings stay.
  json::Value copy = redact_sealed_package(mixed_package(), {"IMU"});
  EXPECT_EQ(copy["redaction"]["readings_removed_count"], json::Value(1));
  EXPECT_EQ(copy["redaction"]["sensor_types_removed"], (json::Value(json::Array{"IMU"})));

  // A package without telemetry still gets a redaction member with a zero count, and no telemetry
  // member is added.
  json::Value bare = json::Object{{"package_id", "X"}};
  copy = redact_sealed_package(bare);
  EXPECT_EQ(copy["redaction"]["readings_removed_count"], json::Value(0));
  EXPECT_FALSE(copy.contains("telemetry"));
}

TEST(Redaction, RedactedReportKeepsTheOriginalVerification) {
  // true keeps an empty sensors member in frame 1, which decode_report requires on every frame.
  const json::Value original = mixed_package(true);
  const json::Value plain = decode_report(original, verification(true, true));
  RedactedReport r = build_redacted_report(original, verification(true, true));
  // The plain report sees frame 0's person, while the redacted one has lost every camera reading
  // and reports neither person nor pet.
  EXPECT_EQ(plain.get("human_involvement").get("humans_detected"), json::Value(true));
  json::Value& h = r.report["human_involvement"];
  EXPECT_EQ(h["humans_detected"], json::Value(false));
  EXPECT_EQ(h["pets_detected"], json::Value(false));
  EXPECT_EQ(h["note"], json::Value("No person or animal detected in the recorded window."));
  EXPECT_EQ(r.report["classification"]["human_involved"], json::Value(false));
  EXPECT_EQ(r.report["classification"]["third_party_present"], json::Value(false));
  for (const char* same : {"report_id", "seal", "data_integrity", "verification", "intent_timeline"})
    EXPECT_EQ(r.report.get(same), plain.get(same)) << same;
  EXPECT_EQ(r.report["data_integrity"]["authenticity"], json::Value("AUTHENTICATED"));
  EXPECT_EQ(r.report.as_object().members().back().first, "redaction");
  EXPECT_EQ(r.report["redaction"], r.package.get("redaction"));
  EXPECT_EQ(redaction_notice_text(r.report),
            "This is a redacted derivative of report CVR-20260715-0A1B2C3D, prepared for disclosure where the full "
            "raw sensor payload is not appropriate to share. 3 sensor reading(s) of type Camera Detection, Audio "
            "Event were removed from the telemetry window; physical telemetry (joint states) and the decision/intent "
            "timeline are unmodified. The original sealed record was verified genuine; this derivative is not "
            "independently re-sealed.");
}

TEST(Redaction, NothingToRemoveChangesOnlyTimeAndRedaction) {
  // No reading here is of a removable type, so after dropping redaction and copying
  // generated_at_utc across, the two reports must be identical.
  const json::Value original = package(frames(4));
  json::Value plain = decode_report(original, verification());
  RedactedReport r = build_redacted_report(original, verification());
  EXPECT_EQ(r.report["redaction"]["readings_removed_count"], json::Value(0));
  EXPECT_THAT(redaction_notice_text(r.report), ::testing::HasSubstr(" 0 sensor reading(s) of type "));
  r.report.as_object().erase("redaction");
  r.report["generated_at_utc"] = plain.get("generated_at_utc");
  EXPECT_EQ(r.report, plain);
}

}  // namespace
}  // namespace corvane::report
