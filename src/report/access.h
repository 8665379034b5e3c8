// Reading members of packages and reports by name, with a ReportError that names the missing member.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "report/report.h"

namespace corvane::report::detail {

// Where a member sits, for messages, built only when something fails: a dotted base with an optional list
// index, then an optional inner name with its own optional index, then an optional leaf name
// ({"telemetry.frames", 12, "sensors", 1, "reading"} reads as telemetry.frames[12].sensors[1].reading).
struct Where {
  std::string_view base;
  long index = -1;
  std::string_view inner = {};
  long inner_index = -1;
  std::string_view leaf = {};
  std::string path(std::string_view key) const;
};

[[noreturn]] void fail_missing(const Where& where, std::string_view key);
[[noreturn]] void fail_type(const Where& where, std::string_view key, std::string_view expected);

// The member, which must be present (any type, null included).
const json::Value& need(const json::Value& parent, std::string_view key, const Where& where);
const json::Object& need_object(const json::Value& parent, std::string_view key, const Where& where);
const json::Array& need_array(const json::Value& parent, std::string_view key, const Where& where);
const std::string& need_string(const json::Value& parent, std::string_view key, const Where& where);
double need_number(const json::Value& parent, std::string_view key, const Where& where);
// A number member that may be absent or null (giving `fallback`); any other type fails.
double number_or(const json::Value& parent, std::string_view key, double fallback, const Where& where);

}  // namespace corvane::report::detail
