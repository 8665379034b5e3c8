// The recorder agent's power-loss journal: JSON Lines, one frame per line, and a clean-shutdown marker.
//
// A frame line is the frame written compactly (no whitespace, "," and ":" separators), members in the
// frame's own order, every character outside ASCII as a \u escape and non-finite numbers as the tokens
// NaN, Infinity and -Infinity. Each append opens the file, writes one whole line and closes it again.
//
// Durability: with `sync` on (the default), every append and every truncation is forced to stable storage
// (fdatasync; the folder too when the file is first created) before it returns. The journal exists for
// the moment the power goes, and the frames just before that moment are the ones that explain it: a line
// left in the page cache would be lost with exactly those frames. At the agent's 10 Hz the flush costs a
// small share of the 100 ms between frames.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace corvane::agent {

// The exact marker line a commanded shutdown appends (without its line feed).
inline constexpr std::string_view CLEAN_SHUTDOWN_MARKER = R"({"corvane_journal_event": "CLEAN_SHUTDOWN"})";

// The journal line of a frame, without its line feed.
std::string journal_line(const json::Value& frame);

// Whether an entry is the clean-shutdown marker (exactly one member, corvane_journal_event: CLEAN_SHUTDOWN).
bool is_shutdown_marker(const json::Value& entry);

// The entries of a journal's text, in file order: lines that are empty or only white space are dropped,
// and a line that is not JSON (such as a last line cut short by the power loss) is skipped without
// affecting the others.
struct JournalEntries {
  std::vector<json::Value> entries;
  std::size_t unreadable_lines = 0;
};
JournalEntries parse_journal(std::string_view text);

class Journal {
 public:
  explicit Journal(std::filesystem::path path, bool sync = true) : path_(std::move(path)), sync_(sync) {}

  const std::filesystem::path& path() const { return path_; }

  // Appends the frame's line. Throws Refusal when the file cannot be written (nothing is half-written
  // in that case unless the disk filled mid-line; recovery skips such a line).
  void append_frame(const json::Value& frame);
  void append_shutdown_marker();
  // Empties the journal (creates it empty when absent). Throws Refusal when that fails.
  void clear();
  // The journal's whole text, or nothing when there is no journal file. Throws Refusal when it exists but
  // cannot be read.
  std::optional<std::string> read() const;

 private:
  std::filesystem::path path_;
  bool sync_;

  void append(std::string line);
};

}  // namespace corvane::agent
