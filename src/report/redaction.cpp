/*
 * Produces redacted copies of sealed packages and the reports built from them.
 * redact_sealed_package copies the package, removes sensor readings of the listed types from each
 * telemetry frame, and records what it removed in a redaction member, leaving the seal untouched.
 * build_redacted_report decodes a report from that copy and carries the redaction record over.
 * redaction_notice_text writes the disclosure text from a report that holds one.
 */
#include "report/redaction.h"

#include <algorithm>
#include <cstdint>

#include "core/time.h"
#include "report/access.h"
#include "report/format.h"
#include "report/report.h"

namespace corvane::report {

json::Value redact_sealed_package(const json::Value& sealed_package, const std::vector<std::string>& sensor_types) {
  if (!sealed_package.is_object()) throw ReportError("Cannot redact: the package is not a JSON object.");
  json::Value copy = sealed_package;
  // A reading is removed only when its type is a string exactly equal to a listed type; readings
  // with no type or a non-string type are kept.
  auto removed_type = [&sensor_types](const json::Value& sensor) {
    const json::Value& type = sensor.get("type");
    return type.is_string() &&
           std::find(sensor_types.begin(), sensor_types.end(), type.as_string()) != sensor_types.end();
  };

  std::int64_t removed = 0;
  // Missing or mistyped telemetry or frames leaves the package body as it was, but the redaction
  // record is still added with a count of 0.
  json::Value* telemetry = copy.as_object().find("telemetry");
  json::Value* frames = telemetry && telemetry->is_object() ? telemetry->as_object().find("frames") : nullptr;
  if (frames && frames->is_array()) {
    for (json::Value& frame : frames->as_array()) {
      // Frames that are not objects are skipped.
      if (!frame.is_object()) continue;
      json::Array kept;
      if (const json::Value* sensors = frame.find("sensors"); sensors && sensors->is_array()) {
        for (const json::Value& s : sensors->as_array()) {
          if (removed_type(s))
            ++removed;
          else
            kept.push_back(s);
        }
      }
      // Every object frame ends up with a sensors list: a frame whose sensors were absent or not a
      // list gets an empty one.
      frame.as_object().set("sensors", std::move(kept));
    }
  }

  json::Array types;
  // The types are recorded as given, including any that matched nothing.
  for (const std::string& t : sensor_types) types.push_back(t);
  json::Object redaction;
  redaction.push_back("redacted_at_utc", timeutil::utc_now_iso());
  redaction.push_back("sensor_types_removed", std::move(types));
  redaction.push_back("readings_removed_count", removed);
  // set replaces a redaction member left by an earlier redaction.
  copy.as_object().set("redaction", std::move(redaction));
  return copy;
}

RedactedReport build_redacted_report(const json::Value& sealed_package, const json::Value& verification,
                                     const std::vector<std::string>& sensor_types) {
  RedactedReport out;
  out.package = redact_sealed_package(sealed_package, sensor_types);
  out.report = decode_report(out.package, verification);
  // The report is decoded first, and the redaction record is copied into it afterwards.
  out.report.as_object().set("redaction", out.package.get("redaction"));
  return out;
}

std::string redaction_notice_text(const json::Value& report) {
  const detail::Where top{""};
  const json::Value& report_id = detail::need(report, "report_id", top);
  detail::need_object(report, "redaction", top);
  const json::Value& redaction = report.get("redaction");
  const detail::Where at{"redaction"};
  const json::Value& count = detail::need(redaction, "readings_removed_count", at);
  const json::Array& types = detail::need_array(redaction, "sensor_types_removed", at);
  std::string names;
  for (const json::Value& t : types) {
    if (!names.empty()) names += ", ";
    // String types appear as title words ("LIDAR_SCAN" gives "Lidar Scan"); any other value
    // appears as compact JSON.
    names += t.is_string() ? title_words(t.as_string()) : json::compact(t);
  }
  auto text = [](const json::Value& v) { return v.is_string() ? v.as_string() : json::compact(v); };
  return "This is a redacted derivative of report " + text(report_id) +
         ", prepared for disclosure where the full raw sensor payload is not appropriate to share. " + text(count) +
         " sensor reading(s) of type " + names +
         " were removed from the telemetry window; physical telemetry (joint states) and the decision/intent "
         "timeline are unmodified. The original sealed record was verified genuine; this derivative is not "
         "independently re-sealed.";
}

}  // namespace corvane::report
