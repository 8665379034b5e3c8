// Package schema validation of a 300-frame package (6 joints and 8 sensors per frame, every sensor type a
// frame carries), sealed by the software sealer. Budget: well under 1 ms on top of the 2 ms for the whole
// verification.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/files.h"
#include "core/json.h"
#include "core/schema.h"
#include "records/seal.h"

using corvane::json::Array;
using corvane::json::Object;
using corvane::json::Value;

namespace {

// Rounds to the given number of decimal places: r(1.23456, 2) scales to 123.456, nearbyint gives
// 123, and dividing by 100 gives 1.23.
double r(double x, int places) {
  double scale = std::pow(10.0, places);
  return std::nearbyint(x * scale) / scale;
}

// Frame i at 10 Hz from 14:32:05.000Z, three fraction digits.
std::string frame_time(int i) {
  char buffer[40];
  // Seconds start at 5 and advance once per ten frames; frame 249 gives 5 + 24 = 29 s with
  // fraction 900, so 14:32:29.900Z, and frame 599 would give 64 s, printed as minute 33 and second
  // 04.
  int seconds = 5 + i / 10;
  // The formatted time is 24 characters, well within the 40-byte buffer.
  std::snprintf(buffer, sizeof buffer, "2026-07-15T14:%02d:%02d.%03dZ", 32 + seconds / 60, seconds % 60,
                (i % 10) * 100);
  return buffer;
}

Value make_frame(int i) {
  static const char* joints[] = {"hip_pitch", "knee_pitch", "shoulder_r", "elbow_r", "wrist_r", "neck_yaw"};
  Object joint_states;
  for (int j = 0; j < 6; ++j) {
    // Each joint gets its own phase offset j, and x advances 0.15 per frame, so readings change
    // smoothly from frame to frame.
    double x = 0.15 * i + j;
    // Commanded position sits 0.001 rad above the measured one; effort stays between 8.123 and
    // 9.723 because 4 times the absolute velocity term is at most 1.6.
    joint_states.push_back(joints[j], Object{{"position_rad", r(0.3 * std::sin(x), 4)},
                                             {"velocity_rad_s", r(0.4 * std::cos(x), 4)},
                                             {"effort_nm", r(8 + 4 * std::fabs(0.4 * std::cos(x)) + 0.123, 3)},
                                             {"commanded_position_rad", r(0.3 * std::sin(x) + 0.001, 4)}});
  }
  // Computed once and reused: imu_head reports 1.1 times this pitch, and imu_torso's vertical
  // acceleration is 9.81 times its cosine.
  double pitch = r(0.02 * std::sin(i * 0.7), 4);
  // Lies between 1.5 and 2.5; the left wrist reads 0.7 times it and the right ankle adds 310.
  double force = r(1.5 + std::fabs(std::sin(i * 1.3)), 2);
  // Reading shapes differ per type, from numeric pairs to booleans on cam_front and a single
  // string on cam_rear, so validation visits varied reading objects.
  Array sensors = {
      Object{{"sensor_id", "imu_torso"}, {"type", "IMU"},
             {"reading", Object{{"pitch_rad", pitch}, {"roll_rad", r(0.01 * std::cos(i), 4)},
                                {"accel_z_mss", r(9.81 * std::cos(pitch), 3)}}},
             {"confidence", 0.99}},
      Object{{"sensor_id", "imu_head"}, {"type", "IMU"},
             {"reading", Object{{"pitch_rad", r(pitch * 1.1, 4)}, {"roll_rad", r(0.02 * std::sin(i), 4)}}},
             {"confidence", 0.98}},
      Object{{"sensor_id", "ft_wrist_r"}, {"type", "FORCE_TORQUE"},
             {"reading", Object{{"force_n", force}, {"torque_nm", r(force * 0.08, 3)}}}, {"confidence", 0.97}},
      Object{{"sensor_id", "ft_wrist_l"}, {"type", "FORCE_TORQUE"},
             {"reading", Object{{"force_n", r(force * 0.7, 2)}, {"torque_nm", r(force * 0.056, 3)}}},
             {"confidence", 0.97}},
      Object{{"sensor_id", "ft_ankle_r"}, {"type", "FORCE_TORQUE"},
             {"reading", Object{{"force_n", r(310.0 + force, 2)}, {"torque_nm", r(12.0 + force, 3)}}},
             {"confidence", 0.95}},
      Object{{"sensor_id", "battery_main"}, {"type", "BATTERY"},
             {"reading", Object{{"soc_pct", r(78.0 - 0.005 * i, 2)}, {"voltage_v", 47.9}}}, {"confidence", 1.0}},
      Object{{"sensor_id", "cam_front"}, {"type", "CAMERA_DETECTION"},
             {"reading", Object{{"class", "pet_dog"}, {"distance_m", r(2.5 - 0.005 * i, 2)},
                                {"streaming_active", false}, {"recording_active", false}}},
             {"confidence", 0.93}},
      Object{{"sensor_id", "cam_rear"}, {"type", "CAMERA_DETECTION"},
             {"reading", Object{{"class", "scene"}}}, {"confidence", 0.88}},
  };
  // The decision block is identical on every frame; only the time, joints and sensors vary.
  return Object{{"t_utc", frame_time(i)},
                {"joint_states", std::move(joint_states)},
                {"sensors", std::move(sensors)},
                {"decision", Object{{"intent_code", "TASK_EXECUTION"},
                                    {"intent_detail", "Carrying dishware from dining table to kitchen counter"},
                                    {"active_behavior", "zezar.skills.carry_and_place.v4"},
                                    {"safety_state", "NOMINAL"}}}};
}

// Built and sealed once per process with a fresh key pair and package id, so the sealed bytes
// differ between runs while the 300 frames do not.
const Value& package() {
  static const Value sealed = [] {
    Array frames;
    for (int i = 0; i < 300; ++i) frames.push_back(make_frame(i));
    // The window runs from frame 0 at 14:32:05.000Z to frame 299 at 14:32:34.900Z.
    std::string start = frames.front().get("t_utc").as_string();
    std::string end = frames.back().get("t_utc").as_string();
    // The trigger timestamp is copied from frame 249, 14:32:29.900Z.
    Value body = Object{
        {"schema_version", "1.0"},
        {"package_id", corvane::records::new_package_id()},
        {"robot", Object{{"serial_number", "AEG-H1-2026-004417"}, {"manufacturer", "Zezar Robotics (simulated)"},
                         {"model", "ZizoVuz H1"}, {"firmware_version", "2.3.1"},
                         {"agent_version", "0.2.0-prototype"}}},
        {"trigger", Object{{"code", "FORCEFUL_CONTACT"}, {"timestamp_utc", frames[249].get("t_utc")},
                           {"severity", "SEVERE"},
                           {"detail", "Contact force of 141.7 N measured at sensor 'ft_wrist_r' exceeded declared "
                                      "safe-contact threshold of 60 N."}}},
        {"telemetry", Object{{"window_start_utc", start}, {"window_end_utc", end}, {"sample_rate_hz", 10.0},
                             {"frames", std::move(frames)}}},
    };
    auto keys = corvane::records::generate_keypair();
    // The unsealed body is sealed with a key generated just above; the result is the package every
    // benchmark below validates.
    return corvane::records::seal_package(body, keys.private_key, "CV-KEY-DEMO-001");
  }();
  return sealed;
}

// Resolves the package schema through the program's resource lookup, so every benchmark loads the
// same file.
std::filesystem::path schema_path() { return corvane::files::resource_path("schemas/corvane_schema_v1.json"); }

// Validation alone, with the schema compiled once.
void BM_ValidatePackage(benchmark::State& state) {
  const Value& p = package();
  auto validator = corvane::schema::Validator::from_file(schema_path());
  // An untimed check first; a non-empty error list means the fixture is not schema-valid, and the
  // run is reported as an error.
  if (!validator.validate(p).empty()) state.SkipWithError("the benchmark package is not schema-valid");
  for (auto _ : state) benchmark::DoNotOptimize(validator.validate(p));
  // Formatted after the loop, so the size counter adds nothing to the measured time.
  state.counters["package_bytes"] = static_cast<double>(corvane::json::pretty(p).size());
}
// Each measurement runs for at least 2 s and is repeated five times, so the report shows spread as
// well as a mean.
BENCHMARK(BM_ValidatePackage)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(5);

// is_valid: stops at the first error (none here, so it walks the whole package too).
void BM_IsValidPackage(benchmark::State& state) {
  const Value& p = package();
  auto validator = corvane::schema::Validator::from_file(schema_path());
  // Uses the same compiled validator every iteration, so only the walk of the package is timed.
  for (auto _ : state) benchmark::DoNotOptimize(validator.is_valid(p));
}
BENCHMARK(BM_IsValidPackage)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(5);

// What records::validate_schema does per call: from_file (read, and compile unless cached), then validate.
void BM_LoadSchemaAndValidatePackage(benchmark::State& state) {
  const Value& p = package();
  for (auto _ : state) {
    // Built inside the loop, so each iteration pays the file read and the cache lookup as well as
    // validation.
    auto validator = corvane::schema::Validator::from_file(schema_path());
    benchmark::DoNotOptimize(validator.validate(p));
  }
}
BENCHMARK(BM_LoadSchemaAndValidatePackage)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(5);

// from_file alone: reads the file every time and reuses the compiled schema when the bytes are unchanged.
void BM_FromFileCached(benchmark::State& state) {
  // Only reads the file and builds the Validator; nothing is validated.
  for (auto _ : state) benchmark::DoNotOptimize(corvane::schema::Validator::from_file(schema_path()));
}
BENCHMARK(BM_FromFileCached)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);

// Compiling the parsed package schema (form checks, references, regular expressions with JIT).
void BM_CompileSchema(benchmark::State& state) {
  // Read and parsed once outside the loop, so only construction of the Validator from the parsed
  // document is timed.
  const Value document = corvane::json::parse(corvane::files::read(schema_path()));
  for (auto _ : state) benchmark::DoNotOptimize(corvane::schema::Validator(document));
}
BENCHMARK(BM_CompileSchema)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
