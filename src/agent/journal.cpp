/*
 * Appends frames and a shutdown marker to a JSON Lines journal, and reads it back. Each append
 * opens the file, writes the whole line with its line feed, optionally forces it to disk and
 * closes it, so no descriptor stays open between calls. parse_journal splits the text back into
 * entries and counts the lines that fail to parse. Every file failure becomes a Refusal naming the
 * path and the system error.
 */
#include "agent/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"

namespace corvane::agent {

std::string journal_line(const json::Value& frame) {
  json::WriteOptions opts;
  opts.ascii = true;
  opts.allow_nan = true;
  return json::write(frame, opts);
}

bool is_shutdown_marker(const json::Value& entry) {
  if (!entry.is_object() || entry.size() != 1) return false;
  const json::Value* v = entry.find("corvane_journal_event");
  return v && v->is_string() && v->as_string() == "CLEAN_SHUTDOWN";
}

JournalEntries parse_journal(std::string_view text) {
  JournalEntries out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // When the last line has no line feed, end is text.size() and pos moves past the end, which
    // stops the loop. A trailing line feed likewise yields no empty extra line.
    pos = end + 1;
    bool blank = true;
    for (char c : line) blank = blank && std::isspace(static_cast<unsigned char>(c));
    if (blank) continue;
    try {
      out.entries.push_back(json::parse(line));
    } catch (const json::ParseError&) {
      // Only parse errors are counted; any other exception leaves the function.
      ++out.unreadable_lines;
    }
  }
  return out;
}

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int err) {
  throw Refusal("Cannot " + std::string(what) + " the telemetry journal '" + path.string() + "': " +
                std::strerror(err));
}

void sync_folder(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the file's own data is already on disk
  ::fsync(fd);
  ::close(fd);
}

void write_all(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, because close may overwrite it.
      const int err = errno;
      ::close(fd);
      fail(path, "write", err);
    }
    // After a short write, the unwritten rest stays in data for the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void finish(int fd, bool sync, const std::filesystem::path& path) {
  if (sync && ::fdatasync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(path, "write", err);
  }
  if (::close(fd) != 0) fail(path, "write", errno);
}

}  // namespace

void Journal::append(std::string line) {
  line.push_back('\n');
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool created = false;
  // Opening without O_CREAT first shows whether this call made the file. Only a newly made file's
  // folder entry is synced below.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0) fail(path_, "write", errno);
  write_all(fd, line, path_);
  finish(fd, sync_, path_);
  if (created && sync_) sync_folder(path_);
}

void Journal::append_frame(const json::Value& frame) { append(journal_line(frame)); }

void Journal::append_shutdown_marker() { append(std::string(CLEAN_SHUTDOWN_MARKER)); }

void Journal::clear() {
  // Truncation with sync on forces the data to disk but does not sync the folder, even when
  // O_CREAT makes the file.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(path_, "empty", errno);
  finish(fd, sync_, path_);
}

std::optional<std::string> Journal::read() const { return files::read_if_exists(path_); }

}  // namespace corvane::agent
