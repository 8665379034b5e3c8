/*
 * Checks the sealed sample packages: the staged incident and one package per trigger code. Each is
 * built once and cached, so repeated calls return the same object, and each seal verifies with the
 * sample's own public key. The two codes without a frame-level anomaly get 100 nominal frames;
 * every other code gets 131.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "records/seal.h"
#include "sim/scenarios.h"
#include "support/mock_package.h"

namespace corvane::sim {
namespace {

TEST(Fixtures, StagedIncidentPackageIsSealedOnceWithItsKey) {
  const SealedSample& sample = corvane::testing::staged_incident_package();
  // The support helper and the sim function hand back the same object, so the package is built and
  // sealed only once.
  EXPECT_EQ(&sample, &staged_incident_package());
  EXPECT_EQ(sample.signing_key_id, "CV-KEY-DEMO-001");
  // The seal embeds the same public key the sample exposes, and verify_seal accepts the package
  // when given that key.
  EXPECT_EQ(sample.package.get("seal").get("public_key_hex"), json::Value(sample.public_key_hex));
  EXPECT_TRUE(records::verify_seal(sample.package, sample.public_key_hex).get("verified").as_bool());
  EXPECT_EQ(sample.package.get("trigger").get("code"), json::Value("FORCEFUL_CONTACT"));
  EXPECT_EQ(sample.package.get("trigger").get("severity"), json::Value("SEVERE"));
  EXPECT_EQ(sample.package.get("telemetry").get("frames").size(), 300u);
  EXPECT_EQ(sample.package.get("telemetry").get("window_end_utc"), json::Value("2026-07-15T14:32:40.000Z"));
}

TEST(Fixtures, OnePackagePerTriggerCode) {
  for (auto code : ALL_TRIGGER_CODES) {
    SCOPED_TRACE(code);
    const SealedSample& sample = scenario_package(code);
    EXPECT_EQ(&sample, &scenario_package(code));
    EXPECT_EQ(sample.package.get("trigger").get("code"), json::Value(code));
    EXPECT_TRUE(records::verify_seal(sample.package, sample.public_key_hex).get("verified").as_bool());
    // These two codes are the ones trigger_scenario refuses for lack of a frame-level anomaly, so
    // their packages carry nominal frames only.
    const bool nominal_only = code == "MANUAL_INCIDENT_FLAG" || code == "POWER_LOSS_UNCOMMANDED";
    EXPECT_EQ(sample.package.get("telemetry").get("frames").size(), nominal_only ? 100u : 131u);
  }
  // A code outside the list is refused rather than given a package.
  EXPECT_THROW(scenario_package("NOT_A_CODE"), Refusal);
}

}  // namespace
}  // namespace corvane::sim
