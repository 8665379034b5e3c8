// Subrogation flags: a rules-based first pass at whether an incident looks more like a manufacturer defect or
// owner misuse, read from the causation, classification and physical-assessment blocks of a report document.
#pragma once

#include <string_view>

#include "core/json.h"

namespace corvane::report {

inline constexpr const char* SUBROGATION_DISCLAIMER =
    "This is an automated triage aid based on the recorded causation panel, not a legal or engineering "
    "determination of fault or liability. A qualified adjuster or engineer should review the full report before "
    "relying on this classification.";

// Intent groups of the decision record's intent codes; any other code belongs to none.
bool is_human_driven_intent(std::string_view intent_code);
bool is_autonomous_intent(std::string_view intent_code);
bool is_protective_intent(std::string_view intent_code);

// {"report_id", "category", "confidence", "score", "reasoning", "disclaimer"}. No effect, no state. Throws
// ReportError for a report that lacks a member read here.
json::Value classify_subrogation(const json::Value& report);

}  // namespace corvane::report
