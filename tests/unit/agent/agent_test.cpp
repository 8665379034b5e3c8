/*
 * Tests CorvaneAgent by feeding it synthetic 10 Hz frames from the sim helpers. They check when a
 * package is sealed, which frames its window holds, and how flush, manual flags, refused frames
 * and option validation behave. All agents share one key pair, so the seals can be checked against
 * the matching public key. feed reports the 0-based index of each frame that sealed a package.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/agent.h"
#include "core/errors.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/scenarios.h"

namespace corvane::agent {
namespace {

using sim::make_frame;
using sim::offset_time;
using sim::scenario_t0;

// The function-local static generates one key pair, on first use, for the whole test program.
const records::KeyPair& keys() {
  static const records::KeyPair k = records::generate_keypair();
  return k;
}

CorvaneAgent make_agent(AgentOptions options = {}) {
  return CorvaneAgent(sim::ROBOT_IDENTITY, keys().private_key, "CV-KEY-TEST-01", std::move(options));
}

// Frame i of a 10 Hz stream; `anomaly` makes it fire FORCEFUL_CONTACT.
json::Value frame_at(long i, bool anomaly = false) {
  // Frame i is i tenths of a second after the scenario start. A force of 95 N is above the default
  // 60 N safe-contact threshold, and 2 N is below it.
  return make_frame(offset_time(scenario_t0(), 0.1 * static_cast<double>(i)), {.force_n = anomaly ? 95.0 : 2.0});
}

std::string t_of(const json::Value& frame) { return frame.get("t_utc").as_string(); }

// Feeds frames first..last (inclusive), the anomaly at `trigger`; returns every package sealed on the way
// with the index of the frame that sealed it.
std::vector<std::pair<long, json::Value>> feed(CorvaneAgent& agent, long first, long last, long trigger = -1) {
  std::vector<std::pair<long, json::Value>> out;
  for (long i = first; i <= last; ++i) {
    // ingest_frame returns a package only on the frame that completes a trigger's tail.
    if (auto pkg = agent.ingest_frame(frame_at(i, i == trigger))) out.emplace_back(i, std::move(*pkg));
  }
  return out;
}

TEST(CorvaneAgent, SealsTheWindowAfterTheTail) {
  CorvaneAgent agent = make_agent();
  // At the 10.0 Hz rate reported in sample_rate_hz, 300 frames make a 30 s window and 50 frames a
  // 5 s tail.
  EXPECT_EQ(agent.buffer_capacity(), 300u);
  EXPECT_EQ(agent.post_trigger_frames(), 50u);
  // 1-based frame 400 fires; frame 450 seals frames 151..450.
  auto sealed = feed(agent, 0, 499, 399);
  ASSERT_EQ(sealed.size(), 1u);
  // Traced with 0-based indices: the trigger is at 399, the 50-frame tail ends at 449, and the
  // 300-frame window is 150..449.
  EXPECT_EQ(sealed[0].first, 449);
  const json::Value& pkg = sealed[0].second;

  std::vector<std::string> members;
  for (const auto& [k, v] : pkg.as_object()) members.push_back(k);
  // Member order is part of the package format, so the keys are compared as a sequence and not as
  // a set.
  EXPECT_EQ(members, (std::vector<std::string>{"schema_version", "package_id", "robot", "trigger", "telemetry", "seal"}));
  EXPECT_EQ(pkg.get("schema_version"), json::Value("1.0"));
  EXPECT_EQ(pkg.get("robot").get("agent_version"), json::Value(AGENT_VERSION));
  EXPECT_EQ(pkg.get("robot").get("serial_number"), json::Value("AEG-H1-2026-004417"));
  EXPECT_EQ(pkg.get("trigger").get("timestamp_utc"), json::Value(t_of(frame_at(399))));
  const json::Value& tel = pkg.get("telemetry");
  // Compact text is compared so that the rate must keep its decimal point and not be written as
  // the integer 10.
  EXPECT_EQ(json::compact(tel.get("sample_rate_hz")), "10.0");
  ASSERT_EQ(tel.get("frames").size(), 300u);
  EXPECT_EQ(tel.get("frames")[0], frame_at(150));
  EXPECT_EQ(tel.get("window_start_utc"), json::Value(t_of(frame_at(150))));
  EXPECT_EQ(tel.get("window_end_utc"), json::Value(t_of(frame_at(449))));
  EXPECT_TRUE(records::verify_seal(pkg, keys().public_key_hex).get("verified").as_bool());
  EXPECT_EQ(agent.sealed_packages().size(), 1u);
  EXPECT_EQ(agent.buffered_frames(), 50u);  // frames 450..499 after the seal
}

TEST(CorvaneAgent, TailWindowsAndNoCooldown) {
  CorvaneAgent agent = make_agent({.window_seconds = 2.0, .post_trigger_seconds = 0.5});  // 20 frames, tail 5
  // The trigger is at frame 2. Frames 3..6 are only four of the five tail frames, so nothing is
  // sealed yet.
  EXPECT_TRUE(feed(agent, 0, 6, 2).empty());
  // A second anomaly inside the tail completes it but is never a trigger of its own.
  auto first = agent.ingest_frame(frame_at(7, true));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get("telemetry").get("frames").size(), 8u);  // 0..7
  EXPECT_EQ(first->get("trigger").get("timestamp_utc"), json::Value(t_of(frame_at(2))));
  EXPECT_FALSE(agent.pending_trigger().has_value());
  // A seal empties the buffer, so the next window cannot reuse frames 0..7.
  EXPECT_EQ(agent.buffered_frames(), 0u);
  // No cool-down: the very next frame fires, and the next window holds only frames after the seal.
  EXPECT_TRUE(feed(agent, 8, 8, 8).empty());
  ASSERT_TRUE(agent.pending_trigger().has_value());
  // The trigger is at 8, and frames 9..13 are its five tail frames, so the window holds 8..13, six
  // frames.
  auto second = feed(agent, 9, 13);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].second.get("telemetry").get("window_start_utc"), json::Value(t_of(frame_at(8))));
  EXPECT_EQ(second[0].second.get("telemetry").get("frames").size(), 6u);
}

TEST(CorvaneAgent, ZeroTailSealsOnTheNextFrame) {
  CorvaneAgent agent = make_agent({.post_trigger_seconds = 0.0});
  // With a zero tail the trigger frame itself still does not seal. The next ingested frame does,
  // so the window ends at frame 4.
  EXPECT_TRUE(feed(agent, 0, 3, 3).empty());
  auto sealed = feed(agent, 4, 4);
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_EQ(sealed[0].second.get("telemetry").get("window_end_utc"), json::Value(t_of(frame_at(4))));
}

TEST(CorvaneAgent, FlushSealsAShortTail) {
  CorvaneAgent agent = make_agent();
  // Flushing with no trigger waiting returns nothing.
  EXPECT_FALSE(agent.flush().has_value());
  EXPECT_TRUE(feed(agent, 0, 120, 100).empty());  // stream ends 20 frames after the trigger
  auto pkg = agent.flush();
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->get("telemetry").get("window_end_utc"), json::Value(t_of(frame_at(120))));
  // The trigger is at 100 and only 20 of the 50 tail frames arrived. Frames 0..120 make 121
  // frames, which fits inside the 300-frame capacity.
  EXPECT_EQ(pkg->get("telemetry").get("frames").size(), 121u);
  // The first flush cleared the waiting trigger, so a second flush has nothing to seal.
  EXPECT_FALSE(agent.flush().has_value());
}

TEST(CorvaneAgent, ManualFlag) {
  CorvaneAgent agent = make_agent();
  // A flag on an empty buffer seals nothing.
  EXPECT_FALSE(agent.flag_incident("owner_app").has_value());
  agent.ingest_frame(frame_at(0));
  auto pkg = agent.flag_incident("owner_app");
  ASSERT_TRUE(pkg);
  // The manual trigger takes the time of the newest buffered frame and has INFO severity.
  EXPECT_EQ(json::compact(pkg->get("trigger")),
            R"({"code": "MANUAL_INCIDENT_FLAG", "timestamp_utc": "2026-07-15T09:00:00.000Z", "severity": "INFO", )"
            R"("detail": "Incident manually flagged by owner_app; current rolling buffer sealed retroactively."})");
  EXPECT_EQ(pkg->get("telemetry").get("frames").size(), 1u);

  // A flag replaces a trigger waiting for its tail and carries the note.
  feed(agent, 1, 5, 3);
  pkg = agent.flag_incident("manufacturer", "Checked.");
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->get("trigger").get("detail"),
            json::Value("Incident manually flagged by manufacturer; current rolling buffer sealed retroactively. "
                        "Note: Checked."));
  // The flag's time is that of frame 5, the newest frame, and not that of the replaced trigger at
  // frame 3.
  EXPECT_EQ(pkg->get("trigger").get("timestamp_utc"), json::Value(t_of(frame_at(5))));
  EXPECT_FALSE(agent.pending_trigger().has_value());
}

TEST(CorvaneAgent, BadFramesFailAfterBuffering) {
  CorvaneAgent agent = make_agent();
  json::Value bad = frame_at(0, true);
  bad["sensors"][1].as_object().erase("type");
  // The frame is refused during rule evaluation, after it was already appended to the buffer, and
  // no trigger is left waiting.
  EXPECT_THROW(agent.ingest_frame(bad), Refusal);
  EXPECT_EQ(agent.buffered_frames(), 1u);
  EXPECT_FALSE(agent.pending_trigger().has_value());

  // A value that is not an object is refused before buffering, so the count stays at 1.
  EXPECT_THROW(agent.ingest_frame(json::Value("not a frame")), Refusal);
  EXPECT_EQ(agent.buffered_frames(), 1u);
}

TEST(CorvaneAgent, NonFiniteFrameBlocksSealingUntilItLeavesTheWindow) {
  CorvaneAgent agent = make_agent({.window_seconds = 1.0, .post_trigger_seconds = 0.5});  // 10 frames, tail 5
  json::Value nan_frame = frame_at(0);
  nan_frame["sensors"][0]["reading"]["roll_rad"] = std::numeric_limits<double>::quiet_NaN();
  agent.ingest_frame(nan_frame);
  feed(agent, 1, 7, 3);
  // The trigger is at 3, and its tail 4..8 ends here. The sealed window would still hold the NaN
  // frame 0, so sealing is refused while the trigger keeps waiting.
  EXPECT_THROW(agent.ingest_frame(frame_at(8)), Refusal);  // tail complete, frame 0 still buffered
  EXPECT_THROW(agent.ingest_frame(frame_at(9)), Refusal);
  ASSERT_TRUE(agent.pending_trigger().has_value());
  EXPECT_TRUE(agent.sealed_packages().empty());
  // The 10-frame buffer now holds 1..10, so the seal goes through with the original trigger time.
  auto pkg = agent.ingest_frame(frame_at(10));  // frame 0 has left the window
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->get("trigger").get("timestamp_utc"), json::Value(t_of(frame_at(3))));
  EXPECT_EQ(pkg->get("telemetry").get("window_start_utc"), json::Value(t_of(frame_at(1))));
}

TEST(CorvaneAgent, ConfigurationAndValidation) {
  CorvaneAgent agent = make_agent({.sample_rate_hz = 5.5, .window_seconds = 15.0, .post_trigger_seconds = 1.0,
                                   .thresholds = {{"fall_pitch_rad", 1.1}, {"site_note", "lab"}}});
  // 15 s × 5.5 Hz = 82.5, rounded down to 82. The tail of 1 s × 5.5 Hz = 5.5 becomes 5.
  EXPECT_EQ(agent.buffer_capacity(), 82u);
  EXPECT_EQ(agent.post_trigger_frames(), 5u);
  const json::Object th = agent.thresholds();
  // Given thresholds override the defaults key by key. Defaults not given, such as
  // safe_contact_force_n, stay, and unknown keys such as site_note are kept.
  EXPECT_EQ(th.get("fall_pitch_rad"), json::Value(1.1));
  EXPECT_EQ(th.get("safe_contact_force_n"), json::Value(60.0));
  EXPECT_EQ(th.get("site_note"), json::Value("lab"));
  EXPECT_EQ(th.size(), 6u);

  json::Value identity = sim::ROBOT_IDENTITY;
  identity["agent_version"] = "9.9";
  CorvaneAgent replaced(identity, keys().private_key, "K");
  // The agent_version in the identity is replaced by the agent's own AGENT_VERSION.
  EXPECT_EQ(replaced.robot_identity().get("agent_version"), json::Value(AGENT_VERSION));

  // Each lambda builds an agent that the constructor must refuse. For example, 0.05 s at 10 Hz is
  // half a frame, which is under the one-frame minimum.
  const std::pair<const char*, std::function<void()>> bad[] = {
      {"identity not an object", [] { CorvaneAgent(json::Value("robot"), keys().private_key, "K"); }},
      {"zero rate", [] { make_agent({.sample_rate_hz = 0.0}); }},
      {"window under one frame", [] { make_agent({.window_seconds = 0.05}); }},
      {"negative tail", [] { make_agent({.post_trigger_seconds = -1.0}); }},
      {"threshold of the wrong type", [] { make_agent({.thresholds = {{"human_standoff_m", "near"}}}); }},
  };
  for (const auto& [name, construct] : bad) EXPECT_THROW(construct(), Refusal) << name;
}

TEST(CorvaneAgent, StagedIncidentSealsAtFrame350) {
  CorvaneAgent agent = make_agent();
  sim::PyRandom rng(42);
  // The seeded generator makes the staged incident repeat exactly, so the seal frame and the
  // trigger text can be fixed.
  const json::Array frames = sim::generate_incident_frames(10.0, rng);
  std::vector<std::pair<std::size_t, json::Value>> sealed;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (auto pkg = agent.ingest_frame(frames[i])) sealed.emplace_back(i, std::move(*pkg));
  }
  ASSERT_EQ(sealed.size(), 1u);
  // The seal at index 350 ends a 300-frame window that starts at index 51, 29.9 s earlier. The
  // trigger was 50 frames, or 5 s, before the seal.
  EXPECT_EQ(sealed[0].first, 350u);
  const json::Value& pkg = sealed[0].second;
  // The severity is SEVERE because 141.7 N is more than twice the 60 N threshold.
  EXPECT_EQ(json::compact(pkg.get("trigger")),
            R"({"code": "FORCEFUL_CONTACT", "timestamp_utc": "2026-07-15T14:32:35.000Z", "severity": "SEVERE", )"
            R"("detail": "Contact force of 141.7 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact )"
            R"(threshold of 60 N."})");
  EXPECT_EQ(pkg.get("telemetry").get("frames").size(), 300u);
  EXPECT_EQ(pkg.get("telemetry").get("window_start_utc"), json::Value("2026-07-15T14:32:10.100Z"));
  EXPECT_EQ(pkg.get("telemetry").get("window_end_utc"), json::Value("2026-07-15T14:32:40.000Z"));
  // The down phase fires FALL at frame 351, whose tail never completes.
  ASSERT_TRUE(agent.pending_trigger().has_value());
  EXPECT_EQ(agent.pending_trigger()->get("code"), json::Value("FALL"));
  EXPECT_EQ(agent.pending_trigger()->get("timestamp_utc"), frames[351].get("t_utc"));
}

}  // namespace
}  // namespace corvane::agent
