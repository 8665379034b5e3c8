/*
 * Builds synthetic frame streams for the trigger scenarios. A run of nominal frames starts at a
 * fixed time, then comes one anomaly frame for a trigger code, then a nominal tail. make_frame
 * defines the single frame layout used by all three parts, and offset_time turns a frame's offset
 * in seconds into a microsecond timestamp.
 */
#include "sim/scenarios.h"

#include <cmath>

#include "core/errors.h"

namespace corvane::sim {

timeutil::Micros scenario_t0() {
  static const timeutil::Micros t0 = *timeutil::parse_iso("2026-07-15T09:00:00Z");
  return t0;
}

json::Value nominal_decision() {
  return json::Object{{"intent_code", "TASK_EXECUTION"},
                      {"intent_detail", "Tidying living room floor"},
                      {"active_behavior", "zezar.skills.tidy.v1"},
                      {"safety_state", "NOMINAL"}};
}

timeutil::Micros offset_time(timeutil::Micros t, double offset_seconds) {
  // Whole seconds and the fraction separately, so the microsecond rounding sees the fraction's exact bits.
  double whole = 0.0;
  // modf gives both parts the sign of the input, so -1.5 s becomes -1 s plus -500000 µs. An offset
  // like 0.30000000000000004 s rounds to 300000 µs.
  const double fraction = std::modf(offset_seconds, &whole);
  const double micros = std::nearbyint(fraction * 1e6);  // default rounding mode: ties to even
  return t + static_cast<timeutil::Micros>(whole) * 1000000 + static_cast<timeutil::Micros>(micros);
}

json::Value make_frame(timeutil::Micros t, const FrameParams& p) {
  json::Object joints;
  joints.push_back("shoulder_r", json::Object{{"position_rad", 0.25},
                                              {"velocity_rad_s", p.joint_velocity},
                                              {"effort_nm", 9.1},
                                              {"commanded_position_rad", 0.25}});
  joints.push_back("wrist_r", json::Object{{"position_rad", -0.1},
                                           {"velocity_rad_s", p.joint_velocity * 0.5},
                                           {"effort_nm", 4.2},
                                           {"commanded_position_rad", -0.1}});
  json::Array sensors;
  // The two fixed sensors come first, and any extra sensors are appended after them in the order
  // given.
  sensors.reserve(2 + p.extra_sensors.size());
  sensors.push_back(json::Object{{"sensor_id", "imu_torso"},
                                 {"type", "IMU"},
                                 {"reading", json::Object{{"pitch_rad", p.pitch_rad}, {"roll_rad", 0.005}}},
                                 {"confidence", 0.99}});
  sensors.push_back(json::Object{{"sensor_id", "ft_wrist_r"},
                                 {"type", "FORCE_TORQUE"},
                                 {"reading", json::Object{{"force_n", p.force_n}, {"torque_nm", p.force_n * 0.08}}},
                                 {"confidence", 0.97}});
  for (const auto& s : p.extra_sensors) sensors.push_back(s);

  json::Object frame;
  frame.push_back("t_utc", timeutil::iso_millis(t));
  frame.push_back("joint_states", std::move(joints));
  frame.push_back("sensors", std::move(sensors));
  frame.push_back("decision", p.decision);
  return frame;
}

json::Array nominal_stream(double seconds, double sample_rate_hz, timeutil::Micros t0) {
  const double dt = 1.0 / sample_rate_hz;
  // For example, 30 s at 10 Hz gives 300 frames at offsets 0.0 to 29.9 s. A product of zero or
  // less gives an empty stream.
  const auto n = static_cast<long long>(std::floor(seconds * sample_rate_hz));
  json::Array frames;
  if (n <= 0) return frames;
  frames.reserve(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) frames.push_back(make_frame(offset_time(t0, static_cast<double>(i) * dt)));
  return frames;
}

json::Value anomaly_frame(std::string_view code, timeutil::Micros t) {
  // Each known code changes exactly one parameter of an otherwise nominal frame. Codes not handled
  // here reach the Refusal at the end.
  if (code == "FORCEFUL_CONTACT") return make_frame(t, {.force_n = 95.0});
  if (code == "FALL") return make_frame(t, {.pitch_rad = 1.3});
  if (code == "SAFETY_THRESHOLD_BREACH") return make_frame(t, {.joint_velocity = 5.5});
  if (code == "HUMAN_PROXIMITY_VIOLATION") {
    json::Value cam = json::Object{{"sensor_id", "cam_front"},
                                   {"type", "CAMERA_DETECTION"},
                                   {"reading", json::Object{{"class", "human"}, {"distance_m", 0.18}}},
                                   {"confidence", 0.94}};
    return make_frame(t, {.extra_sensors = {cam}});
  }
  if (code == "UNEXPECTED_STOP") {
    json::Value decision = nominal_decision();
    // A copy of the nominal decision with only safety_state changed.
    decision["safety_state"] = "PROTECTIVE_STOP";
    return make_frame(t, {.decision = decision});
  }
  if (code == "PRIVACY_EVENT") {
    json::Value cam = json::Object{{"sensor_id", "cam_front"},
                                   {"type", "CAMERA_DETECTION"},
                                   {"reading", json::Object{{"class", "scene"}, {"streaming_active", true}}},
                                   {"confidence", 0.99}};
    return make_frame(t, {.extra_sensors = {cam}});
  }
  throw Refusal("No frame-level anomaly defined for trigger code " + std::string(code));
}

json::Array trigger_scenario(std::string_view code, double sample_rate_hz, double pre_seconds, double post_seconds) {
  const double dt = 1.0 / sample_rate_hz;
  const timeutil::Micros t0 = scenario_t0();
  json::Array frames = nominal_stream(pre_seconds, sample_rate_hz, t0);
  const auto n = static_cast<double>(frames.size());
  // The anomaly takes the next index after the nominal frames, n, so its time is n·dt. The tail
  // continues at n+1.
  frames.push_back(anomaly_frame(code, offset_time(t0, n * dt)));
  // For example, 30 s before and 5 s after at 10 Hz gives 300 nominal frames, the anomaly at index
  // 300 (t0 + 30 s) and 50 tail frames ending at t0 + 35 s, for 351 frames in all.
  const auto tail = static_cast<long long>(std::floor(post_seconds * sample_rate_hz));
  for (long long i = 0; i < tail; ++i) {
    frames.push_back(make_frame(offset_time(t0, (n + 1.0 + static_cast<double>(i)) * dt)));
  }
  return frames;
}

}  // namespace corvane::sim
