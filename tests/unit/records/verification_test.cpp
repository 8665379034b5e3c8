// Seal and full verification against the damaged-package fixtures and their verdict table.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "records/registry.h"
#include "records/seal.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::fixture_text;

namespace {

// The table maps each fixture file name to its expected results; its "_about" member is not a
// fixture and is skipped below.
json::Value verdicts() { return json::parse(fixture_text("verdicts.json")); }

// Each key value is converted to a string, and the registry is built from the map alone, with no
// file path.
records::KeyRegistry fixture_keys() {
  std::map<std::string, std::string> keys;
  const json::Value doc = json::parse(fixture_text("key_registry.json"));
  for (const auto& [id, key] : doc.as_object()) keys[id] = key.as_string();
  return records::KeyRegistry(keys);
}

}  // namespace

// Each fixture is verified twice. Without keys, `key_authentic` must be null. With the fixture
// keys, `verified`, `key_authentic` and `detail` must match the entry's `with_registry` member, so
// the key registry can change the overall verdict.
TEST(FullVerification, EveryFixtureGetsItsVerdict) {
  auto keys = fixture_keys();
  const json::Value table = verdicts();
  for (const auto& [file, want] : table.as_object()) {
    if (file == "_about") continue;
    SCOPED_TRACE(file);
    json::Value package = json::parse(fixture_text(file));
    json::Value got = records::full_verification(package);
    for (const char* m : {"package_id", "schema_valid", "hash_valid", "signature_valid", "verified", "detail"})
      EXPECT_EQ(got.get(m), want.get(m)) << m;
    EXPECT_EQ(got.get("key_authentic"), json::Value());
    // For every fixture, `schema_valid` must agree with an empty `schema_errors` list.
    EXPECT_EQ(got.get("schema_valid").as_bool(), got.get("schema_errors").size() == 0);

    json::Value authed = records::full_verification(package, &keys);
    for (const char* m : {"verified", "key_authentic", "detail"})
      EXPECT_EQ(authed.get(m), want.get("with_registry").get(m)) << "with registry: " << m;
  }
}

// `key_authentic` appears in its fixed place even without a key registry, holding null.
TEST(FullVerification, ResultMembersInOrder) {
  json::Value got = records::full_verification(json::parse(fixture_text("genuine.json")));
  std::vector<std::string> names;
  for (const auto& m : got.as_object()) names.push_back(m.first);
  EXPECT_EQ(names, (std::vector<std::string>{"package_id", "schema_valid", "schema_errors", "hash_valid",
                                              "signature_valid", "key_authentic", "verified", "detail"}));
}

// Twelve frames without decisions give more than ten errors, and only ten are kept. Sorting must
// be numeric: as text, "frames/10" and "frames/11" would sort between 1 and 2. So `errors[2]`
// being frame 2 and `errors[9]` frame 9 proves numeric order and that 10 and 11 were cut.
TEST(FullVerification, SchemaErrorsAreSortedCappedAndRootFormed) {
  json::Value package = json::parse(fixture_text("genuine.json"));
  // Twelve frames that each lack their decision: more than ten errors, at indices that sort numerically.
  json::Array frames;
  for (int i = 0; i < 12; ++i) frames.push_back(json::Object{{"t_utc", "2026-07-15T14:32:05.000Z"},
                                                             {"joint_states", json::Object()},
                                                             {"sensors", json::Array()}});
  package["telemetry"]["frames"] = json::Value(frames);
  json::Value got = records::full_verification(package);
  EXPECT_FALSE(got.get("schema_valid").as_bool());
  const auto& errors = got.get("schema_errors").as_array();
  ASSERT_EQ(errors.size(), 10u);
  // `rfind(prefix, 0) == 0` is a starts-with test: it can only match at position 0.
  EXPECT_EQ(errors[0].as_string().rfind("telemetry/frames/0: ", 0), 0u) << errors[0].as_string();
  EXPECT_EQ(errors[2].as_string().rfind("telemetry/frames/2: ", 0), 0u) << errors[2].as_string();
  EXPECT_EQ(errors[9].as_string().rfind("telemetry/frames/9: ", 0), 0u) << errors[9].as_string();

  // A top-level array fails at the root, which has no member path, so the error is prefixed
  // "<root>".
  json::Value root = records::validate_schema(json::Array{});
  ASSERT_EQ(root.get("errors").size(), 1u);
  EXPECT_EQ(root.get("errors")[0].as_string().rfind("<root>: ", 0), 0u);
}

// `seal_package` returns a new object and leaves its argument equal to the saved copy. The seal
// goes last, with its members in a fixed order, and its hash equals `content_hash` of the unsealed
// body.
TEST(Seal, SealsACopyThatVerifiesAndCoversOnlyTheBody) {
  auto kp = records::generate_keypair();
  json::Value body = json::parse(fixture_text("genuine.json"));
  body.as_object().erase("seal");
  const json::Value before = body;
  json::Value sealed = records::seal_package(body, kp.private_key, "CV-KEY-TEST");
  EXPECT_EQ(body, before);
  const auto& members = sealed.as_object().members();
  EXPECT_EQ(members.back().first, "seal");
  std::vector<std::string> seal_members;
  for (const auto& m : sealed.get("seal").as_object()) seal_members.push_back(m.first);
  EXPECT_EQ(seal_members, (std::vector<std::string>{"algorithm", "content_hash_sha256", "signature_ed25519",
                                                     "signing_key_id", "public_key_hex", "sealed_at_utc",
                                                     "trust_disclosure", "capture_path"}));
  EXPECT_EQ(sealed.get("seal").get("public_key_hex").as_string(), kp.public_key_hex);
  EXPECT_EQ(sealed.get("seal").get("content_hash_sha256").as_string(), records::content_hash(body));
  EXPECT_TRUE(records::verify_seal(sealed).get("verified").as_bool());
  // Passing the expected public key additionally sets `key_authentic` to true.
  EXPECT_TRUE(records::verify_seal(sealed, kp.public_key_hex).get("key_authentic").as_bool());

  // The e-acute of the body contributes its two UTF-8 bytes to the canonical form.
  EXPECT_NE(records::canonical_bytes(body).find("caf\xc3\xa9"), std::string::npos);

  // A NaN reading has no canonical JSON form, so sealing must throw `CanonicalError` instead of
  // hashing the body.
  body["telemetry"]["frames"][0]["sensors"][0]["reading"]["pitch_rad"] = json::Value(std::nan(""));
  EXPECT_THROW(records::seal_package(body, kp.private_key, "CV-KEY-TEST"), json::CanonicalError);
}

// The override returns no capture path, yet the seal records "SDK_DIRECT", so `seal_with` falls
// back to that value. The attestation is added as `hardware_attestation`, and verification still
// passes.
TEST(Seal, SealerAttestationIsAddedAndNotHashed) {
  struct AttestingSealer : records::SoftwareSealer {
    using SoftwareSealer::SoftwareSealer;
    std::optional<std::string> capture_path() const override { return std::nullopt; }
    std::optional<json::Value> attestation() const override {
      return json::Value(json::Object{{"capture_mode", "WITNESS"}, {"module_serial", "SE-1"}});
    }
  };
  auto kp = records::generate_keypair();
  json::Value body = json::Object{{"schema_version", "1.0"}, {"package_id", "CVR-20260715-00000000"}};
  json::Value sealed = records::seal_with(body, AttestingSealer(kp.private_key, "K"));
  EXPECT_EQ(sealed.get("seal").get("capture_path"), json::Value("SDK_DIRECT"));
  EXPECT_EQ(sealed.get("seal").get("hardware_attestation").get("module_serial"), json::Value("SE-1"));
  EXPECT_TRUE(records::verify_seal(sealed).get("verified").as_bool());
}

// 21 characters: "CVR-" (4), eight characters, a hyphen at index 12, then eight upper-case hex
// digits. Indices 4 to 11 are not checked.
TEST(Seal, ReportIdForm) {
  std::string id = records::new_package_id();
  ASSERT_EQ(id.size(), 21u);
  EXPECT_EQ(id.substr(0, 4), "CVR-");
  EXPECT_EQ(id[12], '-');
  for (char c : id.substr(13)) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << id;
}
