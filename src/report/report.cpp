/*
 * Decodes one sealed package and its verification result into the report document, then validates
 * and writes that document. decode_report checks the members it reads before any derivation and
 * collects each frame's time, sensors and decision into borrowed views. From these it derives, in
 * numbered steps, the trigger frame, intent timeline, sensor peaks, nearest person and animal,
 * classification, causation, physical assessment, completeness and authentication tier, then
 * appends the sections in a fixed member order. severity_tier, classify_trigger and
 * declared_threshold are public and also feed the decoder. decode_and_validate decodes first and
 * validates after, and write_report_json stores the pretty text atomically.
 */
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/schema.h"
#include "core/time.h"
#include "report/access.h"
#include "report/format.h"

namespace corvane::report {

using detail::need;
using detail::need_array;
using detail::need_number;
using detail::need_object;
using detail::need_string;
using detail::number_or;
using detail::Where;

namespace {

// Dividing newtons by standard gravity gives kilogram-force; for example 90 N / 9.80665 is about
// 9.2 kgf.
constexpr double STANDARD_GRAVITY = 9.80665;
// An absolute IMU pitch at or above this many radians marks a fall even when the trigger code is
// not FALL.
constexpr double FALL_PITCH_RAD = 0.9;

// Statement for the strongest tier. decode_report replaces {serial} with the module serial and
// {witness} with WITNESS_SENTENCE or with nothing, so neither placeholder reaches the report.
const char* const ADMISSIBILITY_HARDWARE =
    "The record was sealed inside a tamper-resistant secure element (module {serial}); the signing key was "
    "generated in hardware and never left it, and the seal carries a device attestation chained to the Corvane "
    "provisioning authority. {witness}The strongest evidentiary tier.";
// Ends in a space so it runs straight into the following sentence when substituted for {witness}.
const char* const WITNESS_SENTENCE =
    "Telemetry was witnessed directly on the robot's sensor bus, independent of the robot's software. ";
const char* const ADMISSIBILITY_AUTHENTICATED =
    "The record is cryptographically authenticated: its contents are unaltered since sealing and the seal is "
    "confirmed to originate from the registered Corvane-provisioned agent key. Suitable for evidentiary use, "
    "subject to the trust disclosure.";
const char* const ADMISSIBILITY_INTEGRITY =
    "The record's integrity is verified - contents are unaltered since sealing and the embedded signature is "
    "internally consistent. The signing key was not checked against the Corvane key registry in this "
    "verification; authenticate against the registry for evidentiary use.";
const char* const ADMISSIBILITY_FAILED =
    "VERIFICATION FAILED. This record cannot be relied upon: its integrity or authenticity could not be "
    "confirmed.";
// Prefix and suffix wrap whichever tier statement a verified ADAPTER capture receives; their
// trailing and leading spaces separate them from that statement.
const char* const ADAPTER_PREFIX =
    "CAPTURED VIA ADAPTER, NOT THE CORVANE SDK: this record was translated after the fact from a "
    "manufacturer-provided log, not captured directly by Corvane's own agent. ";
const char* const ADAPTER_SUFFIX =
    " This is a lower-trust path than an SDK_DIRECT capture - Corvane did not control the original capture, "
    "buffering, or trigger evaluation.";

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not matched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Only a JSON boolean true counts; a string "true", a number or null all give false.
bool is_true(const json::Value& v) { return v.is_bool() && v.as_bool(); }

// One frame's pieces that the decoder reads, checked once.
struct FrameView {
  // These pointers borrow from the package's frames, so the views stay valid only while the
  // package argument lives.
  const std::string* t_utc;
  const json::Array* sensors;
  const json::Object* decision;
};

// Keeps the closest reading offered so far. The test is strict, so on equal distances the earlier
// reading wins.
struct Nearest {
  bool found = false;
  double distance = 0.0;
  double confidence = 0.0;
  void offer(double d, double c) {
    if (!found || d < distance) {
      found = true;
      distance = d;
      confidence = c;
    }
  }
};

// One timeline row: the frame time it starts at, plus the four decision members copied as they
// are.
json::Value decision_entry(const std::string& from_utc, const json::Object& d) {
  json::Object e;
  e.push_back("from_utc", from_utc);
  e.push_back("intent_code", d.get("intent_code"));
  e.push_back("intent_detail", d.get("intent_detail"));
  e.push_back("active_behavior", d.get("active_behavior"));
  e.push_back("safety_state", d.get("safety_state"));
  return e;
}

// Rounded value, or JSON null when the optional is empty, as when no force threshold is declared.
json::Value number_or_null(const std::optional<double>& v, int places) {
  return v ? json::Value(round_to(*v, places)) : json::Value(nullptr);
}

}  // namespace

// Any unrecognised severity, including an empty one, falls to tier 1 rather than failing.
int severity_tier(std::string_view severity) {
  if (severity == "INFO") return 1;
  if (severity == "MINOR") return 2;
  if (severity == "MODERATE") return 3;
  if (severity == "SEVERE") return 4;
  return 1;
}

std::string severity_label(std::string_view severity) {
  if (severity == "INFO") return "Informational";
  if (severity == "MINOR") return "Minor";
  if (severity == "MODERATE") return "Moderate";
  if (severity == "SEVERE") return "Severe";
  return std::string(severity);
}

// within_envelope is true only for UNEXPECTED_STOP, null for the owner flag, power loss and
// unknown codes, and false for the rest. An unknown code keeps class OPERATIONAL and gets a label
// built from the code by title_words.
Classification classify_trigger(std::string_view code) {
  if (code == "FORCEFUL_CONTACT")
    return {"PHYSICAL_IMPACT", "Physical impact / forceful contact", "PROPERTY_DAMAGE_OR_BODILY_INJURY", false};
  if (code == "FALL") return {"FALL", "Robot fall / topple", "PROPERTY_DAMAGE_OR_BODILY_INJURY", false};
  if (code == "HUMAN_PROXIMITY_VIOLATION")
    return {"BODILY_INJURY_RISK", "Human safety-distance violation", "BODILY_INJURY", false};
  if (code == "SAFETY_THRESHOLD_BREACH")
    return {"OPERATIONAL_SAFETY", "Safety envelope breach", "UNDETERMINED", false};
  if (code == "UNEXPECTED_STOP") return {"OPERATIONAL", "Unexpected protective stop", "NO_LOSS_INDICATED", true};
  if (code == "PRIVACY_EVENT") return {"PRIVACY", "Privacy / recording policy breach", "PRIVACY_BREACH", false};
  if (code == "MANUAL_INCIDENT_FLAG") return {"OWNER_REPORTED", "Owner-reported incident", "UNDETERMINED", nullptr};
  if (code == "POWER_LOSS_UNCOMMANDED") return {"OPERATIONAL", "Uncommanded power loss", "UNDETERMINED", nullptr};
  return {"OPERATIONAL", title_words(code), "UNDETERMINED", nullptr};
}

// Scans each occurrence of "threshold of": skip whitespace, read a run of digits and full stops,
// skip whitespace again, then require 'N'. Only that one character is checked, so "60 Nm" also
// counts. For example "exceeded threshold of 60 N" gives 60, and "threshold of .5 N" gives 0.5.
std::optional<double> declared_threshold(std::string_view detail) {
  static constexpr std::string_view WORDS = "threshold of";
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto is_run = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  for (std::size_t at = detail.find(WORDS); at != std::string_view::npos; at = detail.find(WORDS, at + 1)) {
    std::size_t p = at + WORDS.size();
    while (p < detail.size() && is_space(detail[p])) ++p;
    std::size_t start = p;
    while (p < detail.size() && is_run(detail[p])) ++p;
    // No digits or points follow the phrase, so the search moves on to the next occurrence,
    // starting one character later.
    if (p == start) continue;
    std::string_view run = detail.substr(start, p - start);
    while (p < detail.size() && is_space(detail[p])) ++p;
    // A number not followed by N is not a force threshold, so the search continues.
    if (p >= detail.size() || detail[p] != 'N') continue;
    // The first complete phrase decides. A run that is not one decimal number (two full stops, or no digit
    // at all) declares nothing rather than a guessed value.
    std::size_t points = static_cast<std::size_t>(std::count(run.begin(), run.end(), '.'));
    if (points > 1 || points == run.size()) return std::nullopt;
    std::string text(run);
    // A leading point gets a zero in front, so ".5" reads as 0.5.
    if (text.front() == '.') text.insert(text.begin(), '0');
    double value = std::strtod(text.c_str(), nullptr);
    // A run too large for a double overflows to infinity and declares nothing.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Every member check comes before any derivation, so a package missing a member fails before a
// single section is built.
json::Value decode_report(const json::Value& package, const json::Value& verification) {
  const std::string generated_at = timeutil::utc_now_iso();
  const Where top{""};

  const json::Value& package_id = need(package, "package_id", top);
  const json::Value& schema_version = need(package, "schema_version", top);
  const json::Object& robot_obj = need_object(package, "robot", top);
  // A copy of the robot object, used for the lookups below and embedded as the report's robot
  // member.
  const json::Value robot(robot_obj);
  const Where at_robot{"robot"};
  const json::Value& serial = need(robot, "serial_number", at_robot);
  const json::Value& manufacturer = need(robot, "manufacturer", at_robot);

  // Fetched before need_object checks it, but read only after that check has passed.
  const json::Value& trigger = package.get("trigger");
  need_object(package, "trigger", top);
  const Where at_trigger{"trigger"};
  const std::string& code = need_string(trigger, "code", at_trigger);
  const std::string& severity = need_string(trigger, "severity", at_trigger);
  const std::string& trigger_ts = need_string(trigger, "timestamp_utc", at_trigger);
  std::string detail;
  // An absent or null detail becomes the empty string; any other non-text value is rejected.
  if (const json::Value* d = trigger.find("detail"); d && !d->is_null()) {
    if (!d->is_string()) detail::fail_type(at_trigger, "detail", "a text");
    detail = d->as_string();
  }

  const json::Value& telemetry = package.get("telemetry");
  need_object(package, "telemetry", top);
  const Where at_telemetry{"telemetry"};
  const std::string& window_start = need_string(telemetry, "window_start_utc", at_telemetry);
  const std::string& window_end = need_string(telemetry, "window_end_utc", at_telemetry);
  const json::Value& sample_rate = need(telemetry, "sample_rate_hz", at_telemetry);
  // The sample rate is held twice: the raw value goes into the report's window and the number is
  // used for the arithmetic.
  const double rate = need_number(telemetry, "sample_rate_hz", at_telemetry);
  const json::Array& frames = need_array(telemetry, "frames", at_telemetry);

  const json::Value& seal = package.get("seal");
  need_object(package, "seal", top);
  const Where at_seal{"seal"};
  const json::Value& algorithm = need(seal, "algorithm", at_seal);
  const json::Value& content_hash = need(seal, "content_hash_sha256", at_seal);
  const json::Value& key_id = need(seal, "signing_key_id", at_seal);
  const json::Value& sealed_at = need(seal, "sealed_at_utc", at_seal);
  // A null trust disclosure becomes empty text, and a null capture path becomes SDK_DIRECT, before
  // both are copied into the report.
  json::Value trust_disclosure = seal.get("trust_disclosure");
  if (trust_disclosure.is_null()) trust_disclosure = "";
  json::Value capture_path = seal.get("capture_path");
  if (capture_path.is_null()) capture_path = "SDK_DIRECT";

  // Both checks guard the steps below. The trigger index falls back to the last frame, and the
  // nominal gap divides by the rate. A NaN rate fails the first comparison and an infinite rate
  // fails the second.
  if (frames.empty()) throw ReportError("Cannot build the report: the package holds no telemetry frames.");
  if (!(rate > 0.0) || !std::isfinite(rate))
    throw ReportError("Cannot build the report: the telemetry sample rate must be a positive number.");

  // Every frame's time, sensors and decision, checked once.
  std::vector<FrameView> views;
  views.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const json::Value& f = frames[i];
    // The location carries the frame index, so an error names the frame that broke it.
    const Where at_frames{"telemetry.frames", static_cast<long>(i)};
    if (!f.is_object())
      throw ReportError("Cannot build the report: telemetry.frames[" + std::to_string(i) + "] is not an object.");
    // Each frame must be an object holding a text time, a sensors array and a decision object
    // whose four members are text. Later steps call as_string on them without checking again.
    FrameView v{&need_string(f, "t_utc", at_frames), &need_array(f, "sensors", at_frames),
                &need_object(f, "decision", at_frames)};
    const json::Value& d = f.get("decision");
    const Where at_decision{"telemetry.frames", static_cast<long>(i), "decision"};
    need_string(d, "intent_code", at_decision);
    need_string(d, "intent_detail", at_decision);
    need_string(d, "active_behavior", at_decision);
    need_string(d, "safety_state", at_decision);
    views.push_back(v);
  }

  // 1. Trigger frame: the first whose time text is not earlier than the trigger's; else the last frame.
  std::size_t trigger_index = views.size() - 1;
  // Times compare as text, character by character. With a trigger at 12:00:03.5, a frame stamped
  // 12:00:03.4 is passed over and the first at 12:00:03.5 or later is chosen.
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (!(*views[i].t_utc < trigger_ts)) {
      trigger_index = i;
      break;
    }
  }

  // 2. Intent timeline: a new entry whenever intent code, safety state or behaviour changes.
  json::Array timeline;
  // Points at the decision of the frame that opened the latest entry, not of the previous frame,
  // so each change is measured against the entry in force. The first frame always opens an entry.
  const json::Object* last = nullptr;
  for (const FrameView& v : views) {
    const json::Object& d = *v.decision;
    if (last && last->get("intent_code") == d.get("intent_code") && last->get("safety_state") == d.get("safety_state") &&
        last->get("active_behavior") == d.get("active_behavior"))
      continue;
    timeline.push_back(decision_entry(*v.t_utc, d));
    last = &d;
  }

  // 3. and 4. Peaks and the nearest person and animal, in one pass over every sensor.
  double peak_force = 0.0;
  // Both peaks start at zero, so a negative force never counts. Pitch is taken as an absolute
  // value, so forward and backward tilts count alike.
  double peak_pitch = 0.0;
  Nearest human, pet;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const json::Array& sensors = *views[i].sensors;
    for (std::size_t j = 0; j < sensors.size(); ++j) {
      const json::Value& s = sensors[j];
      const Where at{"telemetry.frames", static_cast<long>(i), "sensors", static_cast<long>(j)};
      // A sensor without a type fails. A non-text type is skipped silently, as is any type other
      // than force, IMU and camera.
      const json::Value& type = need(s, "type", at);
      if (!type.is_string()) continue;
      const std::string& t = type.as_string();
      const bool force = t == "FORCE_TORQUE", imu = t == "IMU", camera = t == "CAMERA_DETECTION";
      if (!force && !imu && !camera) continue;
      const json::Value& reading = s.get("reading");
      // Only these three types need a reading object; a missing number inside it reads as 0
      // through number_or.
      need_object(s, "reading", at);
      const Where at_reading{"telemetry.frames", static_cast<long>(i), "sensors", static_cast<long>(j), "reading"};
      if (force) {
        peak_force = std::max(peak_force, number_or(reading, "force_n", 0.0, at_reading));
      } else if (imu) {
        peak_pitch = std::max(peak_pitch, std::fabs(number_or(reading, "pitch_rad", 0.0, at_reading)));
      } else {
        const json::Value* dist = reading.find("distance_m");
        // A camera detection with an absent or null distance cannot rank as nearest, so it is
        // skipped.
        if (!dist || dist->is_null()) continue;
        const double d = number_or(reading, "distance_m", 0.0, at_reading);
        const json::Value& cls_value = reading.get("class");
        // A non-text class is treated as empty, which matches neither human nor pet.
        const std::string_view cls = cls_value.is_string() ? std::string_view(cls_value.as_string()) : std::string_view();
        // A human's confidence comes from the sensor, not from the reading. Any class starting
        // with "pet" counts as an animal, and animals carry no confidence.
        if (cls == "human")
          human.offer(d, number_or(s, "confidence", 0.0, at));
        else if (cls.substr(0, 3) == "pet")
          pet.offer(d, 0.0);
      }
    }
  }

  // Distances and confidence are rounded to two places and are null when nothing was detected. The
  // note mentions the person first and names the animal only when no person was seen.
  json::Object involvement;
  involvement.push_back("humans_detected", human.found);
  involvement.push_back("nearest_human_distance_m", human.found ? json::Value(round_to(human.distance, 2)) : json::Value());
  involvement.push_back("human_detection_confidence",
                        human.found ? json::Value(round_to(human.confidence, 2)) : json::Value());
  involvement.push_back("pets_detected", pet.found);
  involvement.push_back("nearest_pet_distance_m", pet.found ? json::Value(round_to(pet.distance, 2)) : json::Value());
  if (human.found)
    involvement.push_back("note", "A person was detected within the recorded window, nearest " +
                                      fixed(human.distance, 2) + " m.");
  else if (pet.found)
    involvement.push_back("note", "No person detected; an animal was present (nearest " + fixed(pet.distance, 2) +
                                      " m).");
  else
    involvement.push_back("note", "No person or animal detected in the recorded window.");

  // 5. Classification.
  const Classification cls = classify_trigger(code);
  const int tier = severity_tier(severity);
  json::Object classification;
  classification.push_back("incident_class", cls.incident_class);
  classification.push_back("incident_class_label", cls.label);
  classification.push_back("severity_tier", tier);
  classification.push_back("loss_type", cls.loss_type);
  classification.push_back("human_involved", human.found);
  // Any detected person or animal counts as a third party.
  classification.push_back("third_party_present", human.found || pet.found);
  classification.push_back("within_declared_safety_envelope", cls.within_envelope);

  // 6. Causation, from the trigger frame's decision and the timeline before it.
  const json::Object& decision = *views[trigger_index].decision;
  // The trigger frame's intent is known to be text because the frame loop checked it.
  const std::string& intent = decision.get("intent_code").as_string();
  // preceding ends as the intent of the last timeline entry that began before the trigger time and
  // differs from the trigger frame's intent. It stays null when no such entry exists, and the
  // narrative then drops the transition sentence.
  json::Value preceding;
  for (const json::Value& e : timeline)
    if (e.get("from_utc").as_string() < trigger_ts && !(e.get("intent_code") == decision.get("intent_code")))
      preceding = e.get("intent_code");
  std::string narrative = "At the moment of the incident the robot was executing '" + intent + "' (" +
                          decision.get("intent_detail").as_string() + ") with safety state " +
                          decision.get("safety_state").as_string() + ".";
  if (!preceding.is_null())
    narrative += " This followed a transition from '" + preceding.as_string() +
                 "'. The decision/intent timeline below records the full sequence.";
  json::Object causation;
  causation.push_back("proximate_intent", decision.get("intent_code"));
  causation.push_back("proximate_intent_detail", decision.get("intent_detail"));
  causation.push_back("preceding_intent", preceding);
  causation.push_back("phase_at_trigger", decision.get("active_behavior"));
  causation.push_back("safety_state_at_trigger", decision.get("safety_state"));
  causation.push_back("narrative", narrative);

  // 7. Physical assessment.
  const std::optional<double> threshold = declared_threshold(detail);
  // A ratio needs a declared, non-zero threshold. For example a 90 N peak against "threshold of 60
  // N" gives 1.5; otherwise the ratio is null.
  std::optional<double> ratio;
  if (threshold && *threshold != 0.0) ratio = peak_force / *threshold;
  const double kgf = peak_force / STANDARD_GRAVITY;
  // The degrees, rounded to one place, decide the wording. For example 1.1 rad becomes 63.0°, and
  // anything at least 60 reads as a fall to the ground; 30 up to 60 reads as a loss of balance.
  const double tilt = round_to(peak_pitch * (180.0 / std::numbers::pi), 1);
  // The fall test compares the raw radians with FALL_PITCH_RAD, not the rounded degrees.
  const bool fall_detected = code == "FALL" || peak_pitch >= FALL_PITCH_RAD;
  // A peak under 1 N counts as no contact. Otherwise 90 N, for example, prints as about 9.2 kgf
  // and the weight of a 9 kg object.
  std::string force_context = peak_force >= 1.0 ? "Peak contact force \u2248 " + fixed(kgf, 1) +
                                                       " kgf (the weight of a " + fixed(kgf, 0) + " kg object)."
                                                 : std::string("No significant contact force recorded.");
  std::string orientation;
  if (tilt >= 60.0)
    orientation = "Body tilted " + shortest(tilt) + "\u00b0 from upright - consistent with a fall to the ground.";
  else if (tilt >= 30.0)
    orientation = "Body tilted " + shortest(tilt) + "\u00b0 from upright - significant loss of balance.";
  else
    orientation = "Body remained near-upright (" + shortest(tilt) + "\u00b0 max tilt).";
  // physical_assessment and peak_readings share these rounded peaks, so both sections show the
  // same numbers.
  const double force_n = round_to(peak_force, 1);
  const double pitch_rad = round_to(peak_pitch, 3);
  json::Object physical;
  physical.push_back("peak_contact_force_n", force_n);
  physical.push_back("peak_contact_force_kgf", round_to(kgf, 1));
  physical.push_back("force_context", force_context);
  physical.push_back("declared_force_threshold_n", threshold ? json::Value(*threshold) : json::Value());
  physical.push_back("force_exceedance_ratio", number_or_null(ratio, 2));
  physical.push_back("peak_body_pitch_rad", pitch_rad);
  physical.push_back("peak_body_tilt_deg", tilt);
  physical.push_back("orientation_interpretation", orientation);
  physical.push_back("fall_detected", fall_detected);

  // 8. Data completeness.
  const auto start_time = parse_time(window_start);
  const auto end_time = parse_time(window_end);
  // The window times must parse as ISO 8601; the earlier checks only made sure they are text.
  if (!start_time) detail::fail_type(at_telemetry, "window_start_utc", "an ISO 8601 time");
  if (!end_time) detail::fail_type(at_telemetry, "window_end_utc", "an ISO 8601 time");
  // Seconds, computed from microseconds. A window that ends before it starts gives a negative
  // duration.
  const double duration = static_cast<double>(end_time->utc_micros() - start_time->utc_micros()) / 1e6;
  const double expected_exact = duration * rate;
  // Rejects NaN, because the comparison fails for it, and any magnitude too large for the cast to
  // a 64-bit count.
  if (!(std::fabs(expected_exact) < 1e15))
    throw ReportError("Cannot build the report: the telemetry window and sample rate give no usable frame count.");
  // Both ends of the window count, so a 10 s window at 50 Hz expects 501 frames.
  const std::int64_t expected = static_cast<std::int64_t>(std::nearbyint(expected_exact)) + 1;
  const std::int64_t count = static_cast<std::int64_t>(views.size());
  // For example 495 of 501 frames gives 98.8, and an expected count of zero reads as full
  // coverage. The stored value is capped at 100, but the note test uses the uncapped figure.
  const double coverage = expected == 0 ? 100.0 : round_to(100.0 * static_cast<double>(count) / static_cast<double>(expected), 1);
  // Nominal spacing in milliseconds, for example 20 ms at 50 Hz.
  const double nominal_gap = 1000.0 / rate;
  double max_gap = 0.0;
  std::optional<IsoTime> previous;
  for (std::size_t i = 0; i < views.size(); ++i) {
    auto t = parse_time(*views[i].t_utc);
    if (!t) detail::fail_type(Where{"telemetry.frames", static_cast<long>(i)}, "t_utc", "an ISO 8601 time");
    // Gaps are measured between neighbouring frames in stored order. A single frame leaves max_gap
    // at 0.
    if (previous) max_gap = std::max(max_gap, static_cast<double>(t->utc_micros() - previous->utc_micros()) / 1000.0);
    previous = t;
  }
  // A gap is allowed up to 1.5 times the nominal spacing, for example 30 ms at 50 Hz.
  const bool continuous = max_gap <= 1.5 * nominal_gap;
  std::string completeness_note;
  // A gap is reported before low coverage. A continuous recording under 99 percent gets the
  // frame-count note instead.
  if (continuous && coverage >= 99.0)
    completeness_note = "Recording is continuous with no detected gaps.";
  else if (!continuous)
    completeness_note = "A sampling gap of " + fixed(max_gap, 0) + " ms was detected (nominal " + fixed(nominal_gap, 0) + " ms).";
  else
    completeness_note = "Recorded " + std::to_string(count) + " of an expected ~" + std::to_string(expected) + " frames.";
  json::Object completeness;
  completeness.push_back("frame_count", count);
  completeness.push_back("expected_frame_count", expected);
  completeness.push_back("coverage_pct", std::min(coverage, 100.0));
  completeness.push_back("continuous", continuous);
  completeness.push_back("max_gap_ms", round_to(max_gap, 1));
  completeness.push_back("note", completeness_note);

  // 9. Data integrity and the authentication tier.
  const bool verified = is_true(verification.get("verified"));
  const json::Value key_authentic = verification.get("key_authentic");
  const json::Value& attestation = seal.get("hardware_attestation");
  // An empty attestation object counts as no attestation.
  const bool attested = attestation.is_object() && !attestation.as_object().empty();
  std::string authenticity, statement;
  // Tiers run from strongest down. Each tier above FAILED needs verified, the top two also need an
  // authentic key, and the top tier also needs an attestation.
  if (verified && is_true(key_authentic) && attested) {
    authenticity = "HARDWARE_ATTESTED";
    statement = ADMISSIBILITY_HARDWARE;
    const json::Value& module = attestation.get("module_serial");
    // A text serial is used as is, null gives "n/a", and any other value gives its compact JSON.
    replace_all(statement, "{serial}",
                module.is_string() ? module.as_string() : module.is_null() ? std::string("n/a") : json::compact(module));
    // The witness sentence appears only when capture_mode equals the text WITNESS.
    replace_all(statement, "{witness}", attestation.get("capture_mode") == json::Value("WITNESS") ? WITNESS_SENTENCE : "");
  } else if (verified && is_true(key_authentic)) {
    authenticity = "AUTHENTICATED";
    statement = ADMISSIBILITY_AUTHENTICATED;
  } else if (verified) {
    authenticity = "INTEGRITY_VERIFIED_UNAUTHENTICATED";
    statement = ADMISSIBILITY_INTEGRITY;
  } else {
    authenticity = "FAILED";
    statement = ADMISSIBILITY_FAILED;
  }
  // An unverified record keeps the bare failure statement even when it was captured by adapter.
  if (verified && capture_path == json::Value("ADAPTER")) statement = ADAPTER_PREFIX + statement + ADAPTER_SUFFIX;
  json::Object integrity;
  integrity.push_back("verified", verified);
  integrity.push_back("schema_valid", is_true(verification.get("schema_valid")));
  integrity.push_back("hash_valid", is_true(verification.get("hash_valid")));
  integrity.push_back("signature_valid", is_true(verification.get("signature_valid")));
  // key_authentic is copied as given, so it may be null where the other flags are forced to
  // booleans.
  integrity.push_back("key_authentic", key_authentic);
  integrity.push_back("capture_path", capture_path);
  integrity.push_back("authenticity", authenticity);
  integrity.push_back("admissibility_statement", statement);
  integrity.push_back("detail", verification.get("detail").string_or(""));

  // 10. Window, seal copy, insurer summary and assembly.
  json::Object window;
  window.push_back("start_utc", window_start);
  window.push_back("end_utc", window_end);
  window.push_back("duration_s", round_to(duration, 2));
  window.push_back("sample_rate_hz", sample_rate);
  window.push_back("frame_count", count);
  // The index into the frames array chosen in step 1.
  window.push_back("trigger_frame_index", static_cast<std::int64_t>(trigger_index));

  json::Object incident;
  incident.push_back("trigger_code", code);
  incident.push_back("severity", severity);
  incident.push_back("timestamp_utc", trigger_ts);
  incident.push_back("detail", detail);

  json::Object peaks;
  peaks.push_back("peak_contact_force_n", force_n);
  peaks.push_back("peak_body_pitch_rad", pitch_rad);

  json::Object seal_copy;
  seal_copy.push_back("algorithm", algorithm);
  seal_copy.push_back("content_hash_sha256", content_hash);
  seal_copy.push_back("signing_key_id", key_id);
  seal_copy.push_back("sealed_at_utc", sealed_at);
  seal_copy.push_back("trust_disclosure", trust_disclosure);
  seal_copy.push_back("capture_path", capture_path);

  json::Object summary;
  summary.push_back("claim_reference", package_id);
  summary.push_back("incident_class", cls.incident_class);
  summary.push_back("severity_tier", tier);
  summary.push_back("loss_type", cls.loss_type);
  summary.push_back("occurred_utc", trigger_ts);
  summary.push_back("robot_serial", serial);
  summary.push_back("manufacturer", manufacturer);
  summary.push_back("human_involved", human.found);
  summary.push_back("verified", verified);
  summary.push_back("authenticity", authenticity);
  summary.push_back("capture_path", capture_path);

  json::Object report;
  // The package id serves both as the report id and as the insurer summary's claim reference.
  report.push_back("report_id", package_id);
  report.push_back("report_schema_version", REPORT_SCHEMA_VERSION);
  // The package's schema version is written under two names.
  report.push_back("package_schema_version", schema_version);
  report.push_back("schema_version", schema_version);
  report.push_back("generated_at_utc", generated_at);
  report.push_back("robot", robot);
  report.push_back("incident", std::move(incident));
  report.push_back("classification", std::move(classification));
  report.push_back("causation", std::move(causation));
  report.push_back("physical_assessment", std::move(physical));
  report.push_back("human_involvement", std::move(involvement));
  report.push_back("window", std::move(window));
  report.push_back("data_completeness", std::move(completeness));
  report.push_back("intent_timeline", std::move(timeline));
  report.push_back("peak_readings", std::move(peaks));
  report.push_back("data_integrity", std::move(integrity));
  // The whole verification result is embedded exactly as it was passed in.
  report.push_back("verification", verification);
  report.push_back("seal", std::move(seal_copy));
  report.push_back("insurer_summary", std::move(summary));
  report.push_back("disclaimer", DISCLAIMER);
  return report;
}

// A failure to read the schema, raised as Refusal, becomes a ReportError. Validation errors do not
// throw; they are returned as a list.
json::Value validate_against(const json::Value& document, std::string_view schema_file) {
  std::vector<schema::Error> errors;
  try {
    errors = schema::Validator::from_file(files::resource_path(schema_file)).validate(document);
  } catch (const Refusal& e) {
    throw ReportError(std::string("Cannot read the schema ") + std::string(schema_file) + ": " + e.what());
  }
  json::Array messages;
  const bool valid = errors.empty();
  // format_errors caps the list at 10 messages, while valid reflects the full error set, so ten
  // messages can stand for more errors.
  for (std::string& m : schema::format_errors(std::move(errors), 10)) messages.push_back(std::move(m));
  json::Object result;
  result.push_back("valid", valid);
  result.push_back("errors", std::move(messages));
  return result;
}

json::Value validate_report(const json::Value& report) { return validate_against(report, REPORT_SCHEMA_FILE); }

// A decoding failure throws before validation runs, so no ValidatedReport is produced for it.
ValidatedReport decode_and_validate(const json::Value& sealed_package, const json::Value& verification) {
  ValidatedReport out;
  out.report = decode_report(sealed_package, verification);
  out.validation = validate_report(out.report);
  return out;
}

std::string report_json_text(const json::Value& report) { return json::pretty(report, true); }

// The text is written through files::atomic_write, and the path is returned unchanged.
std::filesystem::path write_report_json(const json::Value& report, const std::filesystem::path& path) {
  files::atomic_write(path, report_json_text(report));
  return path;
}

}  // namespace corvane::report
