/*
 * Checks one telemetry frame against six trigger rules in a fixed order and returns the first
 * trigger record that fires. Thresholds::from turns a thresholds map into the numbers and intent
 * list the rules compare against. evaluate_rules reads the frame's sensors, joint_states and
 * decision through helpers: an absent or null member becomes an empty list or object, and a member
 * of the wrong shape throws Refusal. A member is only checked when a rule reaches it, so whether a
 * malformed frame is refused depends on which earlier rule fires first.
 */
#include "agent/rules.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/errors.h"

namespace corvane::agent {

json::Object default_thresholds() {
  return json::Object{{"safe_contact_force_n", 60.0},
                      {"fall_pitch_rad", 0.9},
                      {"human_standoff_m", 0.3},
                      {"max_joint_velocity_rad_s", 4.0},
                      {"recording_allowed_intents", json::Array{"HUMAN_INTERACTION", "TELEOPERATION"}}};
}

namespace {

// Each rule threshold must be present and numeric; an integer is read as its double value.
double threshold_number(const json::Object& map, std::string_view key) {
  const json::Value* v = map.find(key);
  if (!v || !v->is_number()) throw Refusal("Threshold '" + std::string(key) + "' must be a number.");
  return v->as_double();
}

}  // namespace

Thresholds Thresholds::from(const json::Object& map) {
  Thresholds t;
  t.safe_contact_force_n = threshold_number(map, "safe_contact_force_n");
  t.fall_pitch_rad = threshold_number(map, "fall_pitch_rad");
  t.human_standoff_m = threshold_number(map, "human_standoff_m");
  t.max_joint_velocity_rad_s = threshold_number(map, "max_joint_velocity_rad_s");
  const json::Value* allowed = map.find("recording_allowed_intents");
  // An empty list is accepted. It leaves allowed_intents_text empty and lets no intent record or
  // stream.
  if (!allowed || !allowed->is_array()) throw Refusal("Threshold 'recording_allowed_intents' must be a list of texts.");
  for (const auto& intent : allowed->as_array()) {
    if (!intent.is_string()) throw Refusal("Threshold 'recording_allowed_intents' must be a list of texts.");
    // The separator goes in before every name but the first. For example, ["HUMAN_INTERACTION",
    // "TELEOPERATION"] becomes "HUMAN_INTERACTION, TELEOPERATION".
    if (!t.recording_allowed_intents.empty()) t.allowed_intents_text += ", ";
    t.allowed_intents_text += intent.as_string();
    t.recording_allowed_intents.push_back(intent.as_string());
  }
  return t;
}

std::string format_fixed(double value, int decimals) {
  char buf[400];
  // With std::chars_format::fixed and a precision, to_chars rounds to that many decimals. For
  // example, 141.66 with 1 gives "141.7", and 60.0 with 0 gives "60".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // If the digits do not fit the buffer, the value falls back to json::format_double instead of
  // fixed notation.
  if (res.ec != std::errc()) return json::format_double(value);
  return std::string(buf, res.ptr);
}

// The returned reference points into frame, so the frame must outlive it.
const std::string& frame_time(const json::Value& frame) {
  const json::Value* t = frame.find("t_utc");
  if (!t || !t->is_string()) throw Refusal("Telemetry frame has no 't_utc' time text.");
  return t->as_string();
}

json::Value trigger_record(std::string code, std::string timestamp_utc, std::string severity, std::string detail) {
  return json::Object{{"code", std::move(code)},
                      {"timestamp_utc", std::move(timestamp_utc)},
                      {"severity", std::move(severity)},
                      {"detail", std::move(detail)}};
}

namespace {

bool is_text(const json::Value* v, std::string_view text) { return v && v->is_string() && v->as_string() == text; }
bool is_true(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }

// Function-local statics, so the references handed out for absent members stay valid after the
// call returns.
const json::Array& empty_array() {
  static const json::Array a;
  return a;
}
const json::Object& empty_object() {
  static const json::Object o;
  return o;
}

// A text placeholder: texts as they are, absent values as "(none)", anything else as its JSON text.
std::string text_of(const json::Value* v) {
  if (!v || v->is_null()) return "(none)";
  if (v->is_string()) return v->as_string();
  return json::compact(*v);
}

const json::Array& sensors_of(const json::Value& frame) {
  const json::Value* s = frame.find("sensors");
  if (!s || s->is_null()) return empty_array();
  if (!s->is_array()) throw Refusal("Telemetry frame member 'sensors' is not a list.");
  return s->as_array();
}

const json::Object& joints_of(const json::Value& frame) {
  const json::Value* j = frame.find("joint_states");
  if (!j || j->is_null()) return empty_object();
  if (!j->is_object()) throw Refusal("Telemetry frame member 'joint_states' is not an object.");
  return j->as_object();
}

const json::Object& decision_of(const json::Value& frame) {
  const json::Value* d = frame.find("decision");
  if (!d || d->is_null()) return empty_object();
  if (!d->is_object()) throw Refusal("Telemetry frame member 'decision' is not an object.");
  return d->as_object();
}

std::string sensor_label(const json::Value& sensor, std::size_t index) {
  const json::Value* id = sensor.find("sensor_id");
  if (id && id->is_string()) return "Sensor '" + id->as_string() + "'";
  return "Sensor #" + std::to_string(index + 1);
}

// The sensor's type text; every sensor a rule walks past must have one.
const std::string& sensor_type(const json::Value& sensor, std::size_t index) {
  // This is only called by rule 1, which walks every sensor. A non-object sensor or one without
  // type is therefore refused unless an earlier force-torque sensor fires.
  if (!sensor.is_object()) throw Refusal("Sensor #" + std::to_string(index + 1) + " of the frame is not an object.");
  const json::Value* t = sensor.find("type");
  if (!t) throw Refusal(sensor_label(sensor, index) + " has no 'type'.");
  // A type that is not text becomes this empty string, so it matches no sensor type name.
  static const std::string not_text;
  return t->is_string() ? t->as_string() : not_text;
}

// Absent or null is refused here. Rule 6 uses optional_reading instead, where both count as an
// empty reading.
const json::Object& required_reading(const json::Value& sensor, std::size_t index) {
  const json::Value* r = sensor.find("reading");
  if (!r) throw Refusal(sensor_label(sensor, index) + " has no 'reading'.");
  if (!r->is_object()) throw Refusal(sensor_label(sensor, index) + " has a 'reading' that is not an object.");
  return r->as_object();
}

const json::Object& optional_reading(const json::Value& sensor, std::size_t index) {
  const json::Value* r = sensor.find("reading");
  if (!r || r->is_null()) return empty_object();
  if (!r->is_object()) throw Refusal(sensor_label(sensor, index) + " has a 'reading' that is not an object.");
  return r->as_object();
}

// A reading member read as a number: absent gives `fallback`; a number, or a text holding a decimal
// number, gives that number; null or anything else is refused.
double reading_number(const json::Object& reading, std::string_view key, double fallback, const json::Value& sensor,
                      std::size_t index) {
  const json::Value* v = reading.find(key);
  if (!v) return fallback;
  if (v->is_number()) return v->as_double();
  if (v->is_string()) {
    std::string_view s = v->as_string();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double out = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole trimmed text must be consumed: "12.5N" and an empty text are refused.
    if (!s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size()) return out;
  }
  throw Refusal(sensor_label(sensor, index) + " reading '" + std::string(key) + "' is not a number.");
}

double joint_velocity(const std::string& name, const json::Value& joint) {
  const json::Value* v = joint.is_object() ? joint.find("velocity_rad_s") : nullptr;
  if (!v || !v->is_number()) throw Refusal("Joint '" + name + "' has no numeric 'velocity_rad_s'.");
  return v->as_double();
}

std::string sensor_id_text(const json::Value& sensor, std::size_t index) {
  const json::Value* id = sensor.find("sensor_id");
  // An absent id is refused, but a present non-text id is written through text_of, so null shows
  // as "(none)".
  if (!id) throw Refusal("Sensor #" + std::to_string(index + 1) + " fired a trigger but has no 'sensor_id'.");
  return text_of(id);
}

json::Value fire(const json::Value& frame, const char* code, const char* severity, std::string detail) {
  // frame_time is only called here, so a frame without t_utc is refused only when some rule fires.
  return trigger_record(code, frame_time(frame), severity, std::move(detail));
}

}  // namespace

std::optional<json::Value> evaluate_rules(const json::Value& frame, const Thresholds& th) {
  // A sensors member that is not a list is refused before any rule runs.
  const json::Array& sensors = sensors_of(frame);

  // 1. Forceful contact: the first force-torque sensor above the declared safe force.
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    if (sensor_type(sensors[i], i) != "FORCE_TORQUE") continue;
    // An absent force_n reads as 0, so that sensor cannot fire against a positive threshold.
    const double force = reading_number(required_reading(sensors[i], i), "force_n", 0.0, sensors[i], i);
    if (force > th.safe_contact_force_n) {
      // The comparison is strict. At threshold 60, a force of 141.7 is above 120 and gives SEVERE,
      // while 120 exactly or 100 gives MODERATE.
      const char* severity = force > SEVERE_CONTACT_FACTOR * th.safe_contact_force_n ? "SEVERE" : "MODERATE";
      return fire(frame, "FORCEFUL_CONTACT", severity,
                  "Contact force of " + format_fixed(force, 1) + " N measured at sensor '" + sensor_id_text(sensors[i], i) +
                      "' exceeded declared safe-contact threshold of " + format_fixed(th.safe_contact_force_n, 0) +
                      " N.");
    }
  }

  // 2. Fall: the first IMU only.
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    // Unlike rule 1, this check needs no type member; a sensor whose type is not the text IMU is
    // passed over.
    if (!is_text(sensors[i].find("type"), "IMU")) continue;
    // The absolute pitch is compared, so -1.0 fires at the 0.9 default, and the detail shows
    // "1.00".
    const double pitch = std::fabs(reading_number(required_reading(sensors[i], i), "pitch_rad", 0.0, sensors[i], i));
    if (pitch > th.fall_pitch_rad) {
      return fire(frame, "FALL", "SEVERE",
                  "IMU pitch of " + format_fixed(pitch, 2) + " rad exceeded fall threshold of " +
                      format_fixed(th.fall_pitch_rad, 2) + " rad: uncontrolled descent.");
    }
    // The loop ends at the first IMU whether or not it fired, so later IMUs are never read.
    break;
  }

  // joint_states is read only after rules 1 and 2 have not fired, so a malformed member is refused
  // only from here on.
  const json::Object& joints = joints_of(frame);

  // 3. Human proximity: the first camera detection only, and only when it is a human.
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    if (!is_text(sensors[i].find("type"), "CAMERA_DETECTION")) continue;
    const json::Object& reading = required_reading(sensors[i], i);
    if (is_text(reading.find("class"), "human")) {
      // An absent distance reads as 99 m, outside the 0.3 m default standoff.
      const double distance = reading_number(reading, "distance_m", 99.0, sensors[i], i);
      bool moving = false;
      for (const auto& [name, joint] : joints) {
        // The scan stops at the first moving joint, so joints after it are not checked by this
        // rule. Rule 4 still reads every joint it reaches.
        if (std::fabs(joint_velocity(name, joint)) > MOVING_VELOCITY_RAD_S) {
          moving = true;
          break;
        }
      }
      if (distance < th.human_standoff_m && moving) {
        // Confidence is read from the sensor itself, not from its reading, and is required only
        // once both distance and motion hold.
        const json::Value* conf = sensors[i].find("confidence");
        if (!conf || !conf->is_number()) {
          throw Refusal(sensor_label(sensors[i], i) +
                        " reports a human inside the standoff while moving but has no numeric 'confidence'.");
        }
        const double confidence = conf->as_double();
        // A detection below 0.8 confidence fires nothing here, and evaluation goes on to rule 4.
        if (confidence >= HUMAN_MIN_CONFIDENCE) {
          return fire(frame, "HUMAN_PROXIMITY_VIOLATION", "MODERATE",
                      "Human detected at " + format_fixed(distance, 2) + " m (confidence " +
                          format_fixed(confidence, 2) + ") inside declared " + format_fixed(th.human_standoff_m, 2) +
                          " m standoff while in motion.");
        }
      }
    }
    // Only the first camera detection is considered, whatever its class.
    break;
  }

  // 4. Joint velocity envelope: the first joint beyond it.
  for (const auto& [name, joint] : joints) {
    const double velocity = joint_velocity(name, joint);
    // The absolute value is compared, but the detail keeps the sign. For example, -4.5 at the 4.0
    // default fires with "-4.50".
    if (std::fabs(velocity) > th.max_joint_velocity_rad_s) {
      return fire(frame, "SAFETY_THRESHOLD_BREACH", "MODERATE",
                  "Joint '" + name + "' velocity " + format_fixed(velocity, 2) + " rad/s exceeded declared envelope of " +
                      format_fixed(th.max_joint_velocity_rad_s, 1) + " rad/s.");
    }
  }

  const json::Object& decision = decision_of(frame);
  const json::Value* intent = decision.find("intent_code");
  // With no decision or no text intent, has_intent_text is false. Rule 5 then treats the stop as
  // unexcused, and rule 6 allows no recording.
  const bool has_intent_text = intent && intent->is_string();

  // 5. Protective stop without a stop command.
  if (is_text(decision.find("safety_state"), "PROTECTIVE_STOP") &&
      !(has_intent_text && (intent->as_string() == "EMERGENCY_STOP" || intent->as_string() == "IDLE"))) {
    // A non-text or absent intent appears as "(none)" or its JSON text in the detail.
    return fire(frame, "UNEXPECTED_STOP", "MINOR",
                "Robot entered PROTECTIVE_STOP without a corresponding stop command (active intent: " + text_of(intent) +
                    ").");
  }

  // 6. Recording or streaming outside the intents that allow it.
  bool allowed = false;
  if (has_intent_text) {
    // Matching is exact, case-sensitive text equality against each allowed intent.
    for (const auto& a : th.recording_allowed_intents) allowed = allowed || a == intent->as_string();
  }
  if (!allowed) {
    for (std::size_t i = 0; i < sensors.size(); ++i) {
      // Sensors without a reading pass here. Only a true boolean flag counts, so a text "true"
      // does not.
      const json::Object& reading = optional_reading(sensors[i], i);
      const bool streaming = is_true(reading.find("streaming_active"));
      const bool recording = is_true(reading.find("recording_active"));
      if (streaming || recording) {
        // The first sensor in list order that streams or records fires. Streaming outranks
        // recording, giving SEVERE.
        return fire(frame, "PRIVACY_EVENT", streaming ? "SEVERE" : "MODERATE",
                    std::string(streaming ? "Streaming" : "Recording") + " active on sensor '" +
                        sensor_id_text(sensors[i], i) + "' during intent " + text_of(intent) +
                        ", outside declared policy bounds (allowed intents: " + th.allowed_intents_text + ").");
      }
    }
  }
  // No rule fired. Members that no rule reached, such as a later sensor's type, were never
  // checked.
  return std::nullopt;
}

}  // namespace corvane::agent
