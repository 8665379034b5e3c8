// The in-app test incident: the staged mock incident captured by a reference agent with a fresh key,
// sealed, verified against a one-key registry and registered in the local verification registry.
#pragma once

#include "core/json.h"
#include "records/registry.h"

namespace corvane::conformance {

inline constexpr const char* DEMO_SIGNING_KEY_ID = "CV-KEY-DEMO-001";

// Success: {ok true, package_id, trigger_code, severity, detail, frame_count, sealed_package_text (two-space
// indentation, ASCII escapes)}. Failure without registering: {ok false, detail}. A refusal by the registry
// (or an unreadable registry file) is thrown as Refusal.
json::Value run_test_incident(records::VerificationRegistry& registry);

}  // namespace corvane::conformance
