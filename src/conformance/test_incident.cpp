/*
 * Runs one end-to-end sample incident. A fresh key pair and a one-entry registry for it are made,
 * a reference agent is fed the generated incident frames, and the sealed package is verified
 * against that registry. Only a package that passes is registered and summarised.
 */
#include "conformance/test_incident.h"

#include "agent/agent.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/staging.h"

namespace corvane::conformance {

json::Value run_test_incident(records::VerificationRegistry& registry) {
  const records::KeyPair keys = records::generate_keypair();
  // The registry holds only the new public key under the demo id, so verification also
  // authenticates the signing key.
  const records::KeyRegistry one_key({{DEMO_SIGNING_KEY_ID, keys.public_key_hex}});

  agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys.private_key, DEMO_SIGNING_KEY_ID);
  // run_stream yields nothing when the frames never trigger an incident, which is reported as a
  // failure.
  const std::optional<json::Value> package = sim::run_stream(agent, sim::generate_incident_frames(10.0));
  if (!package) return json::Object{{"ok", false}, {"detail", "Staged scenario did not produce an incident."}};

  const json::Value verification = records::full_verification(*package, &one_key);
  if (!verification.get("verified").as_bool()) {
    return json::Object{{"ok", false},
                        {"detail", "Test package failed verification: " + verification.get("detail").string_or("")}};
  }
  // Registration comes only after verification passed, so every earlier return leaves the registry
  // untouched.
  registry.register_package(*package);

  const json::Value& trigger = package->get("trigger");
  json::Object result;
  result.push_back("ok", true);
  result.push_back("package_id", package->get("package_id"));
  result.push_back("trigger_code", trigger.get("code"));
  result.push_back("severity", trigger.get("severity"));
  result.push_back("detail", trigger.get("detail"));
  // frame_count is the size of telemetry.frames, which is 0 when that member is missing or not an
  // array or object.
  result.push_back("frame_count", static_cast<long long>(package->get("telemetry").get("frames").size()));
  result.push_back("sealed_package_text", json::pretty(*package));
  return result;
}

}  // namespace corvane::conformance
