// The verification routes and the server frame over real loopback HTTP.
#include <gtest/gtest.h>

#include "core/files.h"
#include "records/registry.h"
#include "support/http_server.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::fixture_text;
using corvane::testing::TempDir;
using corvane::testing::Reply;
using corvane::testing::send;
using corvane::testing::TestServer;

namespace {

// Package ID of the genuine fixture, which SetUp registers.
const char kGenuineId[] = "CVR-20260715-45D1BC5D";
// The exact reply to any request body that is not a readable JSON object.
const char kBadBody[] = R"({"verified": false, "detail": "Request body must be a sealed package JSON object."})";

// Each test starts a server over a fresh registry that already holds the genuine package.
class VerificationRoutes : public ::testing::Test {
 protected:
  TempDir dir;
  std::string registry_path = (dir / "registry.json").string();
  std::unique_ptr<TestServer> server;

  void SetUp() override {
    // Registering before the server starts means lookups and verifies see the genuine record from
    // the first request.
    records::VerificationRegistry(registry_path).register_package(json::parse(fixture_text("genuine.json")));
    server::Config config;
    config.registry_path = registry_path;
    server = std::make_unique<TestServer>(config);
  }
};

}  // namespace

TEST_F(VerificationRoutes, HealthAndLookup) {
  Reply health = send(*server, "GET", "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.content_type, "application/json");
  // Health echoes the configured registry path.
  EXPECT_EQ(health.json(), json::Value(json::Object{{"status", "ok"}, {"registry", registry_path}}));

  Reply found = send(*server, "GET", std::string("/api/lookup/") + kGenuineId);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.json().get("found"), json::Value(true));
  // json::Value() is null: a lookup presents no document, so there is nothing to match.
  EXPECT_EQ(found.json().get("matches_registered"), json::Value());
  EXPECT_EQ(found.json().get("record").get("robot_serial"), json::Value("ZX-0042"));

  struct Case {
    const char* path;
    const char* id;  // as the handler must receive it, URL-decoded
  } unknown[] = {{"/api/lookup/CVR-NOPE", "CVR-NOPE"},
                 {"/api/lookup/two%20words", "two words"},
                 {"/api/lookup/caf%C3%A9%3F", "caf\xc3\xa9?"}};
  // An unknown ID still answers 200 with found false, and the detail echoes the decoded ID,
  // including a multibyte character and a decoded question mark.
  for (const auto& c : unknown) {
    Reply r = send(*server, "GET", c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.json(), json::Value(json::Object{{"found", false},
                                                 {"detail", std::string("No report registered under ID ") + c.id + "."}}))
        << c.path;
  }
  // A slash, even encoded, is not part of one path segment.
  EXPECT_EQ(send(*server, "GET", "/api/lookup/a%2Fb").status, 404);
}

TEST_F(VerificationRoutes, VerifyEveryFixture) {
  const json::Value table = json::parse(fixture_text("verdicts.json"));
  // Structured bindings walk the verdict table; _about is not a fixture.
  for (const auto& [file, want] : table.as_object()) {
    if (file == "_about") continue;
    SCOPED_TRACE(file);
    Reply r = send(*server, "POST", "/api/verify", fixture_text(file));
    // Verify answers 200 for every fixture, including failing ones; the verdict is in the body.
    ASSERT_EQ(r.status, 200);
    json::Value reply = r.json();
    EXPECT_EQ(reply.get("verified"), want.get("verified"));
    // The table's detail is compared with the verification's own detail, not the top-level one
    // that may carry registry notes.
    EXPECT_EQ(reply.get("verification").get("detail"), want.get("detail"));
  }
}

TEST_F(VerificationRoutes, VerifyComparesWithTheRegistry) {
  Reply genuine = send(*server, "POST", "/api/verify", fixture_text("genuine.json"));
  json::Value g = genuine.json();
  EXPECT_EQ(g.get("verified"), json::Value(true));
  EXPECT_EQ(g.get("matches_registered"), json::Value(true));
  EXPECT_EQ(g.get("registered"), json::Value(true));
  // A verified package whose ID is registered and matches the record gets the plain genuine
  // message.
  EXPECT_EQ(g.get("detail"), json::Value("Presented document is genuine and unaltered."));

  json::Value t = send(*server, "POST", "/api/verify", fixture_text("tampered_value.json")).json();
  EXPECT_EQ(t.get("verified"), json::Value(false));
  EXPECT_EQ(t.get("matches_registered"), json::Value(false));
  // A tampered package with a registered ID is reported as not matching the record, and the
  // top-level detail says so.
  EXPECT_EQ(t.get("detail"), json::Value("Presented document DOES NOT match the registered record."));

  // The query ID wins over the package's own.
  json::Value q = send(*server, "POST", "/api/verify?package_id=CVR-OTHER", fixture_text("genuine.json")).json();
  // An ID with no record gives registered false, a null match and the verification detail plus a
  // note naming the ID.
  EXPECT_EQ(q.get("registered"), json::Value(false));
  EXPECT_EQ(q.get("matches_registered"), json::Value());
  EXPECT_EQ(q.get("detail"), json::Value(g.get("verification").get("detail").as_string() +
                                         " Note: no report is registered under ID CVR-OTHER."));

  // No ID at all: no "registered" member, the verification detail unchanged.
  json::Value n = send(*server, "POST", "/api/verify", fixture_text("no_package_id.json")).json();
  EXPECT_FALSE(n.contains("registered"));
  EXPECT_EQ(n.get("matches_registered"), json::Value());
  EXPECT_EQ(n.get("detail"), n.get("verification").get("detail"));

  // A JSON subtype is read as JSON too.
  EXPECT_EQ(send(*server, "POST", "/api/verify", fixture_text("genuine.json"), "application/vnd.corvane+json; charset=utf-8")
                .status,
            200);
}

TEST_F(VerificationRoutes, BadBodiesGetAClearReply) {
  // Nests arrays 100000 deep; the reply must be the same 400, not a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string body;
    std::string content_type;
  } cases[] = {
      {fixture_text("genuine.json"), "text/plain"},
      {"[1, 2]", "application/json"},
      {"\"a string\"", "application/json"},
      {"{not json", "application/json"},
      {"{\"a\": \"\xff\"}", "application/json"},
      {deep, "application/json"},
      {"1" + std::string(10000, '0'), "application/json"},
      {"", "application/json"},
  };
  // Every case, whether wrong content type, array, string, malformed JSON, an invalid UTF-8 byte,
  // deep nesting, a 10001-digit number or an empty body, gets the same 400 reply.
  for (const auto& c : cases) {
    Reply r = send(*server, "POST", "/api/verify", c.body, c.content_type);
    EXPECT_EQ(r.status, 400) << c.body.substr(0, 20);
    EXPECT_EQ(r.json(), json::parse(kBadBody)) << c.body.substr(0, 20);
  }
}

TEST_F(VerificationRoutes, PayloadLimitIsExact) {
  std::string package = fixture_text("genuine.json");
  // Pads the fixture with spaces to exactly MAX_CONTENT_LENGTH bytes; trailing whitespace still
  // parses as the same package. The subtraction assumes the fixture is shorter than the limit.
  std::string at_limit = package + std::string(server::MAX_CONTENT_LENGTH - package.size(), ' ');
  Reply ok = send(*server, "POST", "/api/verify", at_limit);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json().get("verified"), json::Value(true));
  // One byte more is refused with 413 and its own verification-shaped body.
  Reply over = send(*server, "POST", "/api/verify", at_limit + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.json(), json::parse(R"({"verified": false, "detail": "Payload too large."})"));
}

TEST_F(VerificationRoutes, FrameworkRepliesAndModes) {
  Reply unknown = send(*server, "GET", "/no/such/path");
  EXPECT_EQ(unknown.status, 404);
  // An unknown path gets a plain 404, not the internal-error body.
  EXPECT_EQ(unknown.body.find("Internal server error"), std::string::npos);
  // A GET on a POST-only route is answered 405.
  EXPECT_EQ(send(*server, "GET", "/api/verify").status, 405);
  EXPECT_EQ(send(*server, "GET", "/api/claims/keys").status, 404);  // a desktop-only route
}

TEST_F(VerificationRoutes, DamagedRegistryAnswersInternalErrorAndIsKept) {
  // A truncated JSON object, which cannot be read as a registry.
  const std::string damaged = "{\"CVR-1\": {";
  corvane::testing::write_text(registry_path, damaged);
  // Both the lookup and the verify route read the registry, so both must fail the same way.
  for (const auto& [method, path] : {std::pair<std::string, std::string>{"GET", "/api/lookup/CVR-1"},
                                     {"POST", "/api/verify"}}) {
    Reply r = send(*server, method, path, fixture_text("genuine.json"));
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_EQ(r.json(), json::parse(R"({"error": "Internal server error."})"));
  }
  // The damaged registry is left byte for byte as it was, not rewritten or reset.
  EXPECT_EQ(corvane::testing::read_text(registry_path), damaged);
  EXPECT_EQ(send(*server, "GET", "/health").status, 200);  // the server keeps serving
}

// Builds its own server with a key registry, so seals are checked against registered keys as well.
TEST(VerificationRoutesWithKeys, KeyRegistryAuthenticatesSeals) {
  TempDir dir;
  server::Config config;
  config.registry_path = (dir / "registry.json").string();
  config.key_registry_path = (corvane::testing::fixture_dir() / "key_registry.json").string();
  TestServer server(config);
  json::Value genuine = send(server, "POST", "/api/verify", fixture_text("genuine.json")).json();
  EXPECT_EQ(genuine.get("verification").get("key_authentic"), json::Value(true));
  json::Value forged = send(server, "POST", "/api/verify", fixture_text("other_key.json")).json();
  EXPECT_EQ(forged.get("verification").get("key_authentic"), json::Value(false));
  // The forged package's detail begins with the key mismatch message.
  EXPECT_EQ(forged.get("detail").as_string().rfind("Key mismatch: ", 0), 0u);
}
