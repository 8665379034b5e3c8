/*
 * Tests run_test_incident against a verification registry stored in a temporary folder. The
 * returned summary must have a fixed member order and fixed values. Its sealed_package_text must
 * parse back into a package that matches the registered record. A second run must register another
 * package under a new id and a new public key.
 */
#include <gtest/gtest.h>

#include "conformance/test_incident.h"
#include "records/registry.h"
#include "records/seal.h"
#include "support/support.h"

namespace corvane::conformance {
namespace {

using corvane::testing::TempDir;

TEST(TestIncident, SealsVerifiesAndRegisters) {
  TempDir dir;
  // Backed by a JSON file that later steps reopen to confirm the records were written.
  records::VerificationRegistry registry(dir / "verification_registry.json");
  const json::Value first = run_test_incident(registry);

  std::vector<std::string> members;
  for (const auto& [k, v] : first.as_object()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"ok", "package_id", "trigger_code", "severity", "detail", "frame_count",
                                               "sealed_package_text"}));
  EXPECT_EQ(first.get("ok"), json::Value(true));
  EXPECT_EQ(first.get("trigger_code"), json::Value("FORCEFUL_CONTACT"));
  EXPECT_EQ(first.get("severity"), json::Value("SEVERE"));
  EXPECT_EQ(first.get("frame_count"), json::Value(300));
  EXPECT_EQ(first.get("detail"),
            json::Value("Contact force of 141.7 N measured at sensor 'ft_wrist_r' exceeded declared safe-contact "
                        "threshold of 60 N."));

  // The text is two-space indented ASCII; pasted back it verifies and matches the registered record.
  const std::string& text = first.get("sealed_package_text").as_string();
  // Checks the two-space indent and that schema_version and package_id come first.
  EXPECT_EQ(text.rfind("{\n  \"schema_version\": \"1.0\",\n  \"package_id\": ", 0), 0u);
  const json::Value pasted = json::parse(text);
  EXPECT_EQ(pasted.get("package_id"), first.get("package_id"));
  EXPECT_EQ(pasted.get("seal").get("signing_key_id"), json::Value(DEMO_SIGNING_KEY_ID));
  records::VerificationRegistry reopened(dir / "verification_registry.json");
  // Passing the pasted package makes lookup compare it against the registered record.
  const json::Value lookup = reopened.lookup(first.get("package_id").as_string(), &pasted);
  EXPECT_EQ(lookup.get("matches_registered"), json::Value(true));

  // A second run registers a different report, with a different key under the same id.
  const json::Value second = run_test_incident(registry);
  EXPECT_NE(second.get("package_id"), first.get("package_id"));
  // Each run is expected to sign with a newly generated key pair.
  EXPECT_NE(json::parse(second.get("sealed_package_text").as_string()).get("seal").get("public_key_hex"),
            pasted.get("seal").get("public_key_hex"));
  // A fresh registry reading the same file finds both runs.
  EXPECT_EQ(records::VerificationRegistry(dir / "verification_registry.json").list_all().size(), 2u);
}

}  // namespace
}  // namespace corvane::conformance
