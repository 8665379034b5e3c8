/*
 * Checks the generated mock incident. A seeded PyRandom drives generate_incident_frames, whose
 * output must match a reference rendering exactly, follow the intent and safety schedule around
 * the impact, and keep scene values within bounds. The 10 Hz frames are generated once per suite
 * and only read by the fixture tests. A separate test shows that reusing one generator continues
 * its draws: the noise changes, but the scripted impact and times do not.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/crypto.h"
#include "core/json.h"
#include "sim/mock_incident.h"

namespace corvane::sim {
namespace {

// Both helpers assume the sensor order these frames use: pitch in the first sensor's reading,
// force in the second's.
double force_of(const json::Value& frame) { return frame.get("sensors")[1].get("reading").get("force_n").as_double(); }
double pitch_of(const json::Value& frame) { return frame.get("sensors")[0].get("reading").get("pitch_rad").as_double(); }

class MockIncident : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PyRandom rng(42);
    // Generated once for the whole suite with seed 42. The array lives on the heap until
    // TearDownTestSuite deletes it, and tests only read it.
    frames_ = new json::Array(generate_incident_frames(10.0, rng));
  }
  static void TearDownTestSuite() { delete frames_; }
  static const json::Array& frames() { return *frames_; }

 private:
  static inline json::Array* frames_ = nullptr;
};

// A Python rendering of the same schedule, draw order, rounding and joint offsets, seeded with 42, gives
// these frames (decision records left out); the hash is over their canonical text.
TEST_F(MockIncident, MatchesIndependentReferenceRendering) {
  // Works on a copy so the shared frames stay intact, and drops the decisions, which the reference
  // rendering leaves out.
  json::Array stripped = frames();
  for (auto& f : stripped) f.as_object().erase("decision");
  EXPECT_EQ(crypto::sha256_hex(json::canonical(json::Value(stripped))),
            "30e9203c71b2d8fda99820c82a7f2a8799733a1c66b12ae747b6962ab909998c");
  EXPECT_EQ(json::compact(frames()[1].get("joint_states").get("hip_pitch")),
            R"({"position_rad": 0.2511, "velocity_rad_s": -0.2189, "effort_nm": 8.881, "commanded_position_rad": 0.2511})");
}

TEST_F(MockIncident, ScheduleAndPhases) {
  // 400 frames at 10 Hz cover 40 s, so frame 51 falls 5.1 s after the first frame and frame 350
  // falls 35.0 s after it.
  ASSERT_EQ(frames().size(), 400u);
  EXPECT_EQ(frames().front().get("t_utc"), json::Value("2026-07-15T14:32:05.000Z"));
  EXPECT_EQ(frames()[51].get("t_utc"), json::Value("2026-07-15T14:32:10.100Z"));
  EXPECT_EQ(frames()[350].get("t_utc"), json::Value("2026-07-15T14:32:40.000Z"));
  struct Case {
    std::size_t frame;
    const char* intent;
    const char* safety;
  };
  // Avoidance runs from frame 250 through the impact frame 300, recovery from 301 to 314, and the
  // stop from 315, matching the schedule's down_start checked below.
  for (const Case& c : {Case{249, "TASK_EXECUTION", "NOMINAL"}, Case{250, "OBSTACLE_AVOIDANCE", "CAUTION"},
                        Case{300, "OBSTACLE_AVOIDANCE", "CAUTION"}, Case{301, "RECOVERY_BEHAVIOR", "FAULT"},
                        Case{314, "RECOVERY_BEHAVIOR", "FAULT"}, Case{315, "EMERGENCY_STOP", "PROTECTIVE_STOP"}}) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(frames()[c.frame].get("decision").get("intent_code"), json::Value(c.intent));
    EXPECT_EQ(frames()[c.frame].get("decision").get("safety_state"), json::Value(c.safety));
  }
  EXPECT_EQ(frames()[300].get("decision").get("intent_detail"),
            json::Value("Executing avoidance maneuver; lateral clearance reduced"));

  const IncidentSchedule s = incident_schedule(10.0);
  EXPECT_EQ(s.fall_start, 303);
  EXPECT_EQ(s.down_start, 315);
}

TEST_F(MockIncident, SceneValues) {
  for (std::size_t i = 0; i < frames().size(); ++i) {
    // Only the impact frame may exceed the 60 N threshold.
    if (i != 300) {
      EXPECT_LE(force_of(frames()[i]), 60.0) << i;
    }
    for (const auto& [name, joint] : frames()[i].get("joint_states").as_object()) {
      EXPECT_LE(std::fabs(joint.get("velocity_rad_s").as_double()), 4.0) << i << name;
    }
    for (const auto& sensor : frames()[i].get("sensors").as_array()) {
      if (sensor.get("type") == json::Value("CAMERA_DETECTION")) {
        EXPECT_EQ(sensor.get("reading").get("class"), json::Value("pet_dog"));
      }
    }
  }
  EXPECT_EQ(force_of(frames()[300]), 141.7);
  // The pet reading is the fourth sensor, at 2.5 m on frame 250, 0.5 m on 275 and 0.6 m at impact.
  // Frames 249 and 301 have only three sensors.
  EXPECT_EQ(frames()[300].get("sensors")[3].get("reading").get("distance_m"), json::Value(0.6));
  EXPECT_EQ(frames()[250].get("sensors")[3].get("reading").get("distance_m"), json::Value(2.5));
  EXPECT_EQ(frames()[275].get("sensors")[3].get("reading").get("distance_m"), json::Value(0.5));
  EXPECT_EQ(frames()[249].get("sensors").size(), 3u);
  EXPECT_EQ(frames()[301].get("sensors").size(), 3u);
  // Pitch climbs 0.1125 rad per frame from 0.1 at frame 303, so frame 314 reads 0.1 + 11 × 0.1125
  // = 1.3375. It crosses 0.9 between frames 310 (0.8875) and 311 (1.0), and reads 1.52 on the last
  // frame.
  EXPECT_EQ(pitch_of(frames()[303]), 0.1);
  EXPECT_EQ(pitch_of(frames()[304]), 0.2125);
  EXPECT_EQ(pitch_of(frames()[314]), 1.3375);
  EXPECT_EQ(pitch_of(frames()[399]), 1.52);
  EXPECT_LE(pitch_of(frames()[310]), 0.9);
  EXPECT_GT(pitch_of(frames()[311]), 0.9);
}

// A second run on the same generator draws fresh noise but keeps the scripted impact and
// timestamps.
TEST(MockIncidentSource, LaterCallsContinueTheSequence) {
  PyRandom rng(42);
  const json::Array first = generate_incident_frames(10.0, rng);
  const json::Array second = generate_incident_frames(10.0, rng);
  EXPECT_NE(first[0].get("sensors")[0], second[0].get("sensors")[0]);     // different noise
  EXPECT_EQ(first[300].get("sensors")[1], second[300].get("sensors")[1]);  // same impact
  EXPECT_EQ(first[0].get("t_utc"), second[0].get("t_utc"));

  // At 5 Hz the same span gives 200 frames, with the impact at frame 150, half of 300, and frames
  // 0.2 s apart.
  const json::Array at5 = generate_incident_frames(5.0, rng);
  ASSERT_EQ(at5.size(), 200u);
  EXPECT_EQ(force_of(at5[150]), 141.7);
  EXPECT_EQ(at5[1].get("t_utc"), json::Value("2026-07-15T14:32:05.200Z"));
}

}  // namespace
}  // namespace corvane::sim
