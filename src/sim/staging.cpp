/*
 * Stages one trigger code against recorder agents from a factory, and makes unique temporary
 * folders. stage_trigger picks one of three paths by code: a manual flag after a nominal stream, a
 * power loss recovered by a second agent from the first one's journal, or the code's trigger
 * scenario fed through run_stream. run_stream keeps the last package that ingest returned and
 * calls flush only when none came.
 */
#include "sim/staging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "sim/scenarios.h"

namespace corvane::sim {

std::optional<json::Value> run_stream(agent::RecorderAgent& agent, const json::Array& frames) {
  std::optional<json::Value> last;
  for (const auto& frame : frames) {
    // A frame that seals nothing leaves an earlier package in place.
    if (auto pkg = agent.ingest_frame(frame)) last = std::move(pkg);
  }
  if (!last) last = agent.flush();
  return last;
}

std::optional<json::Value> stage_trigger(std::string_view code, const agent::AgentFactory& factory,
                                         const std::filesystem::path& journal_dir) {
  if (code == "MANUAL_INCIDENT_FLAG") {
    auto agent = factory(std::nullopt);
    for (const auto& frame : nominal_stream(10.0, agent->sample_rate_hz())) agent->ingest_frame(frame);
    return agent->flag_incident("owner_app", "Conformance staged manual flag.");
  }
  if (code == "POWER_LOSS_UNCOMMANDED") {
    const std::filesystem::path journal = journal_dir / POWER_LOSS_JOURNAL_NAME;
    {
      // The inner scope destroys this agent before the second one opens the same journal.
      auto first = factory(journal);
      for (const auto& frame : nominal_stream(10.0, first->sample_rate_hz())) first->ingest_frame(frame);
      // Dropped without a commanded shutdown: the power went.
    }
    auto second = factory(journal);
    return second->recover_power_loss_package();
  }
  auto agent = factory(std::nullopt);
  return run_stream(*agent, trigger_scenario(code, agent->sample_rate_hz()));
}

std::filesystem::path make_temp_folder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    throw Refusal("Cannot create a temporary folder: " + std::string(std::strerror(errno)));
  }
  return std::filesystem::path(buf.data());
}

}  // namespace corvane::sim
