// Small hand-built packages and verification results for the report tests.
#pragma once

#include <string>

#include "core/json.h"
#include "core/time.h"

namespace corvane::report::test {

// The default trigger detail for `package()`.
inline const char* const CONTACT_DETAIL =
    "Contact force of 141.7 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact threshold of 60 N.";

// Frame time `index` steps of `step_ms` after 2026-07-15T14:32:05.000Z.
inline std::string frame_time(long index, long step_ms = 100) {
  // The start instant is parsed once, on the first call, and reused for every later call.
  static const timeutil::Micros start = *timeutil::parse_iso("2026-07-15T14:32:05Z");
  // `index * step_ms * 1000` turns milliseconds into microseconds. Index 3 at the default step is
  // 300000 µs, so the result is 14:32:05.300Z in millisecond form.
  return timeutil::iso_millis(start + index * step_ms * 1000);
}

// The defaults let tests supply only the intent code.
inline json::Value decision(const std::string& code, const std::string& detail = "doing things",
                            const std::string& behavior = "zezar.skills.tidy.v1",
                            const std::string& state = "NOMINAL") {
  return json::Object{{"intent_code", code},
                      {"intent_detail", detail},
                      {"active_behavior", behavior},
                      {"safety_state", state}};
}

// The sensor ID, torque and confidence are fixed; only the force varies, which is what the
// force-band tests need.
inline json::Value force_sensor(double force_n) {
  return json::Object{{"sensor_id", "ft_wrist_r"},
                      {"type", "FORCE_TORQUE"},
                      {"reading", json::Object{{"force_n", force_n}, {"torque_nm", 0.1}}},
                      {"confidence", 0.97}};
}

// Pitch is in radians: 1.52 rad is about 87.1 degrees, the angle the manufacturer test expects to
// read as fallen.
inline json::Value imu_sensor(double pitch_rad) {
  return json::Object{{"sensor_id", "imu_torso"},
                      {"type", "IMU"},
                      {"reading", json::Object{{"pitch_rad", pitch_rad}, {"roll_rad", 0.0}}},
                      {"confidence", 0.99}};
}

// The distance is a `json::Value` so a test can pass a number or null.
inline json::Value camera_sensor(const std::string& cls, json::Value distance, double confidence = 0.93) {
  return json::Object{{"sensor_id", "cam_front"},
                      {"type", "CAMERA_DETECTION"},
                      {"reading", json::Object{{"class", cls}, {"distance_m", std::move(distance)}}},
                      {"confidence", confidence}};
}

// Every frame carries the same single joint entry; sensors and decision are moved in.
inline json::Value frame(const std::string& t_utc, json::Array sensors, json::Value decision_record) {
  return json::Object{{"t_utc", t_utc},
                      {"joint_states", json::Object{{"wrist_r", json::Object{{"position_rad", 0.1},
                                                                             {"velocity_rad_s", 0.2},
                                                                             {"effort_nm", 8.0},
                                                                             {"commanded_position_rad", 0.1}}}}},
                      {"sensors", std::move(sensors)},
                      {"decision", std::move(decision_record)}};
}

// A package around the frames; the window runs from the first frame's time to the last one's.
inline json::Value package(json::Array frames, const std::string& code = "FORCEFUL_CONTACT",
                           const std::string& severity = "SEVERE", std::string trigger_ts = "",
                           const std::string& detail = CONTACT_DETAIL, json::Value rate = 10.0) {
  // `frames` must be non-empty, because `front()` and `back()` are called on it.
  std::string start = frames.front().get("t_utc").as_string();
  std::string end = frames.back().get("t_utc").as_string();
  // An empty `trigger_ts` stamps the trigger at the first frame's time.
  if (trigger_ts.empty()) trigger_ts = start;
  // The package ID, serial and firmware version set here are the strings the manufacturer test
  // later checks are absent from its anonymised output.
  return json::Object{
      {"schema_version", "1.0"},
      {"package_id", "CVR-20260715-0A1B2C3D"},
      {"robot", json::Object{{"serial_number", "AEG-H1-2026-004417"},
                             {"manufacturer", "Zezar Robotics (simulated)"},
                             {"model", "ZizoVuz H1"},
                             {"firmware_version", "2.3.1"},
                             {"agent_version", "0.2.0-prototype"}}},
      {"trigger", json::Object{{"code", code}, {"timestamp_utc", trigger_ts}, {"severity", severity}, {"detail", detail}}},
      {"telemetry", json::Object{{"window_start_utc", start},
                                 {"window_end_utc", end},
                                 {"sample_rate_hz", std::move(rate)},
                                 {"frames", std::move(frames)}}},
      {"seal", json::Object{{"algorithm", "SHA256+Ed25519"},
                            {"content_hash_sha256", std::string(64, 'a')},
                            {"signature_ed25519", std::string(128, 'b')},
                            {"signing_key_id", "CV-KEY-TEST-01"},
                            {"public_key_hex", std::string(64, 'c')},
                            {"sealed_at_utc", "2026-07-15T14:32:40.123456Z"},
                            {"trust_disclosure", "software sealer"},
                            {"capture_path", "SDK_DIRECT"}}}};
}

// `count` frames 100 ms apart with the same sensors and decision.
inline json::Array frames(long count, const json::Array& sensors = {force_sensor(1.5), imu_sensor(0.01)},
                          const json::Value& decision_record = decision("TASK_EXECUTION")) {
  json::Array out;
  // `frame_time(i)` spaces the frames 100 ms apart, and every frame gets copies of the same
  // sensors and decision.
  for (long i = 0; i < count; ++i) out.push_back(frame(frame_time(i), sensors, decision_record));
  return out;
}

// A verification result as full verification gives it.
inline json::Value verification(bool verified = true, json::Value key_authentic = nullptr) {
  // `verified` sets the schema, hash and signature flags and the detail together. `key_authentic`
  // defaults to null, as full verification gives it when no key registry is passed.
  return json::Object{{"package_id", "CVR-20260715-0A1B2C3D"},
                      {"schema_valid", verified},
                      {"schema_errors", json::Array{}},
                      {"hash_valid", verified},
                      {"signature_valid", verified},
                      {"key_authentic", std::move(key_authentic)},
                      {"verified", verified},
                      {"detail", verified ? "Package verified: content unaltered since sealing." : "Content hash mismatch."}};
}

}  // namespace corvane::report::test
