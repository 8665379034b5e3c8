// The conformance suite: does a recorder agent meet version 1.0 of the sealed-package format?
//
// An agent conforms when its window is at least 15 s at 5 Hz or more, it publishes its thresholds, and a
// staged scenario for every one of the eight trigger codes yields a sealed package with that code that
// passes full verification (schema, hash, signature). The suite runs against agents made by a factory, so
// a manufacturer can hand it its own integration; pre-certification runs it against the reference agent.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent.h"
#include "core/json.h"
#include "sim/scenarios.h"

namespace corvane::conformance {

inline constexpr double MIN_WINDOW_SECONDS = 15.0;
inline constexpr double MIN_SAMPLE_RATE_HZ = 5.0;
using sim::ALL_TRIGGER_CODES;

inline constexpr const char* PRECERT_SIGNING_KEY_ID = "CV-KEY-PRECERT-001";
inline constexpr const char* CONFORMANCE_SIGNING_KEY_ID = "CV-KEY-CONFORMANCE-01";

// {window_seconds, sample_rate_hz, buffer_minimums_met, thresholds_published, thresholds} of an agent.
json::Value config_checks(const agent::RecorderAgent& agent);

// {passed, detail} for the package staged for `code` (nothing when none was sealed).
json::Value check_package(std::string_view code, const std::optional<json::Value>& package);

// Called with each staged package, before it is checked.
using PackageObserver = std::function<void(std::string_view code, const json::Value& package)>;

// {spec_version "1.0", conformant, config, triggers: {code: {passed, detail}} in staging order}.
// Without `journal_dir` a new temporary folder "corvane_conformance_*" is made and left in place; a given
// folder is created when missing. An error from the factory or an agent ends the run with that error.
json::Value run_conformance(const agent::AgentFactory& factory,
                            const std::optional<std::filesystem::path>& journal_dir = std::nullopt,
                            const PackageObserver& on_package = {});

// Reference agents for pre-certification: the mock robot identity, one key pair for every agent the
// factory makes, key id CV-KEY-PRECERT-001, otherwise the agent's defaults.
agent::AgentFactory precertification_factory();
// Reference agents for the command-line self-test: robot CONF-0001 ("Corvane reference", "ReferenceAgent",
// firmware "n/a"), a fresh key pair for every agent, key id CV-KEY-CONFORMANCE-01.
agent::AgentFactory self_test_factory();

// {conformant, config, triggers: [{code, passed, detail}]}, run in a temporary folder "corvane_precert_*"
// that is removed afterwards. Without a factory the reference agent is certified.
json::Value run_precertification(const agent::AgentFactory& factory = {});

// The self-test's printed report: heading, configuration lines, one PASS/FAIL line per code, verdict;
// each line ends with a line feed.
std::string format_report(const json::Value& conformance_result);

}  // namespace corvane::conformance
