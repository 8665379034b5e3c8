#include "records/custody.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/time.h"

namespace corvane::records {

namespace {

// The log's events; nothing when the file is missing. Throws Refusal for a file that exists but is not a
// readable JSON array, so that a recording never replaces content it could not understand.
std::optional<json::Array> load_for_update(const std::filesystem::path& path) {
  std::optional<std::string> text = files::read_if_exists(path);
  if (!text) return std::nullopt;
  json::Value doc;
  try {
    doc = json::parse(*text);
  } catch (const json::ParseError&) {
    throw Refusal("The custody log " + path.string() + " cannot be parsed; it was left unchanged.");
  }
  if (!doc.is_array()) {
    throw Refusal("The custody log " + path.string() + " is not a list of events; it was left unchanged.");
  }
  return std::move(doc.as_array());
}

// Orders two ISO times: by the instant when both parse (so "...:05Z" sorts before "...:05.5Z"), otherwise
// by their text.
bool earlier(const std::string& a, const std::string& b) {
  auto ta = timeutil::parse_iso(a);
  auto tb = timeutil::parse_iso(b);
  if (ta && tb) return *ta < *tb;
  return a < b;
}

}  // namespace

json::Value record_access(const std::filesystem::path& custody_log_path, const std::string& report_id,
                          const std::string& action, const std::string& fmt, const std::string& view,
                          const std::string& actor_email) {
  files::FileLock lock(custody_log_path);
  json::Array events = load_for_update(custody_log_path).value_or(json::Array{});
  json::Value event = json::Object{
      {"report_id", report_id},
      {"action", action},
      {"format", fmt},
      {"view", view.empty() ? std::string("summary") : view},
      {"actor_email", actor_email.empty() ? std::string("unknown") : actor_email},
      {"timestamp_utc", timeutil::utc_now_iso()},
  };
  events.push_back(event);
  files::atomic_write(custody_log_path, json::pretty(json::Value(std::move(events)), true));
  return event;
}

json::Value list_events(const std::filesystem::path& custody_log_path, const std::string& report_id) {
  json::Array events;
  try {
    std::optional<std::string> text = files::read_if_exists(custody_log_path);
    if (text) {
      json::Value doc = json::parse(*text);
      if (doc.is_array()) events = std::move(doc.as_array());
    }
  } catch (const std::exception&) {
    events.clear();  // unreadable or malformed: an empty log
  }
  json::Array out;
  for (auto& e : events) {
    if (!e.is_object()) continue;
    if (!report_id.empty() && e.get("report_id").string_or("\x01") != report_id) continue;
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
    return earlier(b.get("timestamp_utc").string_or(""), a.get("timestamp_utc").string_or(""));
  });
  return out;
}

}  // namespace corvane::records
