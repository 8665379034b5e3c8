/*
 * Reads named members for report building and turns any absence or wrong type into a ReportError
 * that names the member's full path. Each need_* helper goes through need first and then checks
 * the type, so a missing member is reported as missing, never as mistyped. The path text is built
 * by Where::path only when a failure is thrown.
 */
#include "report/access.h"

namespace corvane::report::detail {

std::string Where::path(std::string_view key) const {
  std::string out(base);
  auto add = [&out](std::string_view name) {
    if (name.empty()) return;
    if (!out.empty()) out += '.';
    out += name;
  };
  // The index follows the base with no dot, while add puts a dot only after non-empty text: base
  // "telemetry.frames", index 12 and key "id" give telemetry.frames[12].id.
  if (index >= 0) out += "[" + std::to_string(index) + "]";
  add(inner);
  if (inner_index >= 0) out += "[" + std::to_string(inner_index) + "]";
  add(leaf);
  add(key);
  return out;
}

void fail_missing(const Where& where, std::string_view key) {
  throw ReportError("Cannot build the report: member '" + where.path(key) + "' is missing.");
}

void fail_type(const Where& where, std::string_view key, std::string_view expected) {
  throw ReportError("Cannot build the report: member '" + where.path(key) + "' is not " + std::string(expected) +
                    ".");
}

const json::Value& need(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value* v = parent.find(key);
  // fail_missing never returns, so *v is reached only for a found member.
  if (!v) fail_missing(where, key);
  return *v;
}

const json::Object& need_object(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value& v = need(parent, key, where);
  if (!v.is_object()) fail_type(where, key, "an object");
  return v.as_object();
}

const json::Array& need_array(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value& v = need(parent, key, where);
  if (!v.is_array()) fail_type(where, key, "a list");
  return v.as_array();
}

const std::string& need_string(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value& v = need(parent, key, where);
  if (!v.is_string()) fail_type(where, key, "a text");
  return v.as_string();
}

double need_number(const json::Value& parent, std::string_view key, const Where& where) {
  const json::Value& v = need(parent, key, where);
  if (!v.is_number()) fail_type(where, key, "a number");
  return v.as_double();
}

double number_or(const json::Value& parent, std::string_view key, double fallback, const Where& where) {
  const json::Value* v = parent.find(key);
  // Null counts as absent here, whereas need accepts null as a present member.
  if (!v || v->is_null()) return fallback;
  if (!v->is_number()) fail_type(where, key, "a number");
  return v->as_double();
}

}  // namespace corvane::report::detail
