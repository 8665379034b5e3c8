/*
 * Implements the reference recorder agent's frame pipeline: each frame goes into a fixed-capacity
 * ring, then into the optional journal, and is then either checked against the trigger rules or
 * counted toward the post-trigger tail. Once the tail reaches post_trigger_needed_,
 * freeze_and_seal copies the ring oldest first into a telemetry block, seals the body, and resets
 * the ring, the pending trigger and the journal. flag_incident and recover_power_loss_package set
 * their own trigger record and seal at once through that same path. sealed_ keeps every package
 * returned.
 */
#include "agent/agent.h"

#include <cmath>

#include "core/errors.h"
#include "records/seal.h"

namespace corvane::agent {

namespace {

std::size_t frame_count(double seconds, double rate, const char* what) {
  const double n = std::floor(seconds * rate);
  // Written as !(n < 1e9), this also rejects a NaN or infinite product, for example from a huge
  // rate, before the cast to size_t.
  if (!std::isfinite(seconds) || seconds < 0.0 || !(n < 1e9)) {
    throw Refusal(std::string("The agent's ") + what + " must be a finite number of seconds, 0 or more.");
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

CorvaneAgent::CorvaneAgent(const json::Value& robot_identity, crypto::Bytes private_key, std::string signing_key_id,
                           AgentOptions options)
    : robot_(robot_identity),
      private_key_(std::move(private_key)),
      signing_key_id_(std::move(signing_key_id)),
      sample_rate_hz_(options.sample_rate_hz),
      window_seconds_(options.window_seconds) {
  if (!robot_.is_object()) throw Refusal("The robot identity must be a JSON object.");
  // The agent's own version replaces any agent_version the supplied identity carries, so every
  // package reports this agent.
  robot_.as_object().set("agent_version", AGENT_VERSION);
  // Checked before frame_count, so the frame counts are never computed from a zero, negative or
  // NaN rate.
  if (!std::isfinite(sample_rate_hz_) || sample_rate_hz_ <= 0.0) {
    throw Refusal("The agent's sample rate must be a positive number of frames per second.");
  }
  capacity_ = frame_count(window_seconds_, sample_rate_hz_, "window");
  // A zero capacity would make the modulo in push, newest and freeze_and_seal divide by zero.
  if (capacity_ == 0) throw Refusal("The agent's window must hold at least one frame.");
  // A tail of 0 is allowed; since the trigger frame itself is never counted, the next frame then
  // seals.
  post_trigger_needed_ = frame_count(options.post_trigger_seconds, sample_rate_hz_, "post-trigger tail");

  // The defaults are copied first and each override is set over them; the merged map is what
  // thresholds() returns, and its parsed form is what the rules use.
  thresholds_map_ = DEFAULT_THRESHOLDS;
  for (auto& [key, value] : options.thresholds) thresholds_map_.set(key, value);
  thresholds_ = Thresholds::from(thresholds_map_);

  // Opened only after every check above has passed, so a refused construction never reaches the
  // journal.
  if (options.journal_path) journal_.emplace(*options.journal_path, options.journal_sync);
}

void CorvaneAgent::push(json::Value frame) {
  // While filling, head_ is size modulo capacity: with capacity 3, the third push sets head_ to 0,
  // the oldest slot, ready for overwriting.
  if (ring_.size() < capacity_) {
    ring_.push_back(std::move(frame));
    head_ = ring_.size() % capacity_;
    ++count_;
    return;
  }
  // Once full, the frame at head_ is the oldest, so it is overwritten and head_ moves one slot on.
  ring_[head_] = std::move(frame);
  head_ = (head_ + 1) % capacity_;
  if (count_ < capacity_) ++count_;
}

void CorvaneAgent::clear_buffer() {
  ring_.clear();
  head_ = 0;
  count_ = 0;
}

// The slot just before head_; adding capacity_ first keeps the unsigned index from wrapping when
// head_ is 0, and at least one frame must be buffered.
const json::Value& CorvaneAgent::newest() const { return ring_[(head_ + capacity_ - 1) % capacity_]; }

std::optional<json::Value> CorvaneAgent::ingest_frame(const json::Value& frame) { return ingest(frame); }

std::optional<json::Value> CorvaneAgent::ingest_frame(json::Value&& frame) { return ingest(std::move(frame)); }

// Taken by value, so the const& overload copies the frame once and the && overload moves it all
// the way into the ring.
std::optional<json::Value> CorvaneAgent::ingest(json::Value frame) {
  // Checked before push, so a refused frame is neither buffered nor journalled.
  if (!frame.is_object()) throw Refusal("A telemetry frame must be a JSON object.");
  push(std::move(frame));
  if (journal_) journal_->append_frame(newest());
  if (!pending_) {
    // The frame that fires a rule opens the tail but is not counted in it.
    if (auto trigger = evaluate_rules(newest(), thresholds_)) {
      pending_ = std::move(trigger);
      post_count_ = 0;
    }
    return std::nullopt;
  }
  ++post_count_;
  // If sealing throws, pending_ stays set and post_count_ stays at or above the target, so the
  // next frame attempts the seal again.
  if (post_count_ >= post_trigger_needed_) return freeze_and_seal();
  return std::nullopt;
}

std::optional<json::Value> CorvaneAgent::flush() {
  // Without a pending trigger nothing is sealed, even when frames are buffered.
  if (!pending_) return std::nullopt;
  return freeze_and_seal();
}

std::optional<json::Value> CorvaneAgent::flag_incident(const std::string& source, const std::string& note) {
  // An empty window returns nothing instead of letting freeze_and_seal throw.
  if (count_ == 0) return std::nullopt;
  std::string detail = "Incident manually flagged by " + source + "; current rolling buffer sealed retroactively.";
  if (!note.empty()) detail += " Note: " + note;
  // Replaces any pending trigger and its tail count; the flag's time is that of the newest
  // buffered frame.
  pending_ = trigger_record("MANUAL_INCIDENT_FLAG", frame_time(newest()), "INFO", std::move(detail));
  post_count_ = 0;
  return freeze_and_seal();
}

void CorvaneAgent::shutdown() {
  if (journal_) journal_->append_shutdown_marker();
}

std::optional<json::Value> CorvaneAgent::recover_power_loss_package() {
  if (!journal_) return std::nullopt;
  const std::optional<std::string> text = journal_->read();
  if (!text) return std::nullopt;
  JournalEntries parsed = parse_journal(*text);
  // The journal is cleared as soon as it is parsed, whether or not a package follows.
  journal_->clear();
  if (parsed.entries.empty()) return std::nullopt;
  // A last entry that is the shutdown marker means the previous run ended cleanly, so nothing is
  // sealed.
  if (is_shutdown_marker(parsed.entries.back())) return std::nullopt;

  std::vector<json::Value> frames;
  for (auto& entry : parsed.entries) {
    // Only objects with a t_utc member count as frames; every other entry is dropped.
    if (entry.is_object() && entry.contains("t_utc")) frames.push_back(std::move(entry));
  }
  if (frames.empty()) return std::nullopt;

  const std::string last_time = frame_time(frames.back());
  // Anything this run had already buffered is discarded in favour of the journalled frames.
  clear_buffer();
  // More journalled frames than the capacity keep only the newest: 350 frames with a capacity of
  // 300 leave the last 300.
  for (auto& f : frames) push(std::move(f));
  pending_ = trigger_record("POWER_LOSS_UNCOMMANDED", last_time, "MODERATE",
                            "Telemetry journal from previous run ends without a commanded shutdown marker: "
                            "uncommanded power interruption. Persisted buffer sealed on recovery.");
  post_count_ = 0;
  return freeze_and_seal();
}

json::Value CorvaneAgent::freeze_and_seal() {
  if (count_ == 0) throw Refusal("The agent's window holds no frames to seal.");
  json::Array frames;
  frames.reserve(count_);
  // With capacity 300, 120 frames and head_ at 120, the oldest slot is (120 + 300 − 120) mod 300 =
  // 0; in a full ring with head_ at 37 it is slot 37.
  const std::size_t oldest = (head_ + capacity_ - count_) % capacity_;
  for (std::size_t i = 0; i < count_; ++i) frames.push_back(ring_[(oldest + i) % capacity_]);

  json::Object telemetry;
  telemetry.push_back("window_start_utc", frame_time(frames.front()));
  telemetry.push_back("window_end_utc", frame_time(frames.back()));
  telemetry.push_back("sample_rate_hz", sample_rate_hz_);
  telemetry.push_back("frames", std::move(frames));

  json::Object body;
  body.push_back("schema_version", records::SCHEMA_VERSION);
  body.push_back("package_id", records::new_package_id());
  body.push_back("robot", robot_);
  body.push_back("trigger", *pending_);
  body.push_back("telemetry", std::move(telemetry));

  json::Value package;
  try {
    package = records::seal_package(json::Value(std::move(body)), private_key_, signing_key_id_);
  } catch (const json::CanonicalError& e) {
    throw Refusal(std::string("Cannot seal the incident window: ") + e.what());
  }

  // Recorded before the ring is cleared, so sealed_packages() already lists this package when it
  // is returned.
  sealed_.push_back(package);
  clear_buffer();
  // The trigger is cleared before the journal is emptied, so that a failing truncation leaves an agent
  // that evaluates its rules again rather than one stuck waiting for a tail it already sealed.
  pending_.reset();
  post_count_ = 0;
  if (journal_) journal_->clear();
  return package;
}

}  // namespace corvane::agent
