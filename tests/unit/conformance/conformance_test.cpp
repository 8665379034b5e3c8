/*
 * Tests the conformance suite end to end: full runs of run_conformance, config_checks on agent
 * settings, check_package on single packages, run_precertification's summary and format_report's
 * text. Test agents come from reference_with, which wraps a CorvaneAgent around one key pair
 * shared by all agents a factory builds. They also come from altered, which wraps that reference
 * in AlteredAgent so flags can drop sealed packages or hide thresholds. PrivateTmp redirects
 * TMPDIR so a test can see whether a run leaves anything behind in the temporary folder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <cstdlib>

#include "conformance/conformance.h"
#include "core/errors.h"
#include "records/registry.h"
#include "records/seal.h"
#include "sim/fixtures.h"
#include "sim/mock_incident.h"
#include "sim/staging.h"
#include "support/support.h"

namespace corvane::conformance {
namespace {

using corvane::testing::TempDir;

// The key pair is generated once per factory, not once per call. Each call copies the captured
// options and overrides only journal_path, so every agent from one factory has the same identity,
// key pair, key id and settings.
agent::AgentFactory reference_with(agent::AgentOptions options, json::Value identity = sim::ROBOT_IDENTITY) {
  // Held in a shared_ptr so every copy of the by-value lambda refers to the same keys.
  auto keys = std::make_shared<records::KeyPair>(records::generate_keypair());
  return [=](const std::optional<std::filesystem::path>& journal) -> std::unique_ptr<agent::RecorderAgent> {
    // Copied because captures are const in a non-mutable lambda. The journal argument replaces any
    // journal_path the caller put in options.
    agent::AgentOptions o = options;
    o.journal_path = journal;
    return std::make_unique<agent::CorvaneAgent>(identity, keys->private_key, "CV-KEY-TEST-01", o);
  };
}

// A reference agent with parts of its behaviour replaced, standing in for a faulty integration.
class AlteredAgent : public agent::RecorderAgent {
 public:
  explicit AlteredAgent(std::unique_ptr<agent::RecorderAgent> inner) : inner_(std::move(inner)) {}
  // When set, ingest_frame and flush return no package. The inner agent still receives every
  // frame, so its buffering and trigger state advance as the reference's would.
  bool seal_nothing = false;
  // When set, thresholds() returns an empty object, which config_checks reports as
  // thresholds_published false.
  bool hide_thresholds = false;

  std::optional<json::Value> ingest_frame(const json::Value& frame) override {
    // The frame is forwarded before the result is discarded, so the inner agent never misses a
    // frame.
    auto p = inner_->ingest_frame(frame);
    return seal_nothing ? std::nullopt : p;
  }
  // With seal_nothing set, the inner flush is not called at all.
  std::optional<json::Value> flush() override { return seal_nothing ? std::nullopt : inner_->flush(); }
  // Incident flagging, power-loss recovery, rate and capacity pass straight through, so
  // seal_nothing does not suppress packages returned by these calls.
  std::optional<json::Value> flag_incident(const std::string& source, const std::string& note) override {
    return inner_->flag_incident(source, note);
  }
  std::optional<json::Value> recover_power_loss_package() override { return inner_->recover_power_loss_package(); }
  double sample_rate_hz() const override { return inner_->sample_rate_hz(); }
  std::size_t buffer_capacity() const override { return inner_->buffer_capacity(); }
  json::Object thresholds() const override { return hide_thresholds ? json::Object{} : inner_->thresholds(); }

 private:
  std::unique_ptr<agent::RecorderAgent> inner_;
};

// All agents share one reference factory, and so one key pair. change runs on each new wrapper
// before it is returned, which is where a test sets its flags.
agent::AgentFactory altered(std::function<void(AlteredAgent&)> change) {
  auto base = reference_with({});
  return [=](const std::optional<std::filesystem::path>& journal) -> std::unique_ptr<agent::RecorderAgent> {
    auto a = std::make_unique<AlteredAgent>(base(journal));
    change(*a);
    return a;
  };
}

// Points the system's temporary folder at a private folder for the object's lifetime.
class PrivateTmp {
 public:
  // dir_ is constructed before this body runs, so the folder exists before TMPDIR points at it.
  // Any earlier value is saved so the destructor can put it back.
  PrivateTmp() {
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // Restores the saved value, or removes TMPDIR if it was unset. Members are destroyed after this
  // body, so TMPDIR no longer names dir_ when that folder is removed.
  ~PrivateTmp() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool empty() const { return std::filesystem::is_empty(dir_.path()); }

 private:
  TempDir dir_;
  // Empty when TMPDIR was unset at construction.
  std::optional<std::string> old_;
};

// The journal folder is two levels below an existing one and does not exist yet. The callback
// records each trigger code with its sealed package, in the order the run produced them.
TEST(Conformance, ReferenceAgentPassesAllEightAndEveryPackageVerifies) {
  TempDir dir;
  std::vector<std::pair<std::string, json::Value>> seen;
  const json::Value result = run_conformance(
      precertification_factory(), dir / "nested" / "journals",
      [&](std::string_view code, const json::Value& pkg) { seen.emplace_back(std::string(code), pkg); });

  EXPECT_EQ(result.get("spec_version"), json::Value("1.0"));
  EXPECT_EQ(result.get("conformant"), json::Value(true));
  EXPECT_EQ(json::compact(result.get("config")),
            R"({"window_seconds": 30.0, "sample_rate_hz": 10.0, "buffer_minimums_met": true, )"
            R"("thresholds_published": true, "thresholds": {"safe_contact_force_n": 60.0, "fall_pitch_rad": 0.9, )"
            R"("human_standoff_m": 0.3, "max_joint_velocity_rad_s": 4.0, )"
            R"("recording_allowed_intents": ["HUMAN_INTERACTION", "TELEOPERATION"]}})");
  const json::Object& triggers = result.get("triggers").as_object();
  ASSERT_EQ(triggers.size(), 8u);
  ASSERT_EQ(seen.size(), 8u);
  // The result's trigger members, the callback order and ALL_TRIGGER_CODES must agree position by
  // position.
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& [code, outcome] = triggers.members()[i];
    SCOPED_TRACE(code);
    EXPECT_EQ(code, ALL_TRIGGER_CODES[i]);
    EXPECT_EQ(seen[i].first, code);
    const json::Value& pkg = seen[i].second;
    // A passing detail embeds the package's own id, so it ties the outcome to the exact package
    // passed to the callback.
    EXPECT_EQ(outcome.get("detail"),
              json::Value("Sealed, schema-valid, verified (" + pkg.get("package_id").as_string() + ")."));
    EXPECT_EQ(pkg.get("seal").get("signing_key_id"), json::Value(PRECERT_SIGNING_KEY_ID));
    // The first six scenarios are expected to carry 131 frames and the last two 100.
    EXPECT_EQ(pkg.get("telemetry").get("frames").size(), i < 6 ? 131u : 100u);
    // What --keep-packages writes reads back and verifies.
    EXPECT_TRUE(records::full_verification(json::parse(json::pretty(pkg))).get("verified").as_bool());
  }
  // The power-loss scenario leaves its journal file in the folder the run created.
  EXPECT_TRUE(std::filesystem::exists(dir / "nested" / "journals" / "conformance_power_loss.cvjournal"));
}

TEST(Conformance, ConfigurationChecks) {
  struct Case {
    const char* name;
    agent::AgentFactory factory;
    double window;
    bool minimums_met, published;
  };
  // The minimums are inclusive: 15 s at 5 Hz passes. A 10 s window fails even at the reference
  // rate, and 4 Hz fails even with a 40 s window, whose reported window_seconds is 40.0.
  const Case cases[] = {
      {"reference", reference_with({}), 30.0, true, true},
      {"window below 15 s", reference_with({.window_seconds = 10.0}), 10.0, false, true},
      {"rate below 5 Hz", reference_with({.sample_rate_hz = 4.0, .window_seconds = 40.0}), 40.0, false, true},
      {"exactly the minimums", reference_with({.sample_rate_hz = 5.0, .window_seconds = 15.0}), 15.0, true, true},
      {"no thresholds published", altered([](AlteredAgent& a) { a.hide_thresholds = true; }), 30.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The agent is built without a journal, which config checks do not need.
    const json::Value config = config_checks(*c.factory(std::nullopt));
    EXPECT_EQ(config.get("window_seconds"), json::Value(c.window));
    EXPECT_EQ(config.get("buffer_minimums_met"), json::Value(c.minimums_met));
    EXPECT_EQ(config.get("thresholds_published"), json::Value(c.published));
  }
  // Every scenario passes with a 10 s window, yet the agent does not conform. Without a journal folder the
  // suite makes one in the temporary folder and leaves it there.
  PrivateTmp tmp;
  // Every trigger passes, so the non-conformant verdict comes from the configuration alone. No
  // journal folder is given.
  const json::Value result = run_conformance(reference_with({.window_seconds = 10.0}));
  EXPECT_FALSE(tmp.empty());
  EXPECT_EQ(result.get("conformant"), json::Value(false));
  for (const auto& [code, outcome] : result.get("triggers").as_object()) {
    EXPECT_EQ(outcome.get("passed"), json::Value(true)) << code;
  }
}

TEST(Conformance, FailedScenarioOutcomes) {
  // Removing serial_number from the identity makes the sealed package fail the schema under robot
  // while its seal still holds.
  json::Value no_serial = sim::ROBOT_IDENTITY;
  no_serial.as_object().erase("serial_number");
  struct Case {
    const char* name;
    agent::AgentFactory factory;
    const char* detail_prefix;
  };
  // A near-zero fall pitch and a very high contact force make the contact scenario fire FALL
  // instead. The three failures are reported with distinct detail prefixes.
  const Case cases[] = {
      {"fires FALL for contact",
       reference_with({.thresholds = {{"fall_pitch_rad", 0.005}, {"safe_contact_force_n", 1000.0}}}),
       "Wrong trigger fired: FALL."},
      {"seals nothing", altered([](AlteredAgent& a) { a.seal_nothing = true; }), "No sealed package produced."},
      {"package fails the schema only", reference_with({}, no_serial), "Verification failed: robot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // stage_trigger drives the named scenario through an agent from the factory in dir, and
    // check_package judges what comes out.
    const json::Value outcome =
        check_package("FORCEFUL_CONTACT", sim::stage_trigger("FORCEFUL_CONTACT", c.factory, dir.path()));
    EXPECT_EQ(outcome.get("passed"), json::Value(false));
    const std::string& detail = outcome.get("detail").as_string();
    // An rfind at position 0 is a starts-with test.
    EXPECT_EQ(detail.rfind(c.detail_prefix, 0), 0u) << detail;
    EXPECT_EQ(detail.find("Package verified"), std::string::npos) << detail;
  }
}

TEST(Conformance, CheckPackageReportsSealFailuresByTheirDetail) {
  json::Value pkg = sim::scenario_package("FALL").package;
  EXPECT_EQ(check_package("FALL", pkg).get("passed"), json::Value(true));
  // Editing a sealed body member makes the content hash differ. The detail is the verifier's
  // message behind "Verification failed: ".
  pkg["trigger"]["detail"] = "edited";
  EXPECT_EQ(json::compact(check_package("FALL", pkg)),
            R"({"passed": false, "detail": "Verification failed: Content hash mismatch: package body was altered )"
            R"(after sealing."})");
  // With no trigger member, the fired code prints as "(none)".
  pkg.as_object().erase("trigger");
  EXPECT_EQ(check_package("FALL", pkg).get("detail"), json::Value("Wrong trigger fired: (none)."));
}

// A factory exception propagates out of run_conformance instead of being recorded as a failed
// trigger.
TEST(Conformance, FactoryErrorsEndTheRun) {
  int made = 0;
  auto failing = [&](const std::optional<std::filesystem::path>&) -> std::unique_ptr<agent::RecorderAgent> {
    // made counts calls: the first two succeed and the third throws.
    if (++made > 2) throw Refusal("factory broke");
    return reference_with({})(std::nullopt);
  };
  TempDir dir;
  EXPECT_THROW(run_conformance(failing, dir.path()), Refusal);
}

TEST(Precertification, SummaryOfTheReferenceAgentAndNoFolderLeft) {
  PrivateTmp tmp;
  const json::Value summary = run_precertification();
  // Unlike run_conformance without a folder, precertification leaves the temporary folder empty.
  EXPECT_TRUE(tmp.empty());
  std::vector<std::string> members;
  for (const auto& [k, v] : summary.as_object()) members.push_back(k);
  // The summary has exactly these members in this order. spec_version is not among them.
  EXPECT_EQ(members, (std::vector<std::string>{"conformant", "config", "triggers"}));
  EXPECT_EQ(summary.get("conformant"), json::Value(true));
  ASSERT_EQ(summary.get("triggers").size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    // Here triggers is an array of rows in ALL_TRIGGER_CODES order. Each row has exactly three
    // members.
    const json::Value& row = summary.get("triggers")[i];
    EXPECT_EQ(row.get("code"), json::Value(ALL_TRIGGER_CODES[i]));
    EXPECT_EQ(row.get("passed"), json::Value(true));
    EXPECT_EQ(row.size(), 3u);
  }

  auto broken = [](const std::optional<std::filesystem::path>&) -> std::unique_ptr<agent::RecorderAgent> {
    throw Refusal("no agent");
  };
  // A factory that fails on its first call ends the run with its exception, and the folder is
  // still empty afterwards.
  EXPECT_THROW(run_precertification(broken), Refusal);
  EXPECT_TRUE(tmp.empty());
}

TEST(ConformanceReport, PrintsEveryLine) {
  const json::Value result = json::Object{
      {"spec_version", "1.0"},
      {"conformant", false},
      {"config", json::Object{{"window_seconds", 10.0},
                              {"sample_rate_hz", 10.0},
                              {"buffer_minimums_met", false},
                              {"thresholds_published", true},
                              {"thresholds", json::Object{}}}},
      {"triggers", json::Object{{"FALL", json::Object{{"passed", true}, {"detail", "Sealed."}}},
                                {"PRIVACY_EVENT", json::Object{{"passed", false}, {"detail", "No sealed package produced."}}}}}};
  // Booleans print as True and False, and 10.0 prints as "10". Each trigger is one line in the
  // result's member order, followed by the verdict.
  EXPECT_EQ(format_report(result),
            "Corvane Spec v1 conformance suite\n"
            "  window: 10 s @ 10 Hz (minimums met: False)\n"
            "  thresholds published: True\n"
            "  [PASS] FALL: Sealed.\n"
            "  [FAIL] PRIVACY_EVENT: No sealed package produced.\n"
            "VERDICT: NOT CONFORMANT\n");
}

}  // namespace
}  // namespace corvane::conformance
