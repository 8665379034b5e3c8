// The reference recorder agent.
//
// Fed one telemetry frame at a time, the agent keeps a rolling window of the newest frames, evaluates the
// trigger rules (agent/rules.h) on each, and when one fires waits for a post-trigger tail of frames, then
// freezes the window and seals it into a sealed package. A manual flag seals the current window at once;
// a power-loss journal lets the next start seal what the previous run buffered when it ended without a
// commanded shutdown.
//
// Window and tail are counts of frames (frames are taken to arrive at the declared rate). An agent is
// driven by one thread at a time and takes no locks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/journal.h"
#include "agent/rules.h"
#include "core/crypto.h"
#include "core/json.h"

namespace corvane::agent {

inline constexpr const char* AGENT_VERSION = "0.2.0-prototype";

// What the conformance suite needs from any recorder agent, the reference one or a manufacturer's.
class RecorderAgent {
 public:
  virtual ~RecorderAgent() = default;
  // A sealed package when this frame completed a post-trigger tail.
  virtual std::optional<json::Value> ingest_frame(const json::Value& frame) = 0;
  // Seals at once when a trigger is pending.
  virtual std::optional<json::Value> flush() = 0;
  // Seals the current window as a manual flag; nothing when the window is empty.
  virtual std::optional<json::Value> flag_incident(const std::string& source, const std::string& note = "") = 0;
  // Seals the previous run's journal when that run ended without a commanded shutdown.
  virtual std::optional<json::Value> recover_power_loss_package() = 0;
  virtual double sample_rate_hz() const = 0;
  virtual std::size_t buffer_capacity() const = 0;
  virtual json::Object thresholds() const = 0;
};

// Makes a fresh agent, journalling to the given path when one is given.
using AgentFactory =
    std::function<std::unique_ptr<RecorderAgent>(const std::optional<std::filesystem::path>& journal_path)>;

struct AgentOptions {
  double sample_rate_hz = 10.0;
  double window_seconds = 30.0;
  double post_trigger_seconds = 5.0;
  json::Object thresholds = {};  // overrides laid over DEFAULT_THRESHOLDS
  std::optional<std::filesystem::path> journal_path = std::nullopt;
  // Force each journal line to stable storage before ingest returns (see agent/journal.h).
  bool journal_sync = true;
};

class CorvaneAgent : public RecorderAgent {
 public:
  // Throws Refusal for an identity that is not an object, a rate, window or tail that gives no usable
  // buffer, and thresholds of the wrong type.
  CorvaneAgent(const json::Value& robot_identity, crypto::Bytes private_key, std::string signing_key_id,
               AgentOptions options = {});

  // Appends the frame to the window and the journal, then runs the rules (no pending trigger) or counts
  // the tail (pending trigger). Throws Refusal for a frame that is not an object (nothing is buffered),
  // for a frame that lacks what a rule needs (the frame stays buffered and journalled, nothing becomes
  // pending), for a journal that cannot be written, and when sealing fails (a non-finite number in the
  // window; state is left as it was, so each later frame retries).
  std::optional<json::Value> ingest_frame(const json::Value& frame) override;
  std::optional<json::Value> ingest_frame(json::Value&& frame);
  std::optional<json::Value> flush() override;
  std::optional<json::Value> flag_incident(const std::string& source, const std::string& note = "") override;
  // Appends the clean-shutdown marker to the journal; changes no other state.
  void shutdown();
  std::optional<json::Value> recover_power_loss_package() override;

  double sample_rate_hz() const override { return sample_rate_hz_; }
  std::size_t buffer_capacity() const override { return capacity_; }
  json::Object thresholds() const override { return thresholds_map_; }

  double window_seconds() const { return window_seconds_; }
  std::size_t post_trigger_frames() const { return post_trigger_needed_; }
  const json::Value& robot_identity() const { return robot_; }
  std::size_t buffered_frames() const { return count_; }
  const std::optional<json::Value>& pending_trigger() const { return pending_; }
  // Every package this agent sealed, oldest first.
  const std::vector<json::Value>& sealed_packages() const { return sealed_; }

 private:
  json::Value robot_;
  crypto::Bytes private_key_;
  std::string signing_key_id_;
  double sample_rate_hz_;
  double window_seconds_;
  std::size_t capacity_;
  std::size_t post_trigger_needed_;
  json::Object thresholds_map_;
  Thresholds thresholds_;
  std::optional<Journal> journal_;

  // Ring buffer: `count_` frames ending just before `head_`.
  std::vector<json::Value> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  std::optional<json::Value> pending_;
  std::size_t post_count_ = 0;
  std::vector<json::Value> sealed_;

  std::optional<json::Value> ingest(json::Value frame);
  void push(json::Value frame);
  void clear_buffer();
  const json::Value& newest() const;
  json::Value freeze_and_seal();
};

}  // namespace corvane::agent
