/*
 * Drives classify_subrogation through a table of small reports built by report_with, each holding
 * only the members the classifier reads. Each case checks the score, category, confidence, ordered
 * reasons and the fixed disclaimer. In every case of the table, the sign of the score picks the
 * category: positive gives defect, negative misuse, zero undetermined. Its size picks the
 * confidence: 0 or 1 is low, 3 medium, 4 or more high. A second test shows that a missing read
 * member, or an empty report, raises ReportError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/report.h"
#include "report/subrogation.h"

namespace corvane::report {
namespace {

// The blocks of a report document that the flags read.
json::Value report_with(json::Value proximate, json::Value preceding, json::Value envelope, bool third_party,
                        json::Value threshold, json::Value force) {
  // report_id is fixed so each result can be checked to echo the input's id. Envelope, intents and
  // force values pass through as given, including null.
  return json::Object{
      {"report_id", "CVR-20260715-0A1B2C3D"},
      {"classification", json::Object{{"within_declared_safety_envelope", std::move(envelope)},
                                      {"third_party_present", third_party}}},
      {"causation", json::Object{{"proximate_intent", std::move(proximate)}, {"preceding_intent", std::move(preceding)}}},
      {"physical_assessment",
       json::Object{{"declared_force_threshold_n", std::move(threshold)}, {"peak_contact_force_n", std::move(force)}}}};
}

// One row of the table: an input report and its exact expected output, with reasons in the order
// the classifier lists them.
struct Case {
  const char* name;
  json::Value report;
  int score;
  const char* category;
  const char* confidence;
  std::vector<std::string> reasons;
};

TEST(Subrogation, SignalsScoreAndCategory) {
  const std::string envelope_ok =
      "The trigger occurred within the robot's declared safety envelope (for example, a protective stop behaving as "
      "designed).";
  // At the ratio edges, 50 N against 50 N counts as exceeding, 99 against 100 does not, and a zero
  // threshold gives no force signal at all. Only 141.7 against 60 earns a multiple in its message,
  // shown as 2.4x; 90 against 60, a ratio of 1.5, gets the plain wording. Human control in the
  // proximate intent yields a single reason even with a breach, contact and a pet present.
  const Case cases[] = {
      {"teleoperation", report_with("TELEOPERATION", nullptr, false, false, nullptr, 0.0), -3, "MISUSE_SUSPECTED",
       "MEDIUM", {"The robot was under direct human control (TELEOPERATION) at the moment of the incident."}},
      {"avoidance after teleoperation, contact, pet", report_with("OBSTACLE_AVOIDANCE", "TELEOPERATION", false, true, 60.0, 141.7),
       4, "DEFECT_SUSPECTED", "HIGH",
       {"A human had been controlling the robot (TELEOPERATION) immediately before the incident.",
        "The robot was operating autonomously (OBSTACLE_AVOIDANCE) and exceeded its own declared safety envelope.",
        "Peak contact force (141.7 N) was 2.4x the declared safe-contact threshold during autonomous operation.",
        "A person or pet was present while the robot was operating autonomously."}},
      {"protective stop", report_with("EMERGENCY_STOP", "NAVIGATION", true, false, nullptr, 0.0), 0, "UNDETERMINED", "LOW",
       {envelope_ok,
        "The robot was already in a protective response (EMERGENCY_STOP) at the moment of the incident."}},
      {"no signal", report_with("IDLE", nullptr, nullptr, false, nullptr, 3.0), 0, "UNDETERMINED", "LOW",
       {"No causation signals strong enough to classify."}},
      {"ratio exactly 1.0", report_with("NAVIGATION", nullptr, nullptr, false, 50.0, 50.0), 1, "DEFECT_SUSPECTED", "LOW",
       {"Peak contact force (50.0 N) exceeded the declared safe-contact threshold during autonomous operation."}},
      {"ratio 0.99", report_with("NAVIGATION", nullptr, nullptr, false, 100.0, 99.0), 0, "UNDETERMINED", "LOW",
       {"No causation signals strong enough to classify."}},
      {"zero threshold", report_with("NAVIGATION", nullptr, nullptr, false, 0.0, 99.0), 0, "UNDETERMINED", "LOW",
       {"No causation signals strong enough to classify."}},
      {"autonomous breach with force", report_with("TASK_EXECUTION", nullptr, false, false, 60.0, 90.0), 3,
       "DEFECT_SUSPECTED", "MEDIUM",
       {"The robot was operating autonomously (TASK_EXECUTION) and exceeded its own declared safety envelope.",
        "Peak contact force (90.0 N) exceeded the declared safe-contact threshold during autonomous operation."}},
      {"human interaction after teleoperation", report_with("HUMAN_INTERACTION", "TELEOPERATION", false, true, 60.0, 141.7),
       -3, "MISUSE_SUSPECTED", "MEDIUM",
       {"The robot was under direct human control (HUMAN_INTERACTION) at the moment of the incident."}},
      // An intent outside every group raises only the envelope and preceding-human rules.
      {"unknown intent", report_with("DANCING", "HUMAN_INTERACTION", true, true, 60.0, 141.7), -1, "MISUSE_SUSPECTED",
       "LOW", {envelope_ok, "A human had been controlling the robot (HUMAN_INTERACTION) immediately before the incident."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value r = classify_subrogation(c.report);
    EXPECT_EQ(r.get("report_id"), json::Value("CVR-20260715-0A1B2C3D"));
    EXPECT_EQ(r.get("score"), json::Value(c.score));
    EXPECT_EQ(r.get("category"), json::Value(c.category));
    EXPECT_EQ(r.get("confidence"), json::Value(c.confidence));
    json::Array reasons;
    for (const auto& s : c.reasons) reasons.push_back(s);
    // Reasons are compared as one whole array, so both their order and their exact wording matter.
    EXPECT_EQ(r.get("reasoning"), json::Value(reasons));
    EXPECT_EQ(r.get("disclaimer"), json::Value(SUBROGATION_DISCLAIMER));
  }
}

// Nulls are accepted, but dropping preceding_intent altogether makes the classifier throw rather
// than treat the member as null.
TEST(Subrogation, ReportMissingAReadMemberFails) {
  json::Value r = report_with("IDLE", nullptr, nullptr, false, nullptr, 0.0);
  r["causation"].as_object().erase("preceding_intent");
  EXPECT_THROW(classify_subrogation(r), ReportError);
  // An empty object lacks every block and throws too.
  EXPECT_THROW(classify_subrogation(json::Object{}), ReportError);
}

}  // namespace
}  // namespace corvane::report
