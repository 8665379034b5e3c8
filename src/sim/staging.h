// Staging one trigger code against recorder agents: the scenario stream for a frame-detectable code, a
// manual flag over a nominal stream, or a power loss recovered by a second agent from the first one's
// journal. The conformance suite, the fixtures and `corvane sample` all stage through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "agent/agent.h"
#include "core/json.h"

namespace corvane::sim {

// File name of the power-loss journal inside the journal folder.
inline constexpr const char* POWER_LOSS_JOURNAL_NAME = "conformance_power_loss.cvjournal";

// The package that staging `code` produces with agents from `factory`, or nothing when none was sealed.
//   MANUAL_INCIDENT_FLAG: 10 s of nominal frames at the agent's rate, then a flag by "owner_app" with the
//     note "Conformance staged manual flag.".
//   POWER_LOSS_UNCOMMANDED: an agent journalling to `journal_dir`/conformance_power_loss.cvjournal takes
//     10 s of nominal frames and is dropped without a shutdown; a second agent on the same journal recovers.
//   any other code: the code's trigger scenario at the agent's rate; the last package ingest returned, or
//     else whatever flush returns.
// Errors from the agent or the factory propagate; an unknown code throws Refusal.
std::optional<json::Value> stage_trigger(std::string_view code, const agent::AgentFactory& factory,
                                         const std::filesystem::path& journal_dir);

// Feeds `frames` to `agent` in order and returns the last package it sealed, or what flush returns.
std::optional<json::Value> run_stream(agent::RecorderAgent& agent, const json::Array& frames);

// A new folder in the system's temporary folder whose name begins with `prefix`.
std::filesystem::path make_temp_folder(std::string_view prefix);

}  // namespace corvane::sim
