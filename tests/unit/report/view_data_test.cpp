/*
 * Checks view_data, which flattens a package's telemetry frames into a motors, sensors or timeline
 * view, each frame reduced to its time plus that view's columns. The tests use a three-frame
 * package whose joints and sensors come and go. Absent data therefore shows as null columns, and a
 * frame without the source member yields its time only. Unknown view names are refused with a
 * fixed message. A package without an id or frames still gives a result, with a null id and no
 * frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builders.h"
#include "core/errors.h"
#include "report/view_data.h"

namespace corvane::report {
namespace {

using namespace test;

// A reading given as null leaves the member out, modelling a sensor listed without a reading.
json::Value sensor(const std::string& id, const std::string& type, json::Value reading) {
  json::Object s{{"sensor_id", id}, {"type", type}};
  if (!reading.is_null()) s.push_back("reading", std::move(reading));
  return s;
}

// Three frames: joints and sensors that come and go, a frame without joint_states or sensors, a repeated id.
json::Value uneven_package() {
  // Starts from the builders' default package, whose frames are 0.1 s apart, then reshapes each
  // frame.
  json::Value pkg = package(frames(3));
  json::Array& f = pkg["telemetry"]["frames"].as_array();
  f[0]["joint_states"] = json::Object{{"wrist_r", json::Object{{"position_rad", 0.1}}},
                                      {"elbow_r", json::Object{{"position_rad", 0.2}}}};
  f[0]["sensors"] = json::Array{sensor("imu_torso", "IMU", json::Object{{"pitch_rad", 0.01}}),
                                sensor("ft_wrist_r", "FORCE_TORQUE", json::Object{{"force_n", 2.13}}),
                                sensor("battery_main", "BATTERY", json::Object{{"soc_pct", 78.0}})};
  f[1].as_object().erase("joint_states");
  f[1].as_object().erase("sensors");
  f[2]["joint_states"] = json::Object{{"elbow_r", json::Object{{"position_rad", 0.3}}}};
  // Frame 2 brings a new camera sensor, an IMU without a reading, and ft_wrist_r twice under
  // different types.
  f[2]["sensors"] = json::Array{sensor("cam_front", "CAMERA_DETECTION", json::Object{{"class", "pet_dog"}}),
                                sensor("imu_torso", "IMU", nullptr),
                                sensor("ft_wrist_r", "FORCE_TORQUE", json::Object{{"force_n", 1.0}}),
                                sensor("ft_wrist_r", "FT_V2", json::Object{{"force_n", 9.0}})};
  // Frame 2 also loses its decision, which the timeline view shows as a time-only frame.
  f[2].as_object().erase("decision");
  return pkg;
}

TEST(ViewData, Motors) {
  json::Value v = view_data(uneven_package(), "motors");
  EXPECT_EQ(v.get("view"), json::Value("motors"));
  EXPECT_EQ(v.get("package_id"), json::Value("CVR-20260715-0A1B2C3D"));
  // Joints are the union over all frames, sorted by name, so elbow_r comes first although frame 0
  // lists wrist_r first.
  EXPECT_EQ(v.get("joints"), (json::Value(json::Array{"elbow_r", "wrist_r"})));
  const json::Value& frames = v.get("frames");
  ASSERT_EQ(frames.size(), 3u);
  // Within a frame, joint columns follow the sorted joint list, not the source order.
  EXPECT_EQ(json::compact(frames[0]),
            "{\"t_utc\": \"2026-07-15T14:32:05.000Z\", \"elbow_r\": {\"position_rad\": 0.2}, \"wrist_r\": "
            "{\"position_rad\": 0.1}}");
  // A frame without joint_states still gets one column per known joint, each null.
  EXPECT_EQ(json::compact(frames[1]), "{\"t_utc\": \"2026-07-15T14:32:05.100Z\", \"elbow_r\": null, \"wrist_r\": null}");
  EXPECT_TRUE(frames[2].get("wrist_r").is_null());

  // No joint_states anywhere: no joints, frames with the time only.
  json::Value bare = package(test::frames(2));
  for (json::Value& f : bare["telemetry"]["frames"].as_array()) f.as_object().erase("joint_states");
  v = view_data(bare, "motors");
  EXPECT_EQ(v.get("joints"), json::Value(json::Array{}));
  // With no joints known, a frame keeps only its time.
  EXPECT_EQ(json::compact(v.get("frames")[1]), "{\"t_utc\": \"2026-07-15T14:32:05.100Z\"}");
}

TEST(ViewData, Sensors) {
  json::Value v = view_data(uneven_package(), "sensors");
  // Sensor ids are sorted by name, unlike sensor_types below, which keeps first-appearance order.
  EXPECT_EQ(v.get("sensor_ids"), (json::Value(json::Array{"battery_main", "cam_front", "ft_wrist_r", "imu_torso"})));
  // Types in order of first appearance; the last type seen for an id wins.
  EXPECT_EQ(json::compact(v.get("sensor_types")),
            "{\"imu_torso\": \"IMU\", \"ft_wrist_r\": \"FT_V2\", \"battery_main\": \"BATTERY\", \"cam_front\": "
            "\"CAMERA_DETECTION\"}");
  const json::Value& frames = v.get("frames");
  // Frame 1 has no sensors, so every known id gets a null column.
  EXPECT_EQ(json::compact(frames[1]),
            "{\"t_utc\": \"2026-07-15T14:32:05.100Z\", \"battery_main\": null, \"cam_front\": null, \"ft_wrist_r\": "
            "null, \"imu_torso\": null}");
  // The later of two sensors with one id counts; a sensor without a reading gives null.
  EXPECT_EQ(frames[2].get("ft_wrist_r"), (json::Value(json::Object{{"force_n", 9.0}})));
  EXPECT_TRUE(frames[2].get("imu_torso").is_null());
  // battery_main is absent from frame 2, which also gives null; frame 0's value is not carried
  // forward.
  EXPECT_TRUE(frames[2].get("battery_main").is_null());
  EXPECT_EQ(frames[0].get("battery_main"), (json::Value(json::Object{{"soc_pct", 78.0}})));
}

TEST(ViewData, Timeline) {
  json::Value v = view_data(uneven_package(), "timeline");
  const json::Value& frames = v.get("frames");
  EXPECT_EQ(json::compact(frames[0]),
            "{\"t_utc\": \"2026-07-15T14:32:05.000Z\", \"intent_code\": \"TASK_EXECUTION\", \"intent_detail\": "
            "\"doing things\", \"active_behavior\": \"zezar.skills.tidy.v1\", \"safety_state\": \"NOMINAL\"}");
  // Frame 2 has no decision, so its timeline entry holds only the time.
  EXPECT_EQ(json::compact(frames[2]), "{\"t_utc\": \"2026-07-15T14:32:05.200Z\"}");
}

// A package with only an empty telemetry object gives a null package_id and an empty frames list
// for every view, not an error.
TEST(ViewData, PackageWithoutIdOrFrames) {
  json::Value pkg = json::Object{{"telemetry", json::Object{}}};
  for (const char* view : {"motors", "sensors", "timeline"}) {
    json::Value v = view_data(pkg, view);
    EXPECT_TRUE(v.get("package_id").is_null());
    EXPECT_EQ(v.get("frames"), json::Value(json::Array{}));
  }
}

// The view name must match exactly, so a case difference or an empty name is refused. The message
// lists the accepted names.
TEST(ViewData, UnknownViewIsRefused) {
  for (const char* view : {"summary", "Motors", "speed", ""}) {
    try {
      view_data(uneven_package(), view);
      ADD_FAILURE() << view;
    } catch (const Refusal& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown view '" + std::string(view) +
                                           "'; expected one of ('motors', 'sensors', 'timeline').");
    }
  }
}

}  // namespace
}  // namespace corvane::report
