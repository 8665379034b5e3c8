// Redacted export: a copy of a verified package without identifying sensor readings (camera detections and
// audio events), and the report decoded from that copy. The copy no longer matches its seal and is never
// presented as the sealed record; its report carries the verification of the package it derives from.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::report {

// The sensor types every redaction of the system removes, in this order.
inline const std::vector<std::string> REDACTABLE_SENSOR_TYPES = {"CAMERA_DETECTION", "AUDIO_EVENT"};

// A deep copy of the package whose frames keep only the sensors of other types (a frame without `sensors`
// gets an empty list), with a last member `redaction`: `redacted_at_utc`, `sensor_types_removed`,
// `readings_removed_count`. Everything else, the seal included, is copied unchanged.
json::Value redact_sealed_package(const json::Value& sealed_package,
                                  const std::vector<std::string>& sensor_types = REDACTABLE_SENSOR_TYPES);

struct RedactedReport {
  json::Value report;   // decoded from the redacted copy, with `redaction` as its last member
  json::Value package;  // the redacted copy
};

// Redacts the package and decodes the copy with the verification result of the package as given. Does not
// validate the report against the report schema. Throws ReportError as decode_report does.
RedactedReport build_redacted_report(const json::Value& sealed_package, const json::Value& verification,
                                     const std::vector<std::string>& sensor_types = REDACTABLE_SENSOR_TYPES);

// The notice printed on a redacted report ("This is a redacted derivative of report ...").
std::string redaction_notice_text(const json::Value& redacted_report);

}  // namespace corvane::report
