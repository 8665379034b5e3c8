// View data: a package's raw telemetry arranged per view (motors, sensors, timeline) for JSON export.
#pragma once

#include <array>
#include <string_view>

#include "core/json.h"

namespace corvane::report {

inline constexpr std::array<std::string_view, 3> VIEW_NAMES = {"motors", "sensors", "timeline"};

bool is_view_name(std::string_view view);

// The view data of one view. A view outside VIEW_NAMES is refused (corvane::Refusal) with
// "Unknown view '{view}'; expected one of ('motors', 'sensors', 'timeline')." A frame without `joint_states`
// or `sensors` counts as having none; a package without frames gives an empty `frames` list.
json::Value view_data(const json::Value& sealed_package, std::string_view view);

}  // namespace corvane::report
