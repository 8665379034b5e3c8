// `corvane verify` and `corvane-lookup` as a user runs them.
#include <gtest/gtest.h>

#include "core/json.h"
#include "support/run_program.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::fixture_dir;
using corvane::testing::run_program;

namespace {
// Full path of a named fixture file, as a command-line argument.
std::string fixture(const char* name) { return (fixture_dir() / name).string(); }

// Splits text into newline-terminated lines; text after the last newline is dropped, so a trailing
// newline adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}
}  // namespace

TEST(VerifyCommand, JsonLinesFollowTheVerdictTable) {
  const json::Value table = json::parse(corvane::testing::fixture_text("verdicts.json"));
  std::vector<std::string> args{"verify", "--json"};
  // Every fixture the verdict table names, skipping its _about entry, goes into one run.
  for (const auto& m : table.as_object())
    if (m.first != "_about") args.push_back(fixture(m.first.c_str()));
  auto r = run_program("corvane", args);
  EXPECT_EQ(r.status, 1) << r.err;  // some fixtures do not verify
  auto out = lines(r.out);
  // One JSON line per file: the argument count less "verify" and "--json".
  ASSERT_EQ(out.size(), args.size() - 2);
  for (const auto& line : out) {
    json::Value v = json::parse(line);
    // The table is keyed by file name, while the reply's file member holds the full path given.
    std::string name = std::filesystem::path(v.get("file").as_string()).filename().string();
    EXPECT_EQ(v.get("verified"), table.get(name).get("verified")) << name;
    EXPECT_EQ(v.get("detail"), table.get(name).get("detail")) << name;
  }
}

TEST(VerifyCommand, TextLinesExitStatusAndKeyRegistry) {
  auto ok = run_program("corvane", {"verify", fixture("genuine.json"), fixture("with_attestation.json")});
  EXPECT_EQ(ok.status, 0);
  auto out = lines(ok.out);
  ASSERT_EQ(out.size(), 2u);
  // A text line is the package ID, the verdict and the detail, each separated by two spaces.
  EXPECT_EQ(out[0].rfind("CVR-20260715-45D1BC5D  VERIFIED  Package verified: ", 0), 0u) << out[0];

  auto keyed = run_program("corvane", {"verify", "--key-registry", fixture("key_registry.json"),
                                       fixture("uppercase_key.json")});
  EXPECT_EQ(keyed.status, 1);
  // With the registry, a key that differs from the registered one is reported as a key mismatch
  // naming the signing key ID.
  EXPECT_NE(keyed.out.find("NOT VERIFIED  Key mismatch: signing_key_id 'CV-KEY-FIXTURE-01'"), std::string::npos);
}

TEST(VerifyCommand, UnreadableInputIsReportedNotCrashed) {
  corvane::testing::TempDir dir;
  corvane::testing::write_text(dir / "junk.json", "{\"half\": ");
  corvane::testing::write_text(dir / "list.json", "[1]");
  // Each unreadable input gets its own NOT VERIFIED line in argument order, and the run still goes
  // on to verify the genuine file.
  auto r = run_program("corvane", {"verify", (dir / "missing.json").string(), (dir / "junk.json").string(),
                                   (dir / "list.json").string(), fixture("genuine.json")});
  EXPECT_EQ(r.status, 1);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NE(out[0].find("NOT VERIFIED  Cannot verify"), std::string::npos);
  EXPECT_NE(out[0].find("File not found"), std::string::npos);
  EXPECT_NE(out[1].find("not a JSON document"), std::string::npos);
  EXPECT_NE(out[2].find("not a JSON object"), std::string::npos);
  EXPECT_NE(out[3].find("  VERIFIED  "), std::string::npos);
}

TEST(VerifyCommand, UsageErrorsExitWithTwo) {
  EXPECT_EQ(run_program("corvane", {"verify"}).status, 2);
  EXPECT_EQ(run_program("corvane", {"verify", "--bogus", fixture("genuine.json")}).status, 2);
  // An unreadable key registry stops the whole run as a usage error, unlike an unreadable package.
  EXPECT_EQ(run_program("corvane", {"verify", "--key-registry", "/nonexistent/keys.json", fixture("genuine.json")}).status, 2);
  EXPECT_EQ(run_program("corvane", {"verify", "--help"}).status, 0);
}

TEST(LookupCommand, HelpAndBadPort) {
  auto help = run_program("corvane-lookup", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Corvane public verification lookup"), std::string::npos);
  EXPECT_NE(help.out.find("Path to the verification registry JSON (default: out/verification_registry.json)"),
            std::string::npos);
  // A non-numeric port is a usage error, and the message names the option.
  auto bad = run_program("corvane-lookup", {"--port", "eighty"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--port"), std::string::npos);
}
