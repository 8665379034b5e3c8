// The chain-of-custody log: recording, listing order and filter, file format, unreadable files, concurrency.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "records/custody.h"
#include "support/support.h"

namespace corvane::records {
namespace {

using testing::TempDir;

// record_access appends one event to the log and returns it; list_events reads the log back.
TEST(Custody, RecordsEventsAndListsThemNewestFirst) {
  TempDir dir;
  auto log = dir / "custody_log.json";
  json::Value first = record_access(log, "CVR-20260715-45D1BC5D", "download", "pdf", "summary", "ann@example.com");
  // Empty view and actor arguments are stored as "summary" and "unknown".
  json::Value second = record_access(log, "CVR-20260715-00000001", "view", "json", "", "");

  // Members in their fixed order; an empty view and actor take their defaults.
  std::vector<std::string> names;
  for (const auto& [k, v] : second.as_object()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"report_id", "action", "format", "view", "actor_email", "timestamp_utc"}));
  EXPECT_EQ(second.get("view"), json::Value("summary"));
  EXPECT_EQ(second.get("actor_email"), json::Value("unknown"));
  EXPECT_EQ(first.get("actor_email"), json::Value("ann@example.com"));
  EXPECT_EQ(first.get("timestamp_utc").as_string().back(), 'Z');

  // list_events returns events newest first, the reverse of the file order.
  json::Value all = list_events(log);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], second);  // the later one first
  EXPECT_EQ(all[1], first);

  // The file holds the array in recording order, two-space indented, ASCII only, no final newline.
  std::string text = testing::read_text(log);
  EXPECT_EQ(text, json::pretty(json::Array{first, second}, true));
  EXPECT_NE(text.back(), '\n');
}

TEST(Custody, FilterMatchesTheWholeReportIdOnly) {
  TempDir dir;
  auto log = dir / "custody_log.json";
  // The view and actor arguments may be omitted.
  record_access(log, "CVR-20260715-45D1BC5D", "download", "pdf");
  record_access(log, "CVR-20260715-45D1BC5E", "download", "json");
  EXPECT_EQ(list_events(log, "CVR-20260715-45D1BC5D").size(), 1u);
  // Matching is on the whole report id, so an id missing one final character finds nothing.
  EXPECT_EQ(list_events(log, "CVR-20260715-45D1BC5").size(), 0u);  // a prefix matches nothing
  EXPECT_EQ(list_events(log, "").size(), 2u);                       // empty filter: everything
}

TEST(Custody, NonAsciiTextIsEscapedInTheFile) {
  TempDir dir;
  auto log = dir / "custody_log.json";
  record_access(log, "CVR-1", "share", "email", "summary", "jos\xC3\xA9@example.com");
  EXPECT_NE(testing::read_text(log).find("jos\\u00e9@example.com"), std::string::npos);
  EXPECT_EQ(list_events(log)[0].get("actor_email"), json::Value("jos\xC3\xA9@example.com"));
}

TEST(Custody, ListingSortsByTimeAndKeepsFileOrderForEqualTimes) {
  TempDir dir;
  auto log = dir / "custody_log.json";
  auto ev = [](const char* id, const char* t) {
    return json::Value(json::Object{{"report_id", id}, {"action", "view"}, {"format", "pdf"}, {"view", "summary"},
                                    {"actor_email", "unknown"}, {"timestamp_utc", t}});
  };
  // The file is written directly to control the timestamps; b and d share a time, a is half a
  // second earlier, and c is earlier still.
  testing::write_text(log, json::pretty(json::Array{ev("a", "2026-07-15T14:32:05Z"), ev("b", "2026-07-15T14:32:05.500000Z"),
                                                    ev("c", "2026-07-15T14:32:04Z"), ev("d", "2026-07-15T14:32:05.500000Z")}));
  std::string order;
  json::Value listed = list_events(log);
  for (const json::Value& e : listed.as_array()) order += e.get("report_id").as_string();
  // Half a second after 14:32:05 is newer than 14:32:05 itself, although "Z" sorts after "." as text.
  EXPECT_EQ(order, "bdac");
}

TEST(Custody, UnreadableLogListsEmptyAndIsNeverReplaced) {
  // Malformed JSON, an object instead of an array, a bare string and an empty file all count as
  // unreadable.
  const std::vector<std::string> bad = {"{not json", "{\"events\": []}", "\"text\"", ""};
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    TempDir dir;
    auto log = dir / "custody_log.json";
    testing::write_text(log, content);
    EXPECT_EQ(list_events(log).size(), 0u);
    // Recording into an unreadable log throws a Refusal rather than replacing the file, and the
    // next line checks the file is unchanged.
    EXPECT_THROW(record_access(log, "CVR-1", "download", "pdf"), Refusal);
    EXPECT_EQ(testing::read_text(log), content);
  }
  TempDir dir;
  // A missing file lists as empty rather than failing.
  EXPECT_EQ(list_events(dir / "missing.json").size(), 0u);
}

TEST(Custody, AFileThatCannotBeWrittenFailsTheRecording) {
  TempDir dir;
  // A directory at the log path makes the write fail, and the failure must reach the caller as an
  // exception.
  std::filesystem::create_directory(dir / "custody_log.json");  // a folder where the file should be
  EXPECT_THROW(record_access(dir / "custody_log.json", "CVR-1", "download", "pdf"), std::exception);
}

TEST(Custody, ConcurrentRecordingsLoseNothing) {
  TempDir dir;
  auto log = dir / "custody_log.json";
  // Four threads each record fifteen events, sixty in all; any interleaved read and rewrite of the
  // file would show as a lower count.
  constexpr int threads = 4, each = 15;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) record_access(log, "CVR-" + std::to_string(t), "download", "json");
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(list_events(log).size(), static_cast<std::size_t>(threads * each));
  // Each thread's fifteen events are found under its own report id.
  for (int t = 0; t < threads; ++t) EXPECT_EQ(list_events(log, "CVR-" + std::to_string(t)).size(), std::size_t{each});
}

}  // namespace
}  // namespace corvane::records
