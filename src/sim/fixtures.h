// Sealed sample packages for tests and for `corvane sample`: the staged mock incident, or one trigger
// code's staged scenario, run through a reference agent (10 Hz, 30 s window, 5 s tail, default thresholds,
// the mock robot identity) and sealed with a fresh Ed25519 key.
//
// In tests, include "support/mock_package.h" (or this header) and link corvane_sim:
//   const auto& sample = corvane::testing::staged_incident_package();
//   sample.package          // the sealed package (FORCEFUL_CONTACT, SEVERE, 300 frames)
//   sample.public_key_hex   // its key, e.g. for a KeyRegistry
//   sample.signing_key_id   // "CV-KEY-DEMO-001"
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace corvane::sim {

inline constexpr const char* SAMPLE_SIGNING_KEY_ID = "CV-KEY-DEMO-001";

struct SealedSample {
  json::Value package;
  std::string public_key_hex;
  std::string signing_key_id;
};

// Made once per process (thread-safe) and shared: copy the package before changing it.
const SealedSample& staged_incident_package();
// Any of the eight trigger codes; made once per code and process. Throws Refusal for an unknown code.
const SealedSample& scenario_package(std::string_view code);

// Fresh every call (new key, new report ID; the mock incident draws new noise from the shared source).
SealedSample seal_staged_incident(const std::string& signing_key_id = SAMPLE_SIGNING_KEY_ID);
SealedSample seal_trigger_scenario(std::string_view code, const std::string& signing_key_id = SAMPLE_SIGNING_KEY_ID);

}  // namespace corvane::sim

namespace corvane::testing {
using sim::scenario_package;
using sim::SealedSample;
using sim::staged_incident_package;
}  // namespace corvane::testing
