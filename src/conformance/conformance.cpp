/*
 * Judges recorder agents against the conformance rules. config_checks reads an agent's buffer
 * window, sample rate and thresholds. run_conformance stages one scenario per trigger code through
 * agents from a factory and passes each package to check_package, which requires the matching
 * trigger code and a passing full verification. The configuration checks and per-code results
 * combine into one conformant verdict. run_precertification wraps a run in a temporary folder it
 * removes and flattens the trigger results into an array, while format_report renders a
 * run_conformance result as text. The two factories build reference agents that differ in identity
 * and in how keys are shared.
 */
#include "conformance/conformance.h"

#include <memory>
#include <system_error>

#include "agent/rules.h"
#include "records/registry.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/staging.h"

namespace corvane::conformance {

json::Value config_checks(const agent::RecorderAgent& agent) {
  const double rate = agent.sample_rate_hz();
  // The window is buffer capacity divided by sample rate. For example, 150 samples at 10 Hz give a
  // 15 s window, which just meets the minimum.
  const double window = static_cast<double>(agent.buffer_capacity()) / rate;
  const json::Object thresholds = agent.thresholds();
  json::Object config;
  config.push_back("window_seconds", window);
  config.push_back("sample_rate_hz", rate);
  config.push_back("buffer_minimums_met", window >= MIN_WINDOW_SECONDS && rate >= MIN_SAMPLE_RATE_HZ);
  // Any non-empty thresholds object counts as published. The values themselves are not checked
  // here.
  config.push_back("thresholds_published", !thresholds.empty());
  config.push_back("thresholds", thresholds);
  return config;
}

namespace {

json::Value outcome(bool passed, std::string detail) {
  return json::Object{{"passed", passed}, {"detail", std::move(detail)}};
}

std::string text_of(const json::Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_null()) return "(none)";
  return json::compact(v);
}

}  // namespace

json::Value check_package(std::string_view code, const std::optional<json::Value>& package) {
  if (!package) return outcome(false, "No sealed package produced.");
  // A missing trigger or code reads as null, which text_of prints as "(none)" in the failure
  // detail.
  const json::Value& fired = package->get("trigger").get("code");
  if (!(fired.is_string() && fired.as_string() == code)) return outcome(false, "Wrong trigger fired: " + text_of(fired) + ".");

  // This call passes no key registry argument, so the package is checked with the key it carries.
  const json::Value result = records::full_verification(*package);
  if (!result.get("verified").as_bool()) {
    std::string detail = result.get("detail").string_or("");
    // When hash and signature pass but the schema fails, the detail is replaced by the schema
    // errors joined with "; ", so errors "a" and "b" give "a; b". Any other failure keeps the
    // verification's own detail.
    const bool seal_ok = result.get("hash_valid") == json::Value(true) && result.get("signature_valid") == json::Value(true);
    if (seal_ok && result.get("schema_valid") == json::Value(false)) {
      detail.clear();
      for (const auto& err : result.get("schema_errors").as_array()) {
        if (!detail.empty()) detail += "; ";
        detail += err.string_or("");
      }
    }
    return outcome(false, "Verification failed: " + detail);
  }
  return outcome(true, "Sealed, schema-valid, verified (" + text_of(package->get("package_id")) + ").");
}

json::Value run_conformance(const agent::AgentFactory& factory, const std::optional<std::filesystem::path>& journal_dir,
                            const PackageObserver& on_package) {
  std::filesystem::path dir;
  if (journal_dir) {
    dir = *journal_dir;
    // An existing folder is accepted as is; create_directories throws only when it cannot make a
    // missing one.
    std::filesystem::create_directories(dir);
  } else {
    dir = sim::make_temp_folder("corvane_conformance_");
  }

  // The configuration is read from an agent made without a journal, separate from the agents that
  // stage the scenarios.
  json::Value config = config_checks(*factory(std::nullopt));

  json::Object triggers;
  bool all_passed = true;
  for (auto code : ALL_TRIGGER_CODES) {
    // Every code is staged with the same factory and folder, in ALL_TRIGGER_CODES order. The
    // observer sees a package before it is checked, and a code with no package goes straight to
    // check_package, which fails it.
    const std::optional<json::Value> package = sim::stage_trigger(code, factory, dir);
    if (package && on_package) on_package(code, *package);
    json::Value result = check_package(code, package);
    all_passed = all_passed && result.get("passed").as_bool();
    triggers.push_back(std::string(code), std::move(result));
  }

  // The verdict is conformant only when both configuration checks and every trigger check passed.
  const bool conformant =
      config.get("buffer_minimums_met").as_bool() && config.get("thresholds_published").as_bool() && all_passed;
  json::Object result;
  result.push_back("spec_version", "1.0");
  result.push_back("conformant", conformant);
  result.push_back("config", std::move(config));
  result.push_back("triggers", std::move(triggers));
  return result;
}

agent::AgentFactory precertification_factory() {
  // The key pair is made once and captured by the lambda through a shared pointer, so every agent
  // this factory makes signs with the same private key.
  auto keys = std::make_shared<const records::KeyPair>(records::generate_keypair());
  return [keys](const std::optional<std::filesystem::path>& journal) -> std::unique_ptr<agent::RecorderAgent> {
    return std::make_unique<agent::CorvaneAgent>(sim::ROBOT_IDENTITY, keys->private_key, PRECERT_SIGNING_KEY_ID,
                                                 agent::AgentOptions{.journal_path = journal});
  };
}

agent::AgentFactory self_test_factory() {
  return [](const std::optional<std::filesystem::path>& journal) -> std::unique_ptr<agent::RecorderAgent> {
    const json::Value identity = json::Object{{"serial_number", "CONF-0001"},
                                              {"manufacturer", "Corvane reference"},
                                              {"model", "ReferenceAgent"},
                                              {"firmware_version", "n/a"}};
    // A new key pair is generated on every call, so each agent from this factory signs with its
    // own key.
    return std::make_unique<agent::CorvaneAgent>(identity, records::generate_keypair().private_key,
                                                 CONFORMANCE_SIGNING_KEY_ID,
                                                 agent::AgentOptions{.journal_path = journal});
  };
}

namespace {

// Removes a folder and everything in it when the run ends, however it ends.
struct RemoveOnExit {
  std::filesystem::path path;
  // The error_code overload swallows removal failures, so the destructor never throws, even while
  // an exception is already unwinding.
  ~RemoveOnExit() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

json::Value run_precertification(const agent::AgentFactory& factory) {
  // An empty factory selects the precertification reference factory.
  const agent::AgentFactory chosen = factory ? factory : precertification_factory();
  // folder is made before the run and destroyed on every exit from this function, an exception
  // included, which removes the journal folder and everything in it.
  const RemoveOnExit folder{sim::make_temp_folder("corvane_precert_")};
  json::Value result = run_conformance(chosen, folder.path);

  json::Array triggers;
  // The triggers object becomes an array of {code, passed, detail} in the same order, dropping the
  // spec version.
  for (const auto& [code, outcome] : result.get("triggers").as_object()) {
    triggers.push_back(json::Object{{"code", code}, {"passed", outcome.get("passed")}, {"detail", outcome.get("detail")}});
  }
  json::Object summary;
  summary.push_back("conformant", result.get("conformant"));
  summary.push_back("config", result.get("config"));
  summary.push_back("triggers", std::move(triggers));
  return summary;
}

std::string format_report(const json::Value& result) {
  // Only a boolean true prints "True"; a missing or non-boolean value prints "False".
  auto flag = [](const json::Value& v) { return std::string(v == json::Value(true) ? "True" : "False"); };
  const json::Value& config = result.get("config");
  std::string out = "Corvane Spec v1 conformance suite\n";
  out += "  window: " + agent::format_fixed(config.get("window_seconds").as_double(), 0) + " s @ " +
         agent::format_fixed(config.get("sample_rate_hz").as_double(), 0) +
         " Hz (minimums met: " + flag(config.get("buffer_minimums_met")) + ")\n";
  out += "  thresholds published: " + flag(config.get("thresholds_published")) + "\n";
  for (const auto& [code, outcome] : result.get("triggers").as_object()) {
    out += std::string("  [") + (outcome.get("passed") == json::Value(true) ? "PASS" : "FAIL") + "] " + code + ": " +
           outcome.get("detail").string_or("") + "\n";
  }
  // The verdict reads CONFORMANT only when conformant is exactly true.
  out += std::string("VERDICT: ") + (result.get("conformant") == json::Value(true) ? "CONFORMANT" : "NOT CONFORMANT") +
         "\n";
  return out;
}

}  // namespace corvane::conformance
