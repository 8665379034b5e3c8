// The package schema (resources/schemas/corvane_schema_v1.json) against packages sealed by the real sealer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/schema.h"
#include "records/seal.h"

using corvane::json::Array;
using corvane::json::Object;
using corvane::json::Value;
using corvane::schema::Validator;

namespace {

// CORVANE_SOURCE_DIR is a build-time definition, so the schema is read from the source tree.
std::filesystem::path package_schema_path() {
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "resources" / "schemas" / "corvane_schema_v1.json";
}

// Each frame has two joints, three fixed sensors and a decision. The force also sets torque to
// force times 0.08, so 141.7 N gives 11.336 N·m. A null extra_sensor means the frame gets no
// fourth sensor.
Value frame(const std::string& t_utc, double force_n, Value extra_sensor = nullptr) {
  Array sensors = {
      Object{{"sensor_id", "imu_torso"}, {"type", "IMU"},
             {"reading", Object{{"pitch_rad", 0.01}, {"roll_rad", 0.005}, {"accel_z_mss", 9.81}}},
             {"confidence", 0.99}},
      Object{{"sensor_id", "ft_wrist_r"}, {"type", "FORCE_TORQUE"},
             {"reading", Object{{"force_n", force_n}, {"torque_nm", force_n * 0.08}}}, {"confidence", 0.97}},
      Object{{"sensor_id", "battery_main"}, {"type", "BATTERY"},
             {"reading", Object{{"soc_pct", 78.0}, {"voltage_v", 47.9}}}, {"confidence", 1.0}},
  };
  // The extra sensor is appended after the three fixed ones, at index 3.
  if (!extra_sensor.is_null()) sensors.push_back(std::move(extra_sensor));
  return Object{
      {"t_utc", t_utc},
      {"joint_states",
       Object{{"shoulder_r", Object{{"position_rad", 0.25}, {"velocity_rad_s", 0.4}, {"effort_nm", 9.1},
                                    {"commanded_position_rad", 0.25}}},
              {"wrist_r", Object{{"position_rad", -0.1}, {"velocity_rad_s", 0.2}, {"effort_nm", 4.2},
                                 {"commanded_position_rad", -0.1}}}}},
      {"sensors", std::move(sensors)},
      {"decision", Object{{"intent_code", "TASK_EXECUTION"}, {"intent_detail", "Tidying living room floor"},
                          {"active_behavior", "zezar.skills.tidy.v1"}, {"safety_state", "NOMINAL"}}},
  };
}

// A package as the recorder agent seals it: body members in the agent's order, sealed by the software sealer.
Value sealed_package() {
  // Only the middle frame, at the trigger timestamp, carries this camera detection.
  Value camera = Object{{"sensor_id", "cam_front"}, {"type", "CAMERA_DETECTION"},
                        {"reading", Object{{"class", "pet_dog"}, {"distance_m", 0.6}, {"streaming_active", false}}},
                        {"confidence", 0.94}};
  // new_package_id gives each call a new id, so two packages from this helper never share one.
  Value body = Object{
      {"schema_version", corvane::records::SCHEMA_VERSION},
      {"package_id", corvane::records::new_package_id()},
      {"robot", Object{{"serial_number", "AEG-H1-2026-004417"}, {"manufacturer", "Zezar Robotics (simulated)"},
                       {"model", "ZizoVuz H1"}, {"firmware_version", "2.3.1"}, {"agent_version", "0.2.0-prototype"},
                       {"integrator_note", "carried unchanged"}}},
      {"trigger", Object{{"code", "FORCEFUL_CONTACT"}, {"timestamp_utc", "2026-07-15T14:32:35.000Z"},
                         {"severity", "SEVERE"},
                         {"detail", "Contact force of 141.7 N measured at sensor 'ft_wrist_r' exceeded declared "
                                    "safe-contact threshold of 60 N."}}},
      {"telemetry", Object{{"window_start_utc", "2026-07-15T14:32:34.900Z"},
                           {"window_end_utc", "2026-07-15T14:32:35.100Z"},
                           {"sample_rate_hz", 10.0},
                           {"frames", Array{frame("2026-07-15T14:32:34.900Z", 2.0),
                                            frame("2026-07-15T14:32:35.000Z", 141.7, camera),
                                            frame("2026-07-15T14:32:35.100Z", 12.5)}}}},
  };
  // A new key pair on every call. seal_package returns the body with a seal member added, which
  // the tests below edit and remove.
  auto keys = corvane::records::generate_keypair();
  return corvane::records::seal_package(body, keys.private_key, "CV-KEY-DEMO-001");
}

// Produces one "path: message" string per schema error, with "<root>" for top-level members. An
// empty vector means the package is valid.
std::vector<std::string> errors_of(const Validator& v, const Value& package) {
  return corvane::schema::format_errors(v.validate(package));
}

}  // namespace

TEST(PackageSchema, LoadsFromTheResourceFolder) {
  EXPECT_NO_THROW(Validator::from_file(package_schema_path()));
}

TEST(PackageSchema, AcceptsAPackageAsSealed) {
  // Each test builds its own validator from the file, so no state carries between tests.
  Validator v = Validator::from_file(package_schema_path());
  Value package = sealed_package();
  EXPECT_EQ(errors_of(v, package), std::vector<std::string>{});
  // The seal must verify as well, so the schema is checked against a package the sealer really
  // produces.
  ASSERT_TRUE(corvane::records::verify_seal(package).get("verified").as_bool());

  // A secure-element sealer adds an attestation to the seal (not covered by the hash).
  Value attested = package;
  // The schema accepts any members here, including a vendor-specific one, and an empty attestation
  // object below.
  attested["seal"]["hardware_attestation"] =
      Object{{"capture_mode", "WITNESS"}, {"module_serial", "SE-0042"}, {"vendor_field", 7}};
  EXPECT_EQ(errors_of(v, attested), std::vector<std::string>{});
  attested["seal"]["hardware_attestation"] = Object{};
  EXPECT_EQ(errors_of(v, attested), std::vector<std::string>{});

  // Open vocabularies stay open; unknown sensor types and their readings are carried.
  Value open = package;
  // std::size_t{0} selects the array-index subscript rather than the member-name one.
  open["telemetry"]["frames"][std::size_t{0}]["decision"]["intent_code"] = "DOCKING";
  open["telemetry"]["frames"][std::size_t{0}]["decision"]["safety_state"] = "REDUCED_SPEED";
  open["telemetry"]["frames"][std::size_t{0}]["sensors"].as_array().push_back(
      Object{{"sensor_id", "mic_array"}, {"type", "AUDIO_EVENT"}, {"reading", Object{{"label", "glass_break"}}}});
  // The agent reads a force written as text as that number, so such a reading is carried too.
  open["telemetry"]["frames"][std::size_t{1}]["sensors"][std::size_t{1}]["reading"]["force_n"] = "95.0";
  // Unknown intent codes, safety states and sensor types, and a force given as text, all pass the
  // schema.
  EXPECT_EQ(errors_of(v, open), std::vector<std::string>{});
}

TEST(PackageSchema, RefusesANonPositiveSampleRate) {
  Validator v = Validator::from_file(package_schema_path());
  Value package = sealed_package();
  package["telemetry"]["sample_rate_hz"] = 0.0;
  // Zero is rejected, so the minimum is exclusive. The message names the limit as 0.0.
  EXPECT_EQ(errors_of(v, package),
            std::vector<std::string>{"telemetry/sample_rate_hz: 0.0 is less than or equal to the minimum of 0.0"});
  package["telemetry"]["sample_rate_hz"] = -1.0;
  EXPECT_EQ(errors_of(v, package),
            std::vector<std::string>{"telemetry/sample_rate_hz: -1.0 is less than or equal to the minimum of 0.0"});
  package["telemetry"]["sample_rate_hz"] = "10.0";
  // A numeric string fails on type, not on range.
  EXPECT_EQ(errors_of(v, package),
            std::vector<std::string>{"telemetry/sample_rate_hz: '10.0' is not of type 'number'"});
}

// Every member that readers depend on is required: removing any one of them is reported at its
// parent's path.
TEST(PackageSchema, RequiresEveryMemberReadersDependOn) {
  Validator v = Validator::from_file(package_schema_path());
  const Value package = sealed_package();
  struct Case {
    std::vector<std::string> parent;  // member names; "0" is the first frame
    const char* member;
    const char* expected;
  } cases[] = {
      {{}, "schema_version", "<root>: 'schema_version' is a required property"},
      {{}, "package_id", "<root>: 'package_id' is a required property"},
      {{}, "robot", "<root>: 'robot' is a required property"},
      {{}, "trigger", "<root>: 'trigger' is a required property"},
      {{}, "telemetry", "<root>: 'telemetry' is a required property"},
      {{}, "seal", "<root>: 'seal' is a required property"},
      {{"robot"}, "serial_number", "robot: 'serial_number' is a required property"},
      {{"robot"}, "manufacturer", "robot: 'manufacturer' is a required property"},
      {{"trigger"}, "code", "trigger: 'code' is a required property"},
      {{"trigger"}, "timestamp_utc", "trigger: 'timestamp_utc' is a required property"},
      {{"trigger"}, "severity", "trigger: 'severity' is a required property"},
      {{"trigger"}, "detail", "trigger: 'detail' is a required property"},
      {{"telemetry"}, "window_start_utc", "telemetry: 'window_start_utc' is a required property"},
      {{"telemetry"}, "window_end_utc", "telemetry: 'window_end_utc' is a required property"},
      {{"telemetry"}, "sample_rate_hz", "telemetry: 'sample_rate_hz' is a required property"},
      {{"telemetry"}, "frames", "telemetry: 'frames' is a required property"},
      {{"telemetry", "frames", "1"}, "t_utc", "telemetry/frames/1: 't_utc' is a required property"},
      {{"telemetry", "frames", "1"}, "joint_states", "telemetry/frames/1: 'joint_states' is a required property"},
      {{"telemetry", "frames", "1"}, "sensors", "telemetry/frames/1: 'sensors' is a required property"},
      {{"telemetry", "frames", "1"}, "decision", "telemetry/frames/1: 'decision' is a required property"},
      {{"telemetry", "frames", "2", "decision"}, "intent_code",
       "telemetry/frames/2/decision: 'intent_code' is a required property"},
      {{"telemetry", "frames", "2", "decision"}, "intent_detail",
       "telemetry/frames/2/decision: 'intent_detail' is a required property"},
      {{"telemetry", "frames", "2", "decision"}, "active_behavior",
       "telemetry/frames/2/decision: 'active_behavior' is a required property"},
      {{"telemetry", "frames", "2", "decision"}, "safety_state",
       "telemetry/frames/2/decision: 'safety_state' is a required property"},
      {{"seal"}, "algorithm", "seal: 'algorithm' is a required property"},
      {{"seal"}, "content_hash_sha256", "seal: 'content_hash_sha256' is a required property"},
      {{"seal"}, "signature_ed25519", "seal: 'signature_ed25519' is a required property"},
      {{"seal"}, "signing_key_id", "seal: 'signing_key_id' is a required property"},
      {{"seal"}, "public_key_hex", "seal: 'public_key_hex' is a required property"},
      {{"seal"}, "sealed_at_utc", "seal: 'sealed_at_utc' is a required property"},
  };
  // Each case damages a fresh copy of the same sealed package, so each expects exactly one error.
  for (const auto& c : cases) {
    Value damaged = package;
    Value* at = &damaged;
    for (const auto& step : c.parent) {
      // A step that lands on an array is read as an index, so "1" and "2" name the second and
      // third frames. Any other step is a member name.
      if (at->is_array()) at = &(*at)[static_cast<std::size_t>(std::stoul(step))];
      else at = &(*at)[step];
    }
    // Fails the test if the member was not present, so each case is known to remove something
    // real.
    ASSERT_TRUE(at->as_object().erase(c.member)) << c.member;
    // The error names the parent's path and the removed member, and nothing else is reported.
    EXPECT_EQ(errors_of(v, damaged), std::vector<std::string>{c.expected}) << c.member;
  }
}

TEST(PackageSchema, FlagsMalformedValuesWithTheirPaths) {
  Validator v = Validator::from_file(package_schema_path());
  Value package = sealed_package();
  package["trigger"]["code"] = "EXPLOSION";
  package["trigger"]["severity"] = "severe";
  package["seal"]["content_hash_sha256"] = "ABC";
  package["telemetry"]["frames"][std::size_t{2}]["sensors"][std::size_t{0}]["confidence"] = 1.5;
  package["telemetry"]["frames"][std::size_t{2}]["joint_states"]["wrist_r"]["velocity_rad_s"] = "fast";
  auto errors = errors_of(v, package);
  // Asserted first so the indexing below stays in range. The errors are expected in path order,
  // not in the order the faults were made.
  ASSERT_EQ(errors.size(), 5u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0], "seal/content_hash_sha256: 'ABC' does not match '^[0-9a-f]{64}$'");
  EXPECT_EQ(errors[1], "telemetry/frames/2/joint_states/wrist_r/velocity_rad_s: 'fast' is not of type 'number'");
  EXPECT_EQ(errors[2], "telemetry/frames/2/sensors/0/confidence: 1.5 is greater than the maximum of 1");
  // Only the prefix is compared because the full list of trigger codes is long.
  EXPECT_EQ(errors[3].rfind("trigger/code: 'EXPLOSION' is not one of ['FORCEFUL_CONTACT', 'FALL', ", 0), 0u)
      << errors[3];
  // Severity matching is case-sensitive: "severe" is rejected.
  EXPECT_EQ(errors[4], "trigger/severity: 'severe' is not one of ['INFO', 'MINOR', 'MODERATE', 'SEVERE']");

  Value empty_window = sealed_package();
  // An empty frames array fails the minimum of one item, and it is the only error reported.
  empty_window["telemetry"]["frames"] = Array{};
  EXPECT_EQ(errors_of(v, empty_window),
            std::vector<std::string>{"telemetry/frames: [] is too short (expected at least 1 item)"});
}
