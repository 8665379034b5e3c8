/*
 * Checks the scenario builders. make_frame fills a nominal frame with optional overrides,
 * nominal_stream lays such frames out from scenario_t0 at a given rate, anomaly_frame alters one
 * frame for a trigger code, and trigger_scenario joins nominal frames, that anomaly and a tail.
 * Times are written to the millisecond, truncated rather than rounded. Codes without a frame-level
 * anomaly are refused, and each call with the same code gives equal results.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "sim/scenarios.h"

namespace corvane::sim {
namespace {

std::string t_of(const json::Value& frame) { return frame.get("t_utc").as_string(); }

TEST(Scenarios, MakeFrameHasNominalLayoutAndExactDoubles) {
  // Only force_n is overridden. The comparison also fixes member order, and the torque value shows
  // doubles printed in full.
  const json::Value f = make_frame(scenario_t0(), {.force_n = 95.0});
  EXPECT_EQ(json::compact(f),
            R"({"t_utc": "2026-07-15T09:00:00.000Z", "joint_states": {"shoulder_r": {"position_rad": 0.25, )"
            R"("velocity_rad_s": 0.4, "effort_nm": 9.1, "commanded_position_rad": 0.25}, "wrist_r": )"
            R"({"position_rad": -0.1, "velocity_rad_s": 0.2, "effort_nm": 4.2, "commanded_position_rad": -0.1}}, )"
            R"("sensors": [{"sensor_id": "imu_torso", "type": "IMU", "reading": {"pitch_rad": 0.01, )"
            R"("roll_rad": 0.005}, "confidence": 0.99}, {"sensor_id": "ft_wrist_r", "type": "FORCE_TORQUE", )"
            R"("reading": {"force_n": 95.0, "torque_nm": 7.6000000000000005}, "confidence": 0.97}], )"
            R"("decision": {"intent_code": "TASK_EXECUTION", "intent_detail": "Tidying living room floor", )"
            R"("active_behavior": "zezar.skills.tidy.v1", "safety_state": "NOMINAL"}})");
}

TEST(Scenarios, NominalStreamCountsAndTimes) {
  // A zero duration and half a frame both give no frames, since the frame count is rounded down.
  EXPECT_TRUE(nominal_stream(0).empty());
  EXPECT_TRUE(nominal_stream(0.05).empty());  // half a frame rounds down

  const json::Array at3 = nominal_stream(1.0, 3.0);
  ASSERT_EQ(at3.size(), 3u);
  // At 3 Hz frames are 1/3 s apart, and 0.666... s is cut to .666, not rounded to .667.
  EXPECT_EQ(t_of(at3[1]), "2026-07-15T09:00:00.333Z");
  EXPECT_EQ(t_of(at3[2]), "2026-07-15T09:00:00.666Z");  // truncated, not rounded

  const json::Array at10 = nominal_stream(10.0);
  ASSERT_EQ(at10.size(), 100u);
  // At 10 Hz frame 99, the last of 100, falls 9.9 s after the start.
  EXPECT_EQ(t_of(at10[99]), "2026-07-15T09:00:09.900Z");
}

TEST(Scenarios, TriggerScenarioShape) {
  struct Case {
    double rate;
    std::size_t nominal, tail;
    const char* last;
  };
  // At either rate, 8 s of nominal frames precede the anomaly and 6 s of tail follow it. That is
  // 80 + 60 frames at 10 Hz or 40 + 30 at 5 Hz, ending 14 s after the start.
  for (const Case& c : {Case{10.0, 80, 60, "2026-07-15T09:00:14.000Z"}, Case{5.0, 40, 30, "2026-07-15T09:00:14.000Z"}}) {
    SCOPED_TRACE(c.rate);
    const json::Array s = trigger_scenario("FALL", c.rate);
    // One anomaly frame sits between the nominal part and the tail.
    ASSERT_EQ(s.size(), c.nominal + 1 + c.tail);
    EXPECT_EQ(t_of(s[c.nominal]), "2026-07-15T09:00:08.000Z");
    EXPECT_EQ(s[c.nominal].get("sensors")[0].get("reading").get("pitch_rad"), json::Value(1.3));
    EXPECT_EQ(t_of(s.back()), c.last);
  }
}

TEST(Scenarios, EachAnomalyFrameDiffersFromNominalWhereExpected) {
  const auto t = scenario_t0();
  EXPECT_EQ(anomaly_frame("SAFETY_THRESHOLD_BREACH", t).get("joint_states").get("wrist_r").get("velocity_rad_s"),
            json::Value(2.75));
  EXPECT_EQ(anomaly_frame("UNEXPECTED_STOP", t).get("decision").get("safety_state"), json::Value("PROTECTIVE_STOP"));
  // The human and privacy anomalies add a third sensor after the two nominal ones.
  const json::Value human = anomaly_frame("HUMAN_PROXIMITY_VIOLATION", t).get("sensors")[2];
  EXPECT_EQ(json::compact(human), R"({"sensor_id": "cam_front", "type": "CAMERA_DETECTION", "reading": )"
                                  R"({"class": "human", "distance_m": 0.18}, "confidence": 0.94})");
  const json::Value privacy = anomaly_frame("PRIVACY_EVENT", t).get("sensors")[2];
  EXPECT_EQ(privacy.get("reading").get("streaming_active"), json::Value(true));
  EXPECT_EQ(privacy.get("reading").get("class"), json::Value("scene"));
}

TEST(Scenarios, DeterministicAndUnknownCodesRefused) {
  // The same code gives equal arrays on each call.
  for (auto code : FRAME_DETECTABLE_CODES) EXPECT_EQ(trigger_scenario(code), trigger_scenario(code)) << code;
  // The two codes that have packages but no frame-level anomaly are refused like an unknown code,
  // with the same message.
  for (const char* code : {"MANUAL_INCIDENT_FLAG", "POWER_LOSS_UNCOMMANDED", "BOGUS"}) {
    try {
      trigger_scenario(code);
      ADD_FAILURE() << code;
    } catch (const Refusal& e) {
      EXPECT_EQ(std::string(e.what()), std::string("No frame-level anomaly defined for trigger code ") + code);
    }
  }
}

}  // namespace
}  // namespace corvane::sim
