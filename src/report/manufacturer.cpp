/*
 * Derives the anonymised manufacturer report from a finished report document.
 * decode_manufacturer_report first requires each top-level block to be an object, then reads the
 * exact values it needs. It turns force, tilt and presence into bands through force_band,
 * tilt_band and human_involvement_band, cuts the incident time down to its hour, and copies a few
 * classification and integrity members as found. The fixed lists of removed and generalised fields
 * are written into the output as a description of the anonymisation. Schema validation is a
 * separate step, run on the new output by the combined decode-and-validate call.
 */
#include "report/manufacturer.h"

#include "core/crypto.h"
#include "core/time.h"
#include "report/access.h"
#include "report/format.h"
#include "report/report.h"

namespace corvane::report {

using detail::need;
using detail::need_object;
using detail::Where;

namespace {

// Descriptive text only: the output is built from chosen members, and these names are never used
// to strip anything.
const char* const FIELDS_REMOVED[] = {
    "report_id",
    "robot.serial_number",
    "robot.firmware_version",
    "incident.timestamp_utc (exact)",
    "incident.detail (free text)",
    "causation.narrative",
    "causation.proximate_intent_detail",
    "human_involvement.nearest_human_distance_m",
    "human_involvement.nearest_pet_distance_m",
    "intent_timeline (full)",
    "window.start_utc/end_utc (exact)",
    "seal.content_hash_sha256",
    "seal.signing_key_id",
};

const char* const FIELDS_GENERALIZED[] = {
    "incident.timestamp_utc -> occurred_bucket_utc (hour resolution)",
    "physical_assessment.peak_contact_force_n -> physical_severity_band.force_band",
    "physical_assessment.peak_body_tilt_deg -> physical_severity_band.tilt_band",
    "human_involvement.* -> human_involvement_band (presence only)",
};

// A missing member reports as missing and a non-bool as a type error, as in the detail helpers.
bool need_bool(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value& v = need(parent, key, where);
  if (!v.is_bool()) detail::fail_type(where, key, "true or false");
  return v.as_bool();
}

}  // namespace

std::string new_manufacturer_report_id() {
  // Lower-case hex letters are raised, so the suffix is upper-case whatever case to_hex uses.
  std::string hex = crypto::to_hex(crypto::random_bytes(6));
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return "CVM-" + timeutil::date_digits(timeutil::now_micros()) + "-" + hex;
}

std::string force_band(double f, const json::Value& threshold) {
  // Below 1 N the band is NONE whether or not a threshold is declared.
  if (f < 1.0) return "NONE";
  // A non-zero numeric threshold makes the bands relative: with 100, a force of 45 N gives ratio
  // 0.45 (LOW) and 150 N gives 1.5 (HIGH). A null or zero threshold falls through to the fixed
  // cut-offs.
  if (threshold.is_number() && threshold.as_double() != 0.0) {
    const double r = f / threshold.as_double();
    if (r < 0.5) return "LOW";
    if (r < 1.0) return "MODERATE";
    if (r < 2.0) return "HIGH";
    return "SEVERE";
  }
  // Upper bounds are exclusive: 80 N is HIGH, not MODERATE.
  if (f < 30.0) return "LOW";
  if (f < 80.0) return "MODERATE";
  if (f < 150.0) return "HIGH";
  return "SEVERE";
}

std::string tilt_band(double t, bool fall_detected) {
  // A detected fall overrides the angle, so 5 degrees with fall_detected gives FALLEN.
  if (fall_detected || t >= 60.0) return "FALLEN";
  if (t >= 15.0) return "UNSTABLE";
  return "UPRIGHT";
}

std::string human_involvement_band(bool humans_detected, bool pets_detected) {
  // Humans take precedence: with both humans and pets detected, the band is HUMAN_PRESENT.
  if (humans_detected) return "HUMAN_PRESENT";
  if (pets_detected) return "ANIMAL_ONLY";
  return "NONE";
}

json::Value decode_manufacturer_report(const json::Value& report) {
  const Where top{""};
  // Checking every block first makes a missing block fail here by name, before report.get reads it
  // below.
  for (const char* block : {"robot", "classification", "incident", "causation", "physical_assessment",
                            "human_involvement", "seal", "data_integrity"})
    need_object(report, block, top);
  const json::Value& robot = report.get("robot");
  const json::Value& classification = report.get("classification");
  const json::Value& incident = report.get("incident");
  const json::Value& physical = report.get("physical_assessment");
  const json::Value& involvement = report.get("human_involvement");
  const Where at_robot{"robot"}, at_class{"classification"}, at_incident{"incident"}, at_causation{"causation"},
      at_physical{"physical_assessment"}, at_human{"human_involvement"}, at_seal{"seal"}, at_integrity{"data_integrity"};

  const std::string& occurred = detail::need_string(incident, "timestamp_utc", at_incident);
  const auto occurred_time = parse_time(occurred);
  // An unparseable time is reported as a type error on incident.timestamp_utc.
  if (!occurred_time) detail::fail_type(at_incident, "timestamp_utc", "an ISO 8601 time");

  const double force = detail::need_number(physical, "peak_contact_force_n", at_physical);
  // The threshold must be present but may be null; null reaches force_band, which then uses the
  // fixed cut-offs.
  const json::Value& threshold = need(physical, "declared_force_threshold_n", at_physical);
  if (!threshold.is_null() && !threshold.is_number())
    detail::fail_type(at_physical, "declared_force_threshold_n", "a number or null");
  const double tilt = detail::need_number(physical, "peak_body_tilt_deg", at_physical);
  const bool fall = need_bool(physical, "fall_detected", at_physical);

  json::Object severity_band;
  severity_band.push_back("force_band", force_band(force, threshold));
  severity_band.push_back("tilt_band", tilt_band(tilt, fall));
  severity_band.push_back("fall_detected", fall);

  json::Array removed, generalized;
  for (const char* f : FIELDS_REMOVED) removed.push_back(f);
  for (const char* f : FIELDS_GENERALIZED) generalized.push_back(f);
  json::Object anonymization;
  anonymization.push_back("fields_removed", std::move(removed));
  anonymization.push_back("fields_generalized", std::move(generalized));

  json::Object out;
  out.push_back("manufacturer_report_id", new_manufacturer_report_id());
  out.push_back("report_schema_version", MANUFACTURER_REPORT_SCHEMA_VERSION);
  out.push_back("generated_at_utc", timeutil::utc_now_iso());
  // These members are copied as found, of any type, null included.
  out.push_back("manufacturer", need(robot, "manufacturer", at_robot));
  out.push_back("model", need(robot, "model", at_robot));
  out.push_back("incident_class", need(classification, "incident_class", at_class));
  out.push_back("incident_class_label", need(classification, "incident_class_label", at_class));
  out.push_back("severity_tier", need(classification, "severity_tier", at_class));
  out.push_back("loss_type", need(classification, "loss_type", at_class));
  // The bucket keeps the written offset: 2024-05-01T14:37:00+02:00 gives
  // 2024-05-01T14:00:00+02:00.
  out.push_back("occurred_bucket_utc", hour_bucket(*occurred_time));
  // Only proximate_intent is read; its detail member is never copied.
  out.push_back("causation_category", need(report.get("causation"), "proximate_intent", at_causation));
  out.push_back("physical_severity_band", std::move(severity_band));
  out.push_back("human_involvement_band",
                human_involvement_band(need_bool(involvement, "humans_detected", at_human),
                                       need_bool(involvement, "pets_detected", at_human)));
  out.push_back("capture_path", need(report.get("seal"), "capture_path", at_seal));
  out.push_back("verified", need(report.get("data_integrity"), "verified", at_integrity));
  out.push_back("anonymization", std::move(anonymization));
  out.push_back("disclaimer", MANUFACTURER_DISCLAIMER);
  return out;
}

std::filesystem::path write_manufacturer_report_json(const json::Value& manufacturer_report,
                                                     const std::filesystem::path& path) {
  return write_report_json(manufacturer_report, path);
}

json::Value validate_manufacturer_report(const json::Value& manufacturer_report) {
  return validate_against(manufacturer_report, MANUFACTURER_REPORT_SCHEMA_FILE);
}

ValidatedManufacturerReport decode_manufacturer_report_and_validate(const json::Value& report) {
  ValidatedManufacturerReport out;
  // Validation runs on the generated manufacturer report, not on the input document.
  out.report = decode_manufacturer_report(report);
  out.validation = validate_manufacturer_report(out.report);
  return out;
}

}  // namespace corvane::report
