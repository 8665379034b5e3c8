// The staged mock incident: about 40 s of a home humanoid carrying dishware, swerving around a pet,
// clipping the counter edge with its right wrist (141.7 N), falling and being shut down.
//
// Under the recorder agent's defaults (10 Hz, 300-frame window, 50-frame tail) frame 300 fires
// FORCEFUL_CONTACT (SEVERE) and frame 350 completes the tail: the sealed window is frames 51 to 350,
// 14:32:10.100Z to 14:32:40.000Z, with the fall inside it.
//
// The noise comes from a pseudo-random source. Without one given, the process-wide source of
// sim/random.h is used: the first incident of a process always draws the same values, later ones continue
// the sequence (same schedule and trigger, different noise).
#pragma once

#include <array>
#include <string_view>

#include "core/json.h"
#include "core/time.h"
#include "sim/random.h"

namespace corvane::sim {

// The simulated robot: serial_number, manufacturer, model, firmware_version.
json::Value robot_identity();
inline const json::Value ROBOT_IDENTITY = robot_identity();

inline constexpr std::array<std::string_view, 5> JOINTS = {"hip_pitch", "knee_pitch", "shoulder_r", "elbow_r",
                                                             "wrist_r"};

// 2026-07-15T14:32:05Z.
timeutil::Micros incident_start();

// Joint phase offset: 0..6 from a hash of the name (FNV-1a), the same in every run.
int joint_phase_offset(std::string_view joint_name);

// Frame indices of the incident's phases at a sample rate.
struct IncidentSchedule {
  long long total = 0;           // floor(40 r)
  long long avoid_start = 0;     // floor(25 r)
  long long impact = 0;          // floor(30 r)
  long long fall_start = 0;      // impact + 3
  long long down_start = 0;      // fall_start + floor(1.2 r)
};
IncidentSchedule incident_schedule(double sample_rate_hz = 10.0);

// The incident's frames, oldest first, drawing noise from the process-wide source.
json::Array generate_incident_frames(double sample_rate_hz = 10.0);
// The same drawing from `rng` (for reproducible tests and benchmarks).
json::Array generate_incident_frames(double sample_rate_hz, PyRandom& rng);

}  // namespace corvane::sim
