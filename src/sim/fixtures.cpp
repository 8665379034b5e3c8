/*
 * Builds sealed sample packages by running a reference agent over generated frames, each time with
 * a freshly generated key pair whose public half is returned with the package. Two process-wide
 * caches hand out shared references: one for the staged incident and one per trigger code. Failed
 * runs raise Refusal and are not cached.
 */
#include "sim/fixtures.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "agent/agent.h"
#include "core/errors.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/staging.h"

namespace corvane::sim {

namespace {

agent::AgentFactory reference_factory(const records::KeyPair& keys, const std::string& key_id) {
  // The key pair is captured by reference, so the factory may only be called while the caller's
  // keys are alive; seal_trigger_scenario keeps them in scope until stage_trigger has returned.
  return [&keys, key_id](const std::optional<std::filesystem::path>& journal) {
    return std::make_unique<agent::CorvaneAgent>(ROBOT_IDENTITY, keys.private_key, key_id,
                                                 agent::AgentOptions{.journal_path = journal});
  };
}

}  // namespace

SealedSample seal_staged_incident(const std::string& signing_key_id) {
  const records::KeyPair keys = records::generate_keypair();
  agent::CorvaneAgent agent(ROBOT_IDENTITY, keys.private_key, signing_key_id);
  auto package = run_stream(agent, generate_incident_frames(10.0));
  // run_stream yields no package when no trigger fired within the stream.
  if (!package) throw Refusal("Staged scenario did not produce an incident.");
  return {std::move(*package), keys.public_key_hex, signing_key_id};
}

SealedSample seal_trigger_scenario(std::string_view code, const std::string& signing_key_id) {
  const records::KeyPair keys = records::generate_keypair();
  const std::filesystem::path dir = make_temp_folder("corvane_sample_");
  std::optional<json::Value> package;
  // The temporary folder is removed on both the exception path and the normal path, with removal
  // errors ignored. The Refusal for an empty result is thrown only after this cleanup.
  try {
    package = stage_trigger(code, reference_factory(keys, signing_key_id), dir);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!package) throw Refusal("Staged scenario for " + std::string(code) + " did not produce an incident.");
  return {std::move(*package), keys.public_key_hex, signing_key_id};
}

const SealedSample& staged_incident_package() {
  // The language makes this initialization thread-safe. If sealing throws, nothing is stored, and
  // the next call tries again.
  static const SealedSample sample = seal_staged_incident();
  return sample;
}

const SealedSample& scenario_package(std::string_view code) {
  static std::mutex mutex;
  static std::map<std::string, SealedSample, std::less<>> cache;
  // The lock is held for the whole sealing run, so the first calls for different codes are
  // serialized. std::less<> lets find take the string_view without building a string. std::map
  // nodes never move, so returned references stay valid.
  std::lock_guard lock(mutex);
  auto it = cache.find(code);
  if (it == cache.end()) it = cache.emplace(std::string(code), seal_trigger_scenario(code)).first;
  return it->second;
}

}  // namespace corvane::sim
