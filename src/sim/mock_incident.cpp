/*
 * Generates the staged incident as a list of frames. incident_schedule splits the frame indices
 * into task, avoidance, impact, fall and down phases for the given sample rate. generate then
 * builds each frame's joint states, sensor readings and decision record from the phase, a
 * per-joint phase offset and noise drawn from the supplied source. Numeric fields are rounded
 * through decimal text before they are stored.
 */
#include "sim/mock_incident.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "sim/scenarios.h"

namespace corvane::sim {

json::Value robot_identity() {
  return json::Object{{"serial_number", "AEG-H1-2026-004417"},
                      {"manufacturer", "Zezar Robotics (simulated)"},
                      {"model", "ZizoVuz H1"},
                      {"firmware_version", "2.3.1"}};
}

timeutil::Micros incident_start() {
  // Parsed once per process and reused.
  static const timeutil::Micros start = *timeutil::parse_iso("2026-07-15T14:32:05Z");
  return start;
}

int joint_phase_offset(std::string_view joint_name) {
  // This is a 32-bit FNV-1a hash, where unsigned overflow wraps modulo 2^32. Taking the result
  // modulo 7 keeps the offset in 0..6.
  std::uint32_t h = 2166136261U;
  for (unsigned char c : joint_name) {
    h ^= c;
    h *= 16777619U;
  }
  return static_cast<int>(h % 7U);
}

IncidentSchedule incident_schedule(double r) {
  IncidentSchedule s;
  // At 10 Hz: total 400, avoid_start 250, impact 300, fall_start 303, down_start 315. That gives
  // Task for frames 0-249, Avoid for 250-299, Impact at 300, Fall for 301-314 and Down for
  // 315-399.
  s.total = static_cast<long long>(std::floor(40.0 * r));
  s.avoid_start = static_cast<long long>(std::floor(25.0 * r));
  s.impact = static_cast<long long>(std::floor(30.0 * r));
  s.fall_start = s.impact + 3;
  s.down_start = s.fall_start + static_cast<long long>(std::floor(1.2 * r));
  return s;
}

namespace {

// Rounds to `places` decimals, correctly rounded from the exact binary value (ties to even), by way of
// the exact decimal text.
double round_to(double x, int places) {
  char buf[400];
  // Fixed notation with `places` digits performs the decimal rounding. If the text does not fit in
  // 400 characters, a range_error is thrown instead of returning a truncated value.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
  if (res.ec != std::errc()) throw std::range_error("number too large to round");
  double out = 0.0;
  // Parsing the rounded text back returns the double nearest to that decimal, for example 141.70
  // from 141.7 with two places.
  std::from_chars(buf, res.ptr, out);
  return out;
}

enum class Phase { Task, Avoid, Impact, Fall, Down };

json::Value decision_for(Phase phase) {
  auto rec = [](const char* intent, const char* detail, const char* behavior, const char* state) {
    return json::Value(json::Object{
        {"intent_code", intent}, {"intent_detail", detail}, {"active_behavior", behavior}, {"safety_state", state}});
  };
  // Phase::Down breaks out of the switch, so it, and any value not listed, gets the emergency-stop
  // record below.
  switch (phase) {
    case Phase::Task:
      return rec("TASK_EXECUTION", "Carrying dishware from dining table to kitchen counter",
                 "zezar.skills.carry_and_place.v4", "NOMINAL");
    case Phase::Avoid:
      return rec("OBSTACLE_AVOIDANCE", "Replanning path around detected pet in walking corridor",
                 "zezar.skills.dynamic_avoid.v2", "CAUTION");
    case Phase::Impact:
      return rec("OBSTACLE_AVOIDANCE", "Executing avoidance maneuver; lateral clearance reduced",
                 "zezar.skills.dynamic_avoid.v2", "CAUTION");
    case Phase::Fall:
      return rec("RECOVERY_BEHAVIOR", "Balance recovery attempt after wrist impact destabilization",
                 "zezar.skills.balance_recover.v1", "FAULT");
    case Phase::Down:
      break;
  }
  return rec("EMERGENCY_STOP", "Motors disabled after fall detection; awaiting assistance", "zezar.safety.estop.v1",
             "PROTECTIVE_STOP");
}

json::Value sensor(const char* id, const char* type, json::Object reading, double confidence) {
  return json::Object{{"sensor_id", id}, {"type", type}, {"reading", std::move(reading)}, {"confidence", confidence}};
}

// Draws happen in a fixed order per frame: scene values (pitch, force), then each joint (velocity, base,
// effort, commanded position), then the sensors (roll, vertical acceleration, camera confidence).
template <class Source>
json::Array generate(double r, Source& rng) {
  const IncidentSchedule s = incident_schedule(r);
  const double dt = 1.0 / r;
  const timeutil::Micros start = incident_start();

  // The offsets are computed once and shift each joint's sine and cosine, so the joints move out
  // of step.
  std::array<int, JOINTS.size()> k{};
  for (std::size_t j = 0; j < JOINTS.size(); ++j) k[j] = joint_phase_offset(JOINTS[j]);

  json::Array frames;
  // Clamping to zero keeps a negative total (from a negative rate) from turning into a huge
  // unsigned reserve.
  frames.reserve(static_cast<std::size_t>(std::max(0LL, s.total)));
  // Each uniform draw consumes two generator outputs. Adding, removing or reordering any draw
  // below shifts the noise in every later frame and for every later user of the same source.
  for (long long i = 0; i < s.total; ++i) {
    const double di = static_cast<double>(i);
    Phase phase;
    double pitch = 0.0, force = 0.0, pet = -1.0;  // pet < 0: no pet in view
    if (i < s.avoid_start) {
      phase = Phase::Task;
      pitch = rng.uniform(-0.02, 0.02);
      force = rng.uniform(0.5, 3.0);
    } else if (i < s.impact) {
      phase = Phase::Avoid;
      pitch = rng.uniform(-0.04, 0.04);
      force = rng.uniform(0.5, 3.0);
      // The dog approaches at 0.08 m per frame from 2.5 m and holds at 0.5 m. At 10 Hz it is 2.5 m
      // at frame 250 and reaches 0.5 m by frame 275.
      pet = std::max(0.5, 2.5 - 0.08 * static_cast<double>(i - s.avoid_start));
    } else if (i == s.impact) {
      // The impact frame uses fixed scene values and makes no scene draws.
      phase = Phase::Impact;
      pitch = 0.08;
      force = 141.7;
      pet = 0.6;
    } else if (i < s.down_start) {
      phase = Phase::Fall;
      // Frames between impact and fall_start give a negative progress, which is clamped to 0, so
      // at 10 Hz frames 301 and 302 keep pitch 0.1. Progress then rises by 1/12 per frame up to
      // 11/12 at frame 314, where pitch is about 1.34. The divisor is kept at least 1 so a
      // zero-length fall cannot divide by zero.
      const double progress = static_cast<double>(i - s.fall_start) /
                              static_cast<double>(std::max(1LL, s.down_start - s.fall_start));
      pitch = 0.1 + 1.35 * std::max(0.0, progress);
      force = rng.uniform(4.0, 20.0);
    } else {
      phase = Phase::Down;
      pitch = 1.52;
      force = rng.uniform(0.0, 1.0);
    }

    json::Object joints;
    for (std::size_t j = 0; j < JOINTS.size(); ++j) {
      const double x = 0.15 * di + static_cast<double>(k[j]);
      double base = 0.3 * std::sin(x);
      double vel = 0.4 * std::cos(x);
      switch (phase) {
        case Phase::Avoid:
          vel = vel * 1.8;
          break;
        case Phase::Impact:
          // Only the right wrist jumps to 3.2 rad/s at impact. Every joint still takes one draw
          // here, so the draw count does not depend on the joint.
          vel = (JOINTS[j] == "wrist_r" ? 3.2 : vel) + rng.uniform(-0.3, 0.3);
          break;
        case Phase::Fall:
          vel = rng.uniform(-3.5, 3.5);
          base = base + rng.uniform(-0.5, 0.5);
          break;
        case Phase::Down:
          vel = 0.0;
          break;
        case Phase::Task:
          break;
      }
      const double effort = 8.0 + 4.0 * std::fabs(vel) + rng.uniform(-0.5, 0.5);
      // The commanded-position draw happens only in Fall frames; elsewhere the command equals the
      // position.
      const double commanded = phase == Phase::Fall ? base + rng.uniform(-0.2, 0.2) : base;
      joints.push_back(std::string(JOINTS[j]), json::Object{{"position_rad", round_to(base, 4)},
                                                            {"velocity_rad_s", round_to(vel, 4)},
                                                            {"effort_nm", round_to(effort, 3)},
                                                            {"commanded_position_rad", round_to(commanded, 4)}});
    }

    json::Array sensors;
    sensors.reserve(4);
    const double roll = rng.uniform(-0.03, 0.03);
    // Vertical acceleration follows the cosine of pitch, so it drops from about 9.8 upright to
    // near 0.5 when lying at pitch 1.52.
    const double accel_z = 9.81 * std::cos(pitch) + rng.uniform(-0.1, 0.1);
    sensors.push_back(sensor("imu_torso", "IMU",
                             json::Object{{"pitch_rad", round_to(pitch, 4)},
                                          {"roll_rad", round_to(roll, 4)},
                                          {"accel_z_mss", round_to(accel_z, 3)}},
                             0.99));
    sensors.push_back(sensor("ft_wrist_r", "FORCE_TORQUE",
                             json::Object{{"force_n", round_to(force, 2)}, {"torque_nm", round_to(force * 0.08, 3)}},
                             0.97));
    sensors.push_back(sensor("battery_main", "BATTERY",
                             json::Object{{"soc_pct", round_to(78.0 - 0.005 * di, 2)}, {"voltage_v", 47.9}}, 1.0));
    // Only Avoid and Impact frames set pet, so only those frames carry a camera sensor, and only
    // they make the extra confidence draw.
    if (pet >= 0.0) {
      const double confidence = 0.9 + rng.uniform(0.0, 0.06);
      sensors.push_back(sensor("cam_front", "CAMERA_DETECTION",
                               json::Object{{"class", "pet_dog"}, {"distance_m", round_to(pet, 2)}},
                               round_to(confidence, 2)));
    }

    json::Object frame;
    // Each timestamp is computed from the start rather than by adding dt frame after frame, so
    // rounding error does not build up over the run.
    frame.push_back("t_utc", timeutil::iso_millis(offset_time(start, di * dt)));
    frame.push_back("joint_states", std::move(joints));
    frame.push_back("sensors", std::move(sensors));
    frame.push_back("decision", decision_for(phase));
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace

// Draws from the process-wide source, so each call continues its sequence, and concurrent callers
// interleave their draws.
json::Array generate_incident_frames(double sample_rate_hz) { return generate(sample_rate_hz, shared_random()); }

// Uses the caller's generator without locking. The caller must not share it across threads.
json::Array generate_incident_frames(double sample_rate_hz, PyRandom& rng) { return generate(sample_rate_hz, rng); }

}  // namespace corvane::sim
