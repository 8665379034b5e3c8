// The recorder agent's trigger rules and declared thresholds.
//
// Six rules are evaluated on one frame in a fixed order; the first that fires wins. A fired rule gives a
// trigger record {code, timestamp_utc, severity, detail}. Numbers in detail texts are written in fixed
// notation with a stated count of decimals, correctly rounded from the exact double (ties to even).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::agent {

// The published thresholds: safe_contact_force_n 60.0, fall_pitch_rad 0.9, human_standoff_m 0.3,
// max_joint_velocity_rad_s 4.0, recording_allowed_intents ["HUMAN_INTERACTION", "TELEOPERATION"].
json::Object default_thresholds();
inline const json::Object DEFAULT_THRESHOLDS = default_thresholds();

// Constants of the rules that are not thresholds.
inline constexpr double MOVING_VELOCITY_RAD_S = 0.05;   // a joint moves above this absolute velocity
inline constexpr double HUMAN_MIN_CONFIDENCE = 0.8;     // a human detection counts at this confidence or more
inline constexpr double SEVERE_CONTACT_FACTOR = 2.0;    // contact is SEVERE above this times the safe force

// The thresholds the rules read, taken from a thresholds map.
struct Thresholds {
  double safe_contact_force_n = 60.0;
  double fall_pitch_rad = 0.9;
  double human_standoff_m = 0.3;
  double max_joint_velocity_rad_s = 4.0;
  std::vector<std::string> recording_allowed_intents;
  std::string allowed_intents_text;  // joined by ", " for detail texts

  // Throws Refusal when a rule's threshold is missing or has the wrong type.
  static Thresholds from(const json::Object& map);
};

// The trigger record fired by `frame`, or nothing. Throws Refusal when the frame lacks a member a rule
// needs on its way (see the rule texts in rules.cpp).
std::optional<json::Value> evaluate_rules(const json::Value& frame, const Thresholds& thresholds);

// `value` in fixed notation with `decimals` digits after the point ("141.7", "60", "-0.00").
std::string format_fixed(double value, int decimals);

// The frame's `t_utc` text; throws Refusal when it is missing or not text.
const std::string& frame_time(const json::Value& frame);

// A trigger record with its members in the package's order.
json::Value trigger_record(std::string code, std::string timestamp_utc, std::string severity, std::string detail);

}  // namespace corvane::agent
