// Deterministic scenario streams: nominal telemetry and one short stream per frame-detectable trigger code.
//
// Nothing here draws random numbers: the same arguments give member-for-member equal frames. Frame times
// are `t0` plus an offset in seconds rounded to the microsecond (ties to even), written with the fraction
// truncated to milliseconds.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/time.h"

namespace corvane::sim {

// Every trigger code of the sealed-package format, in the order the conformance suite stages them: the
// frame-detectable ones first, then the manual flag and the power-loss recovery.
inline constexpr std::array<std::string_view, 8> ALL_TRIGGER_CODES = {
    "FORCEFUL_CONTACT", "FALL", "SAFETY_THRESHOLD_BREACH", "HUMAN_PROXIMITY_VIOLATION",
    "UNEXPECTED_STOP", "PRIVACY_EVENT", "MANUAL_INCIDENT_FLAG", "POWER_LOSS_UNCOMMANDED"};

// The codes a single anomalous frame can fire, in staging order.
inline constexpr std::array<std::string_view, 6> FRAME_DETECTABLE_CODES = {
    "FORCEFUL_CONTACT", "FALL", "SAFETY_THRESHOLD_BREACH", "HUMAN_PROXIMITY_VIOLATION",
    "UNEXPECTED_STOP", "PRIVACY_EVENT"};

// Scenario start: 2026-07-15T09:00:00Z.
timeutil::Micros scenario_t0();

// The decision record of normal tidying work (a fresh copy on every call).
json::Value nominal_decision();

// `t` plus `offset_seconds`, the offset rounded to the nearest microsecond (ties to even).
timeutil::Micros offset_time(timeutil::Micros t, double offset_seconds);

// Values of one generated frame; every member has the nominal default.
struct FrameParams {
  double joint_velocity = 0.4;
  double pitch_rad = 0.01;
  double force_n = 2.0;
  json::Value decision = nominal_decision();
  json::Array extra_sensors = {};
};

// One frame at time `t`: two joints ("shoulder_r", "wrist_r"), the torso IMU and the wrist force-torque
// sensor, then `extra_sensors`, then a copy of the decision. Call as make_frame(t, {.force_n = 95.0}).
json::Value make_frame(timeutil::Micros t, const FrameParams& params = {});

// floor(seconds * sample_rate_hz) nominal frames from `t0`, one every 1 / sample_rate_hz seconds.
json::Array nominal_stream(double seconds, double sample_rate_hz = 10.0, timeutil::Micros t0 = scenario_t0());

// The single frame that fires `code` under the agent's default thresholds. Throws Refusal
// ("No frame-level anomaly defined for trigger code {code}") for any other code.
json::Value anomaly_frame(std::string_view code, timeutil::Micros t);

// `pre_seconds` of nominal frames, the anomaly frame for `code`, then `post_seconds` of nominal frames.
// Throws Refusal for a code without a frame-level anomaly.
json::Array trigger_scenario(std::string_view code, double sample_rate_hz = 10.0, double pre_seconds = 8.0,
                             double post_seconds = 6.0);

}  // namespace corvane::sim
