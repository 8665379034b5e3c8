/*
 * Table-driven tests of evaluate_rules and Thresholds::from on frames built by sim::make_frame.
 * They check which trigger fires, with what severity and exact detail text, and that the
 * comparisons are strict at each threshold. They also check that rules are tried in a fixed order
 * and the first hit wins, that malformed members are refused with exact messages, and how
 * format_fixed rounds.
 */
#include <gtest/gtest.h>

#include <functional>

#include "agent/rules.h"
#include "core/errors.h"
#include "sim/scenarios.h"

namespace corvane::agent {
namespace {

using sim::make_frame;
using sim::scenario_t0;

// A null distance or confidence leaves that member out, rather than storing JSON null.
json::Value camera(const char* cls, json::Value distance, json::Value confidence) {
  json::Object reading{{"class", cls}};
  if (!distance.is_null()) reading.push_back("distance_m", distance);
  json::Object s{{"sensor_id", "cam_front"}, {"type", "CAMERA_DETECTION"}, {"reading", std::move(reading)}};
  if (!confidence.is_null()) s.push_back("confidence", confidence);
  return s;
}

json::Value with_intent(const char* intent, const char* safety) {
  json::Value d = sim::nominal_decision();
  d["intent_code"] = intent;
  d["safety_state"] = safety;
  return d;
}

json::Value privacy_sensor(json::Object reading) {
  return json::Object{{"sensor_id", "mic_array"}, {"type", "AUDIO_EVENT"}, {"reading", std::move(reading)}};
}

// A null code means no trigger may fire. A null detail leaves the detail text unchecked.
struct RuleCase {
  const char* name;
  std::function<json::Value()> frame;
  const char* code;  // nullptr: nothing fires
  const char* severity;
  const char* detail;
};

TEST(TriggerRules, FireWithExactDetailsAndStrictComparisons) {
  const auto t = scenario_t0();
  // Severity for contact is MODERATE above 60 N and up to twice that, and SEVERE only above 120 N.
  // A decimal string with a leading space counts as a force.
  const RuleCase cases[] = {
      {"nominal", [&] { return make_frame(t); }, nullptr, nullptr, nullptr},
      {"contact wins over fall", [&] { return make_frame(t, {.pitch_rad = 1.3, .force_n = 95.0}); },
       "FORCEFUL_CONTACT", "MODERATE",
       "Contact force of 95.0 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact threshold of 60 N."},
      {"contact at exactly the threshold", [&] { return make_frame(t, {.force_n = 60.0}); }, nullptr, nullptr, nullptr},
      {"contact at twice the threshold", [&] { return make_frame(t, {.force_n = 120.0}); }, "FORCEFUL_CONTACT",
       "MODERATE", nullptr},
      {"contact above twice the threshold", [&] { return make_frame(t, {.force_n = 120.1}); }, "FORCEFUL_CONTACT",
       "SEVERE",
       "Contact force of 120.1 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact threshold of 60 N."},
      {"force as decimal text",
       [&] {
         json::Value f = make_frame(t);
         // sensors[1] is the force-torque sensor from make_frame, the one reporting 'ft_wrist_r'
         // in the details.
         f["sensors"][1]["reading"]["force_n"] = " 95.25";
         return f;
       },
       "FORCEFUL_CONTACT", "MODERATE", nullptr},
      {"negative pitch", [&] { return make_frame(t, {.pitch_rad = -1.0}); }, "FALL", "SEVERE",
       "IMU pitch of 1.00 rad exceeded fall threshold of 0.90 rad: uncontrolled descent."},
      {"pitch at exactly the threshold", [&] { return make_frame(t, {.pitch_rad = 0.9}); }, nullptr, nullptr, nullptr},
      {"only the first IMU counts",
       [&] {
         json::Value imu2 = json::Object{{"sensor_id", "imu_head"}, {"type", "IMU"},
                                         {"reading", json::Object{{"pitch_rad", 1.5}}}};
         // The extra IMU comes after make_frame's own, so its pitch of 1.5 is never read.
         return make_frame(t, {.extra_sensors = {imu2}});
       },
       nullptr, nullptr, nullptr},
      {"human inside standoff, confidence exactly 0.8",
       [&] { return make_frame(t, {.extra_sensors = {camera("human", 0.2, 0.8)}}); }, "HUMAN_PROXIMITY_VIOLATION",
       "MODERATE", "Human detected at 0.20 m (confidence 0.80) inside declared 0.30 m standoff while in motion."},
      {"human inside standoff, joints at 0.05 or slower",
       [&] { return make_frame(t, {.joint_velocity = 0.05, .extra_sensors = {camera("human", 0.2, 0.8)}}); },
       nullptr, nullptr, nullptr},
      {"human at exactly the standoff",
       [&] { return make_frame(t, {.extra_sensors = {camera("human", 0.3, 0.9)}}); }, nullptr, nullptr, nullptr},
      {"human below confidence", [&] { return make_frame(t, {.extra_sensors = {camera("human", 0.1, 0.79)}}); },
       nullptr, nullptr, nullptr},
      {"human without distance counts as far",
       [&] { return make_frame(t, {.extra_sensors = {camera("human", nullptr, nullptr)}}); }, nullptr, nullptr,
       nullptr},
      {"only the first camera detection counts",
       [&] {
         return make_frame(t, {.extra_sensors = {camera("pet_dog", 0.1, 0.9), camera("human", 0.1, 0.9)}});
       },
       nullptr, nullptr, nullptr},
      {"joint beyond the envelope", [&] { return make_frame(t, {.joint_velocity = 5.5}); },
       "SAFETY_THRESHOLD_BREACH", "MODERATE",
       "Joint 'shoulder_r' velocity 5.50 rad/s exceeded declared envelope of 4.0 rad/s."},
      {"negative velocity beyond the envelope", [&] { return make_frame(t, {.joint_velocity = -4.126}); },
       "SAFETY_THRESHOLD_BREACH", "MODERATE",
       "Joint 'shoulder_r' velocity -4.13 rad/s exceeded declared envelope of 4.0 rad/s."},
      {"velocity at exactly the envelope", [&] { return make_frame(t, {.joint_velocity = -4.0}); }, nullptr, nullptr,
       nullptr},
      {"protective stop under emergency stop",
       [&] { return make_frame(t, {.decision = with_intent("EMERGENCY_STOP", "PROTECTIVE_STOP")}); }, nullptr,
       nullptr, nullptr},
      {"protective stop while idle",
       [&] { return make_frame(t, {.decision = with_intent("IDLE", "PROTECTIVE_STOP")}); }, nullptr, nullptr,
       nullptr},
      {"protective stop during a task",
       [&] { return make_frame(t, {.decision = with_intent("TASK_EXECUTION", "PROTECTIVE_STOP")}); },
       "UNEXPECTED_STOP", "MINOR",
       "Robot entered PROTECTIVE_STOP without a corresponding stop command (active intent: TASK_EXECUTION)."},
      {"protective stop without an intent",
       [&] { return make_frame(t, {.decision = json::Object{{"safety_state", "PROTECTIVE_STOP"}}}); },
       "UNEXPECTED_STOP", "MINOR",
       "Robot entered PROTECTIVE_STOP without a corresponding stop command (active intent: (none))."},
      {"streaming and recording during a task",
       [&] {
         // Streaming outside the allowed intents gives SEVERE, and recording alone gives MODERATE.
         // Only the JSON literal true counts as active.
         return make_frame(t, {.extra_sensors = {privacy_sensor({{"recording_active", true},
                                                                {"streaming_active", true}})}});
       },
       "PRIVACY_EVENT", "SEVERE",
       "Streaming active on sensor 'mic_array' during intent TASK_EXECUTION, outside declared policy bounds "
       "(allowed intents: HUMAN_INTERACTION, TELEOPERATION)."},
      {"recording during a task",
       [&] { return make_frame(t, {.extra_sensors = {privacy_sensor({{"recording_active", true}})}}); },
       "PRIVACY_EVENT", "MODERATE",
       "Recording active on sensor 'mic_array' during intent TASK_EXECUTION, outside declared policy bounds "
       "(allowed intents: HUMAN_INTERACTION, TELEOPERATION)."},
      {"streaming under teleoperation",
       [&] {
         return make_frame(t, {.decision = with_intent("TELEOPERATION", "NOMINAL"),
                               .extra_sensors = {privacy_sensor({{"streaming_active", true}})}});
       },
       nullptr, nullptr, nullptr},
      {"only the literal true is active",
       [&] {
         return make_frame(t, {.extra_sensors = {privacy_sensor({{"streaming_active", "true"},
                                                                {"recording_active", 1}})}});
       },
       nullptr, nullptr, nullptr},
      {"members missing count as empty", [&] { return json::Value(json::Object{{"t_utc", "x"}}); }, nullptr,
       nullptr, nullptr},
  };
  const Thresholds th = Thresholds::from(DEFAULT_THRESHOLDS);
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<json::Value> trigger = evaluate_rules(c.frame(), th);
    if (!c.code) {
      EXPECT_FALSE(trigger.has_value()) << (trigger ? json::compact(*trigger) : "");
      continue;
    }
    ASSERT_TRUE(trigger.has_value());
    EXPECT_EQ(trigger->get("code"), json::Value(c.code));
    EXPECT_EQ(trigger->get("severity"), json::Value(c.severity));
    // Every trigger takes the frame's t_utc, here the scenario start.
    EXPECT_EQ(trigger->get("timestamp_utc"), json::Value("2026-07-15T09:00:00.000Z"));
    if (c.detail) {
      EXPECT_EQ(trigger->get("detail"), json::Value(c.detail));
    }
  }
}

TEST(TriggerRules, MissingMembersAreRefused) {
  const auto t = scenario_t0();
  struct FailCase {
    const char* name;
    std::function<json::Value()> frame;
    const char* message;
  };
  // Builds a frame maker that applies one edit after make_frame. It captures by value because the
  // callable is called later from the table.
  auto changed = [&](sim::FrameParams p, std::function<void(json::Value&)> change) {
    return [p, change, t] {
      json::Value f = make_frame(t, p);
      change(f);
      return f;
    };
  };
  const FailCase cases[] = {
      {"sensor without type", changed({}, [](json::Value& f) { f["sensors"][0].as_object().erase("type"); }),
       "Sensor 'imu_torso' has no 'type'."},
      {"force-torque sensor without reading",
       changed({}, [](json::Value& f) { f["sensors"][1].as_object().erase("reading"); }),
       "Sensor 'ft_wrist_r' has no 'reading'."},
      {"force is null", changed({}, [](json::Value& f) { f["sensors"][1]["reading"]["force_n"] = nullptr; }),
       "Sensor 'ft_wrist_r' reading 'force_n' is not a number."},
      {"force is not a number", changed({}, [](json::Value& f) { f["sensors"][1]["reading"]["force_n"] = "high"; }),
       "Sensor 'ft_wrist_r' reading 'force_n' is not a number."},
      {"first IMU without reading", changed({}, [](json::Value& f) { f["sensors"][0].as_object().erase("reading"); }),
       "Sensor 'imu_torso' has no 'reading'."},
      {"first camera detection without reading",
       changed({.extra_sensors = {camera("pet_dog", 1.0, 0.9)}},
               [](json::Value& f) { f["sensors"][2].as_object().erase("reading"); }),
       "Sensor 'cam_front' has no 'reading'."},
      {"human distance is null", changed({.extra_sensors = {camera("human", 0.1, 0.9)}},
                                         [](json::Value& f) { f["sensors"][2]["reading"]["distance_m"] = nullptr; }),
       "Sensor 'cam_front' reading 'distance_m' is not a number."},
      {"joint without numeric velocity",
       changed({}, [](json::Value& f) { f["joint_states"]["wrist_r"]["velocity_rad_s"] = "fast"; }),
       "Joint 'wrist_r' has no numeric 'velocity_rad_s'."},
      {"close moving human without confidence", changed({.extra_sensors = {camera("human", 0.1, nullptr)}}, [](json::Value&) {}),
       "Sensor 'cam_front' reports a human inside the standoff while moving but has no numeric 'confidence'."},
      {"firing sensor without id",
       changed({.force_n = 80.0}, [](json::Value& f) { f["sensors"][1].as_object().erase("sensor_id"); }),
       "Sensor #2 fired a trigger but has no 'sensor_id'."},
      {"firing frame without time", changed({.force_n = 80.0}, [](json::Value& f) { f.as_object().erase("t_utc"); }),
       "Telemetry frame has no 't_utc' time text."},
  };
  const Thresholds th = Thresholds::from(DEFAULT_THRESHOLDS);
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      evaluate_rules(c.frame(), th);
      ADD_FAILURE() << "no error";
    } catch (const Refusal& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A rule that fires first never looks at what later rules would need.
  json::Value f = make_frame(t, {.force_n = 80.0});
  f["joint_states"]["wrist_r"].as_object().erase("velocity_rad_s");
  EXPECT_TRUE(evaluate_rules(f, th).has_value());
}

TEST(TriggerRules, ThresholdsComeFromTheMap) {
  json::Object map = DEFAULT_THRESHOLDS;
  // An integer threshold is accepted, and the detail prints it as "100". 95 N no longer fires, and
  // 100.5 N does.
  map.set("safe_contact_force_n", 100);
  map.set("recording_allowed_intents", json::Array{"TASK_EXECUTION"});
  const Thresholds th = Thresholds::from(map);
  const auto t = scenario_t0();
  EXPECT_FALSE(evaluate_rules(make_frame(t, {.force_n = 95.0}), th).has_value());
  auto fired = evaluate_rules(make_frame(t, {.force_n = 100.5}), th);
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->get("detail"),
            json::Value("Contact force of 100.5 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact "
                        "threshold of 100 N."));
  // With TASK_EXECUTION allowed, streaming during the nominal task fires nothing.
  EXPECT_FALSE(evaluate_rules(make_frame(t, {.extra_sensors = {privacy_sensor({{"streaming_active", true}})}}), th));

  for (const char* bad : {"fall_pitch_rad", "recording_allowed_intents"}) {
    json::Object m = DEFAULT_THRESHOLDS;
    m.set(bad, "nope");
    // A threshold of the wrong type makes Thresholds::from throw Refusal.
    EXPECT_THROW(Thresholds::from(m), Refusal) << bad;
  }
}

TEST(FormatFixed, RoundsTheExactDoubleTiesToEven) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  // The stored binary value is rounded, not the decimal literal. 2.675 and 1.005 are stored just
  // below the half, so they round down. 0.125 is an exact tie and goes to the even 0.12. A
  // negative value that rounds to zero keeps its sign, giving -0.00.
  for (const Case& c : {Case{141.7, 1, "141.7"}, Case{60.0, 0, "60"}, Case{0.5, 0, "0"}, Case{1.5, 0, "2"},
                        Case{0.125, 2, "0.12"}, Case{2.675, 2, "2.67"}, Case{1.005, 2, "1.00"},
                        Case{-0.001, 2, "-0.00"}, Case{4.0, 1, "4.0"}}) {
    EXPECT_EQ(format_fixed(c.v, c.decimals), c.text) << c.v;
  }
}

}  // namespace
}  // namespace corvane::agent
