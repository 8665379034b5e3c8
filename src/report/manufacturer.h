// Manufacturer report: an anonymised summary of one incident for the robot's manufacturer, derived from a
// finished report document. Identifying members are left out; exact values become bands and an hour bucket.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"

namespace corvane::report {

inline constexpr const char* MANUFACTURER_REPORT_SCHEMA_VERSION = "1.0";
inline constexpr const char* MANUFACTURER_REPORT_SCHEMA_FILE = "schemas/manufacturer_report_schema_v1.json";

inline constexpr const char* MANUFACTURER_DISCLAIMER =
    "This is an anonymized evidence summary derived from a Corvane EDR incident record for product improvement "
    "purposes. It does not identify the owner, household, or specific unit involved and is not the full incident "
    "report. It is not a legal determination of fault or liability.";

// "CVM-", today's UTC date as eight digits, "-", twelve upper-case hexadecimal digits of six random bytes.
std::string new_manufacturer_report_id();

// Bands of the physical assessment and of human involvement.
std::string force_band(double peak_force_n, const json::Value& declared_threshold_n);
std::string tilt_band(double tilt_deg, bool fall_detected);
std::string human_involvement_band(bool humans_detected, bool pets_detected);

// The manufacturer report of a report document. Reads the clock and the random source. Throws ReportError for
// a report that lacks a member read here or whose incident time is not an ISO 8601 time.
json::Value decode_manufacturer_report(const json::Value& report);

// Written in the form of write_report_json. Returns the path.
std::filesystem::path write_manufacturer_report_json(const json::Value& manufacturer_report,
                                                     const std::filesystem::path& path);

struct ValidatedManufacturerReport {
  json::Value report;
  json::Value validation;  // {"valid": bool, "errors": [...]}, as for the report document
  bool valid() const { return validation.get("valid") == json::Value(true); }
};
ValidatedManufacturerReport decode_manufacturer_report_and_validate(const json::Value& report);
json::Value validate_manufacturer_report(const json::Value& manufacturer_report);

}  // namespace corvane::report
