// Chain-of-custody log: one JSON array of access events (who viewed, downloaded, exported, shared, held,
// released or deleted which report, and when), kept in one local file.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"

namespace corvane::records {

// Appends one event {report_id, action, format, view, actor_email, timestamp_utc} to the log at
// `custody_log_path` and returns it. An empty `view` is recorded as "summary", an empty `actor_email` as
// "unknown". The whole file is rewritten atomically under an exclusive lock, so concurrent recordings from
// threads or processes never lose each other's events. A log file that exists but cannot be read, cannot be
// parsed or is not an array throws Refusal and is left as it is; so does a failure to write the file.
json::Value record_access(const std::filesystem::path& custody_log_path, const std::string& report_id,
                          const std::string& action, const std::string& fmt, const std::string& view = "summary",
                          const std::string& actor_email = "");

// The logged events, newest first (events recorded at the same time keep their file order). A non-empty
// `report_id` keeps only the events for exactly that report ID. A missing, unreadable or malformed log, or a
// document that is not an array, lists as empty. Never throws for the file's content.
json::Value list_events(const std::filesystem::path& custody_log_path, const std::string& report_id = "");

}  // namespace corvane::records
