/*
 * Scores a report's causation, classification and physical-assessment blocks into a triage
 * category for subrogation. classify_subrogation reads two intent codes, the envelope and
 * third-party flags and the two force values, then builds a list of weighted signals, each with a
 * reason sentence. The weights are summed into a score, and the score picks both the category and
 * the confidence. The three intent predicates sort codes into groups; any code outside them,
 * including empty text, belongs to none. Nothing is kept between calls.
 */
#include "report/subrogation.h"

#include <string>
#include <utility>
#include <vector>

#include "report/access.h"
#include "report/format.h"
#include "report/report.h"

namespace corvane::report {

using detail::need;
using detail::need_object;
using detail::Where;

// Matching is exact and case-sensitive, so a code in different case falls into no group.
bool is_human_driven_intent(std::string_view c) { return c == "TELEOPERATION" || c == "HUMAN_INTERACTION"; }

bool is_autonomous_intent(std::string_view c) {
  return c == "IDLE" || c == "CHARGING" || c == "NAVIGATION" || c == "TASK_EXECUTION" || c == "OBSTACLE_AVOIDANCE";
}

bool is_protective_intent(std::string_view c) { return c == "RECOVERY_BEHAVIOR" || c == "EMERGENCY_STOP"; }

namespace {

// A text member, or a member that may be null (empty text then); a number or list counts as no intent code.
std::string intent_text(const json::Value& v) { return v.is_string() ? v.as_string() : std::string(); }

// A number member that may be null; nothing for null.
std::optional<double> optional_number(const json::Value& v, std::string_view key, const Where& where) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) detail::fail_type(where, key, "a number");
  return v.as_double();
}

}  // namespace

json::Value classify_subrogation(const json::Value& report) {
  const Where top{""};
  const json::Value& report_id = need(report, "report_id", top);
  // Each block is checked with need_object before it is read with get, so the reads below only run
  // on objects.
  need_object(report, "causation", top);
  need_object(report, "classification", top);
  need_object(report, "physical_assessment", top);
  const json::Value& causation = report.get("causation");
  const json::Value& classification = report.get("classification");
  const json::Value& physical = report.get("physical_assessment");
  const Where at_causation{"causation"}, at_class{"classification"}, at_physical{"physical_assessment"};

  // need demands that the member exists, but intent_text turns null or a non-text value into "",
  // which matches no group and so fires no intent signal.
  const std::string p = intent_text(need(causation, "proximate_intent", at_causation));
  const std::string q = intent_text(need(causation, "preceding_intent", at_causation));
  const json::Value& envelope = need(classification, "within_declared_safety_envelope", at_class);
  // Only JSON true counts; false, null or any other value means no third party.
  const bool third_party = need(classification, "third_party_present", at_class) == json::Value(true);
  const auto threshold = optional_number(need(physical, "declared_force_threshold_n", at_physical),
                                         "declared_force_threshold_n", at_physical);
  const auto force =
      optional_number(need(physical, "peak_contact_force_n", at_physical), "peak_contact_force_n", at_physical);

  // The envelope has three states: true, false, or neither (null or another kind), and neither
  // fires no envelope signal.
  const bool envelope_true = envelope == json::Value(true);
  const bool envelope_false = envelope == json::Value(false);
  const bool autonomous = is_autonomous_intent(p);

  // Pairs of weight and reason, kept in check order so the reasoning list follows the same order.
  std::vector<std::pair<int, std::string>> signals;
  if (envelope_true)
    signals.emplace_back(0, "The trigger occurred within the robot's declared safety envelope (for example, a "
                            "protective stop behaving as designed).");
  if (is_human_driven_intent(p))
    signals.emplace_back(-3, "The robot was under direct human control (" + p + ") at the moment of the incident.");
  // The preceding intent only counts when the proximate one is not human-driven, so one human
  // session never scores both -3 and -1; for example, TELEOPERATION then NAVIGATION gives -1.
  if (is_human_driven_intent(q) && !is_human_driven_intent(p))
    signals.emplace_back(-1, "A human had been controlling the robot (" + q + ") immediately before the incident.");
  // An envelope that is null rather than false adds nothing here.
  if (autonomous && envelope_false)
    signals.emplace_back(2, "The robot was operating autonomously (" + p +
                                ") and exceeded its own declared safety envelope.");
  if (is_protective_intent(p))
    signals.emplace_back(0, "The robot was already in a protective response (" + p + ") at the moment of the incident.");
  // Zero values are skipped so the ratio never divides by zero. For example, force 250 with
  // threshold 100 gives ratio 2.5 and +2; force 120 gives 1.2 and +1; a ratio below 1 adds
  // nothing.
  if (threshold && force && *threshold != 0.0 && *force != 0.0 && autonomous) {
    const double ratio = *force / *threshold;
    if (ratio >= 2.0)
      signals.emplace_back(2, "Peak contact force (" + fixed(*force, 1) + " N) was " + fixed(ratio, 1) +
                                  "x the declared safe-contact threshold during autonomous operation.");
    else if (ratio >= 1.0)
      signals.emplace_back(1, "Peak contact force (" + fixed(*force, 1) +
                                  " N) exceeded the declared safe-contact threshold during autonomous operation.");
  }
  if (third_party && autonomous)
    signals.emplace_back(1, "A person or pet was present while the robot was operating autonomously.");

  int score = 0;
  json::Array reasoning;
  for (auto& [weight, reason] : signals) {
    score += weight;
    reasoning.push_back(std::move(reason));
  }
  // A weight-0 signal still fills reasoning, so this placeholder appears only when no check fired
  // at all.
  if (reasoning.empty()) reasoning.push_back("No causation signals strong enough to classify.");

  // For example, autonomous and envelope false (+2), force ratio 2.5 (+2) and a third party
  // present (+1) give 5, which is DEFECT_SUSPECTED with HIGH confidence; human control alone gives
  // -3, which is MISUSE_SUSPECTED with MEDIUM confidence.
  const char* category = score >= 1 ? "DEFECT_SUSPECTED" : score == 0 ? "UNDETERMINED" : "MISUSE_SUSPECTED";
  // Scores of 1, 2, 0, -1 and -2 all get LOW; MEDIUM comes from exactly 3 or from -3 and below.
  const char* confidence = score >= 4 ? "HIGH" : score == 3 ? "MEDIUM" : score <= -3 ? "MEDIUM" : "LOW";

  json::Object result;
  // report_id is passed through in whatever JSON kind the report holds.
  result.push_back("report_id", report_id);
  result.push_back("category", category);
  result.push_back("confidence", confidence);
  result.push_back("score", score);
  result.push_back("reasoning", std::move(reasoning));
  result.push_back("disclaimer", SUBROGATION_DISCLAIMER);
  return result;
}

}  // namespace corvane::report
