/*
 * Tests the agent's telemetry journal. journal_line writes each frame as one compact line, and
 * parse_journal reads lines back. Every ingested frame is appended until a seal empties the file.
 * A journal whose last entry is not the clean-shutdown marker is sealed on recovery as a
 * power-loss package. Failed journal writes turn into Refusal. Each test journals into its own
 * TempDir.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "agent/agent.h"
#include "core/errors.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/scenarios.h"
#include "support/support.h"

namespace corvane::agent {
namespace {

using corvane::testing::read_text;
using corvane::testing::TempDir;
using corvane::testing::write_text;

const records::KeyPair& keys() {
  static const records::KeyPair k = records::generate_keypair();
  return k;
}

CorvaneAgent journalled(const std::filesystem::path& journal, AgentOptions options = {}) {
  options.journal_path = journal;
  return CorvaneAgent(sim::ROBOT_IDENTITY, keys().private_key, "CV-KEY-TEST-01", std::move(options));
}

json::Value frame_at(long i, bool anomaly = false) {
  return sim::make_frame(sim::offset_time(sim::scenario_t0(), 0.1 * static_cast<double>(i)),
                         {.force_n = anomaly ? 95.0 : 2.0});
}

// Builds the expected journal text: one line per frame, each ending in a newline.
std::string journal_of(long first, long last) {
  std::string text;
  for (long i = first; i <= last; ++i) text += journal_line(frame_at(i)) + "\n";
  return text;
}

TEST(Journal, LineFormatAndShutdownMarker) {
  json::Value frame = json::Object{{"t_utc", "2026-07-15T09:00:00.000Z"},
                                   {"v", std::numeric_limits<double>::quiet_NaN()},
                                   {"w", -std::numeric_limits<double>::infinity()},
                                   {"note", "caf\xc3\xa9 \xf0\x9f\x90\x95"},
                                   {"n", 10.0},
                                   {"i", 10}};
  EXPECT_EQ(journal_line(frame),
            R"({"t_utc":"2026-07-15T09:00:00.000Z","v":NaN,"w":-Infinity,"note":"caf\u00e9 \ud83d\udc15","n":10.0,"i":10})");

  TempDir dir;
  CorvaneAgent agent = journalled(dir / "j.cvjournal");
  agent.ingest_frame(frame);
  agent.shutdown();
  // The shutdown marker is a line of its own after the frames, written with a space after the
  // colon, unlike frame lines.
  EXPECT_EQ(read_text(dir / "j.cvjournal"),
            journal_line(frame) + "\n" + "{\"corvane_journal_event\": \"CLEAN_SHUTDOWN\"}\n");
  // The line reads back to the same frame, NaN included.
  const JournalEntries back = parse_journal(read_text(dir / "j.cvjournal"));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(journal_line(back.entries[0]), journal_line(frame));
  EXPECT_TRUE(is_shutdown_marker(back.entries[1]));
}

TEST(Journal, HoldsEveryFrameUntilASealEmptiesIt) {
  TempDir dir;
  const auto path = dir / "j.cvjournal";
  CorvaneAgent agent = journalled(path, {.window_seconds = 1.0, .post_trigger_seconds = 0.5});  // 10 frames
  for (long i = 0; i < 20; ++i) agent.ingest_frame(frame_at(i));
  // The journal is not trimmed to the 10-frame window, so all 20 lines stay until a seal.
  EXPECT_EQ(read_text(path), journal_of(0, 19));  // more than the window holds
  for (long i = 20; i < 25; ++i) agent.ingest_frame(frame_at(i, i == 20));
  // The trigger is at 20, and its tail is 21..25, so frame 25 seals and the journal is truncated
  // to zero bytes rather than deleted.
  ASSERT_TRUE(agent.ingest_frame(frame_at(25)).has_value());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(Journal, RecoveryOutcomes) {
  const std::string marker = "{\"corvane_journal_event\": \"CLEAN_SHUTDOWN\"}\n";
  struct Case {
    const char* name;
    std::string journal;   // file content; "<none>" for no file
    long frames;           // frames in the recovered package; 0 for none
    const char* first_t;   // window start of the package
    const char* last_t;    // trigger time and window end
  };
  // Only a marker as the last entry counts as a clean shutdown. Blank, garbage, non-frame and torn
  // lines are skipped. A torn line after a marker therefore leaves the marker last, and nothing is
  // recovered.
  const Case cases[] = {
      {"no journal file", "<none>", 0, nullptr, nullptr},
      {"empty journal", "", 0, nullptr, nullptr},
      {"clean shutdown last", journal_of(0, 9) + marker, 0, nullptr, nullptr},
      {"only blank lines", "\n  \n\t\n", 0, nullptr, nullptr},
      {"only non-frame entries", "[1,2]\n{\"x\":1}\n", 0, nullptr, nullptr},
      {"400 frames keep the newest 300", journal_of(0, 399), 300, "2026-07-15T09:00:10.000Z",
       "2026-07-15T09:00:39.900Z"},
      {"torn last line", journal_of(0, 9) + journal_line(frame_at(10)).substr(0, 37), 10,
       "2026-07-15T09:00:00.000Z", "2026-07-15T09:00:00.900Z"},
      {"garbage and blank lines in between", journal_of(0, 1) + "\x01\xff garbage\n\n" + journal_of(2, 2), 3,
       "2026-07-15T09:00:00.000Z", "2026-07-15T09:00:00.200Z"},
      {"frames before an earlier marker count", journal_of(0, 1) + marker + journal_of(2, 3), 4,
       "2026-07-15T09:00:00.000Z", "2026-07-15T09:00:00.300Z"},
      {"marker then a torn line", journal_of(0, 1) + marker + "{\"t_utc\":\"2026", 0, nullptr, nullptr},
      {"carriage returns", "\r\n" + journal_line(frame_at(0)) + "\r\n", 1, "2026-07-15T09:00:00.000Z",
       "2026-07-15T09:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "j.cvjournal";
    if (c.journal != "<none>") write_text(path, c.journal);
    CorvaneAgent agent = journalled(path);
    auto pkg = agent.recover_power_loss_package();
    if (c.journal != "<none>") {
      // Recovery empties an existing journal whether or not it seals anything.
      EXPECT_EQ(read_text(path), "");  // emptied whatever the outcome
    }
    if (c.frames == 0) {
      EXPECT_FALSE(pkg.has_value());
      continue;
    }
    ASSERT_TRUE(pkg.has_value());
    // The power-loss trigger takes the time of the newest recovered frame and has MODERATE
    // severity. With 400 frames, the newest 300, indices 100..399, are kept.
    EXPECT_EQ(json::compact(pkg->get("trigger")),
              std::string(R"({"code": "POWER_LOSS_UNCOMMANDED", "timestamp_utc": ")") + c.last_t +
                  R"(", "severity": "MODERATE", "detail": "Telemetry journal from previous run ends without a )"
                  R"(commanded shutdown marker: uncommanded power interruption. Persisted buffer sealed on recovery."})");
    EXPECT_EQ(pkg->get("telemetry").get("frames").size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(pkg->get("telemetry").get("window_start_utc"), json::Value(c.first_t));
    EXPECT_EQ(pkg->get("telemetry").get("window_end_utc"), json::Value(c.last_t));
    EXPECT_TRUE(records::verify_seal(*pkg).get("verified").as_bool());
    // Recovery leaves nothing in the live buffer.
    EXPECT_EQ(agent.buffered_frames(), 0u);
  }
}

TEST(Journal, PowerLossAndShutdownAcrossAgents) {
  TempDir dir;
  const auto path = dir / "j.cvjournal";
  {
    CorvaneAgent first = journalled(path);
    for (long i = 0; i < 100; ++i) first.ingest_frame(frame_at(i));
    first.shutdown();
  }
  // The first agent ended with shutdown, so the marker is last and recovery returns nothing while
  // emptying the file.
  EXPECT_FALSE(journalled(path).recover_power_loss_package().has_value());
  {
    CorvaneAgent first = journalled(path);
    for (long i = 0; i < 100; ++i) first.ingest_frame(frame_at(i));
  }
  // The second agent is destroyed without shutdown, so its 100 frames come back as a power-loss
  // package.
  auto pkg = journalled(path).recover_power_loss_package();
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->get("telemetry").get("frames").size(), 100u);
  EXPECT_EQ(pkg->get("telemetry").get("frames")[99], frame_at(99));
  // The previous recovery emptied the journal, so a later agent finds nothing.
  EXPECT_FALSE(journalled(path).recover_power_loss_package().has_value());  // nothing twice
}

TEST(Journal, WriteFailuresFailTheOperation) {
  TempDir dir;
  // The journal's parent folder is never created, so every journal write fails.
  CorvaneAgent agent = journalled(dir / "missing-folder" / "j.cvjournal");
  try {
    agent.ingest_frame(frame_at(0, true));
    ADD_FAILURE() << "no error";
  } catch (const Refusal& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write the telemetry journal"), std::string::npos) << e.what();
  }
  EXPECT_EQ(agent.buffered_frames(), 1u);            // appended before the journal write
  EXPECT_FALSE(agent.pending_trigger().has_value());  // rules never ran
  // Shutdown writes the marker, so it fails too.
  EXPECT_THROW(agent.shutdown(), Refusal);
  // The manual flag seals, then fails emptying the journal: the package is kept and no trigger is left
  // waiting.
  EXPECT_THROW(agent.flag_incident("owner_app"), Refusal);
  // The flag seals the single buffered frame and keeps the package before truncating the journal
  // fails.
  EXPECT_EQ(agent.sealed_packages().size(), 1u);
  EXPECT_FALSE(agent.pending_trigger().has_value());
  EXPECT_EQ(agent.buffered_frames(), 0u);
}

}  // namespace
}  // namespace corvane::agent
