/*
 * Reshapes a sealed package's telemetry frames into one table per view for export. view_data sends
 * the view name to motors, sensors or timeline. Each of these walks telemetry.frames and opens
 * every row with the frame's t_utc. Motors and sensors make two passes: the first gathers the
 * column names across all frames, and the second fills every row with every column, using null
 * where a frame lacks one. Members that are missing or of the wrong kind are skipped rather than
 * refused.
 */
#include "report/view_data.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/errors.h"

namespace corvane::report {

namespace {

const json::Array& frames_of(const json::Value& package) {
  // A static empty list lets the returned reference outlive the call when telemetry or frames is
  // absent or is not a list.
  static const json::Array none;
  const json::Value& frames = package.get("telemetry").get("frames");
  return frames.is_array() ? frames.as_array() : none;
}

// A member that holds an object or list of the wanted kind, or nothing.
const json::Object* object_member(const json::Value& v, std::string_view key) {
  // Returns null both when the member is missing and when it holds another kind, so callers need
  // only one check.
  const json::Value* m = v.find(key);
  return m && m->is_object() ? &m->as_object() : nullptr;
}
const json::Array* array_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_array() ? &m->as_array() : nullptr;
}

json::Object frame_start(const json::Value& frame) {
  json::Object row;
  // t_utc is always the first column, before any view columns are added.
  row.push_back("t_utc", frame.get("t_utc"));
  return row;
}

json::Value package_id_or_null(const json::Value& package) { return package.get("package_id"); }

json::Value motors(const json::Value& package) {
  const json::Array& frames = frames_of(package);
  // std::set of std::string orders by character code (byte order of UTF-8 is code point order).
  std::set<std::string> names;
  // First pass: the union of joint names over all frames; the set removes duplicates and fixes the
  // sorted column order.
  for (const json::Value& f : frames)
    if (const json::Object* joints = object_member(f, "joint_states"))
      for (const auto& [name, state] : *joints) names.insert(name);

  json::Array joint_list;
  for (const std::string& n : names) joint_list.push_back(n);
  json::Array rows;
  rows.reserve(frames.size());
  for (const json::Value& f : frames) {
    json::Object row = frame_start(f);
    const json::Object* joints = object_member(f, "joint_states");
    // Second pass: every row gets all joints in the same order, with null for a joint this frame
    // does not report or when it has no joint_states object.
    for (const std::string& n : names) {
      const json::Value* state = joints ? joints->find(n) : nullptr;
      row.push_back(n, state ? *state : json::Value());
    }
    rows.push_back(std::move(row));
  }
  json::Object out;
  out.push_back("view", "motors");
  out.push_back("package_id", package_id_or_null(package));
  out.push_back("joints", std::move(joint_list));
  out.push_back("frames", std::move(rows));
  return out;
}

json::Value sensors(const json::Value& package) {
  const json::Array& frames = frames_of(package);
  std::set<std::string> ids;
  json::Object types;
  for (const json::Value& f : frames)
    if (const json::Array* list = array_member(f, "sensors"))
      for (const json::Value& s : *list) {
        const json::Value& id = s.get("sensor_id");
        // Entries without a text sensor_id are skipped here and in the row pass, so they never
        // become columns.
        if (!id.is_string()) continue;
        ids.insert(id.as_string());
        types.set(id.as_string(), s.get("type"));
      }

  json::Array id_list;
  for (const std::string& id : ids) id_list.push_back(id);
  json::Array rows;
  rows.reserve(frames.size());
  for (const json::Value& f : frames) {
    json::Object row = frame_start(f);
    // Null columns are pushed first in sorted order, so set below only fills values and the column
    // order stays the same on every row.
    for (const std::string& id : ids) row.push_back(id, json::Value());
    if (const json::Array* list = array_member(f, "sensors"))
      for (const json::Value& s : *list) {
        const json::Value& id = s.get("sensor_id");
        if (id.is_string() && ids.count(id.as_string())) row.set(id.as_string(), s.get("reading"));
      }
    rows.push_back(std::move(row));
  }
  json::Object out;
  out.push_back("view", "sensors");
  out.push_back("package_id", package_id_or_null(package));
  out.push_back("sensor_ids", std::move(id_list));
  out.push_back("sensor_types", std::move(types));
  out.push_back("frames", std::move(rows));
  return out;
}

json::Value timeline(const json::Value& package) {
  const json::Array& frames = frames_of(package);
  json::Array rows;
  rows.reserve(frames.size());
  for (const json::Value& f : frames) {
    json::Object row = frame_start(f);
    // Decision members are copied as they stand after t_utc, with no shared column set, so
    // timeline rows can differ in their columns.
    if (const json::Object* decision = object_member(f, "decision"))
      for (const auto& [name, value] : *decision) row.set(name, value);
    rows.push_back(std::move(row));
  }
  json::Object out;
  out.push_back("view", "timeline");
  out.push_back("package_id", package_id_or_null(package));
  out.push_back("frames", std::move(rows));
  return out;
}

}  // namespace

bool is_view_name(std::string_view view) {
  // A linear search over the three names.
  return std::find(VIEW_NAMES.begin(), VIEW_NAMES.end(), view) != VIEW_NAMES.end();
}

// Accepts the same three names as VIEW_NAMES; any other name is refused with the text given in the
// header.
json::Value view_data(const json::Value& sealed_package, std::string_view view) {
  if (view == "motors") return motors(sealed_package);
  if (view == "sensors") return sensors(sealed_package);
  if (view == "timeline") return timeline(sealed_package);
  throw Refusal("Unknown view '" + std::string(view) + "'; expected one of ('motors', 'sensors', 'timeline').");
}

}  // namespace corvane::report
