// The report document: the claims-ready, machine-readable account of one verified sealed package.
//
// The document is decoded on demand from a package and that package's verification result; decoding copies
// what the verification says and never repeats the hash and signature checks. It is never stored by the
// system: callers send it, write it with write_report_json or hand it to the PDF renderer.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace corvane::report {

inline constexpr const char* REPORT_SCHEMA_VERSION = "1.0";
inline constexpr const char* REPORT_SCHEMA_FILE = "schemas/report_schema_v1.json";

inline constexpr const char* DISCLAIMER =
    "This report certifies the integrity and provenance of recorded robot telemetry. It is a factual record of "
    "what the robot's sensors measured and what intent its software reported. It is not a legal determination "
    "of fault or liability and is not an admission by any party.";

// A package (or report) that lacks something the decoder reads, or holds it in an unusable form, or a report
// schema that cannot be read. Deliberately not a Refusal: every caller decodes only verified packages, so this
// is an internal failure, not a user-facing refusal.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Severity tier (INFO 1, MINOR 2, MODERATE 3, SEVERE 4; any other text 1) and label ("Informational",
// "Minor", "Moderate", "Severe"; any other text is its own label).
int severity_tier(std::string_view severity);
std::string severity_label(std::string_view severity);

// One row of the classification table, keyed by trigger code.
struct Classification {
  std::string incident_class;
  std::string label;
  std::string loss_type;
  json::Value within_envelope;  // true, false or null
};
Classification classify_trigger(std::string_view trigger_code);

// The declared safe-contact threshold in newtons found in a trigger detail ("... threshold of 60 N ..."):
// nothing when the detail declares none, or when the number is not a valid decimal ("6..0").
std::optional<double> declared_threshold(std::string_view detail);

// Builds the report document. Reads the clock once. Throws ReportError for a package that lacks a member the
// decoder reads, holds one of an unusable type, has no frames, or has a sample rate that is not positive.
json::Value decode_report(const json::Value& sealed_package, const json::Value& verification);

// Validation result: {"valid": bool, "errors": [at most 10 "location: message" texts, in location order]}.
// The schema file is read at every call; a missing or unreadable schema throws ReportError.
json::Value validate_report(const json::Value& report);

// Validation of any document against a schema file of the resource folder (shared with the manufacturer
// report).
json::Value validate_against(const json::Value& document, std::string_view schema_file);

struct ValidatedReport {
  json::Value report;
  json::Value validation;
  bool valid() const { return validation.get("valid") == json::Value(true); }
};
ValidatedReport decode_and_validate(const json::Value& sealed_package, const json::Value& verification);

// The document as a file: two-space indentation, ": " after names, every non-ASCII character as a lower-case
// \uXXXX escape, no final newline. Replaces an existing file atomically. Returns the path.
std::filesystem::path write_report_json(const json::Value& report, const std::filesystem::path& path);

// The text write_report_json writes.
std::string report_json_text(const json::Value& report);

}  // namespace corvane::report
