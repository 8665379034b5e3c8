// Key registry and verification registry: records, holds, listing, lookup, files and concurrency.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/errors.h"
#include "core/files.h"
#include "records/registry.h"
#include "records/seal.h"
#include "support/support.h"

using namespace corvane;
using corvane::testing::fixture_text;
using corvane::testing::TempDir;

namespace {

// A genuine package sealed now under the given report ID (and robot serial, to tell records apart).
json::Value sealed(const std::string& id, const std::string& serial = "ZX-0042",
                   const records::KeyPair& kp = records::generate_keypair()) {
  // The fixture's own seal is erased so `seal_package` starts from a bare body. The ID and serial
  // are overwritten before sealing, so the hash and signature cover them. The default key pair
  // argument is evaluated on each call, so each call without `kp` seals under a fresh key.
  json::Value body = json::parse(fixture_text("genuine.json"));
  body.as_object().erase("seal");
  body["package_id"] = id;
  body["robot"]["serial_number"] = serial;
  return records::seal_package(body, kp.private_key, "CV-KEY-TEST");
}

// Returns the `what()` text of a thrown `Refusal`, or "(no refusal)" if `f` returns normally, so
// tests can compare exact messages with `EXPECT_EQ`. Any other exception type propagates out and
// fails the test.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Refusal& e) {
    return e.what();
  }
  return "(no refusal)";
}

}  // namespace

// Compares the whole file after one registration. The record is keyed by package ID, its members
// are written in a fixed order with two-space indentation and no trailing newline, and non-ASCII
// text is escaped.
TEST(VerificationRegistry, RegistersRecordsInFileFormat) {
  TempDir dir;
  records::VerificationRegistry reg(dir / "registry.json");
  json::Value pkg = json::parse(fixture_text("genuine.json"));
  pkg["robot"]["model"] = "Mod\u00e8le";
  pkg.as_object().erase("seal");
  auto kp = records::generate_keypair();
  // The model is edited before sealing so that the package still verifies; `register_package`
  // refuses unverified packages, as the next test shows.
  pkg = records::seal_package(pkg, kp.private_key, "K");
  reg.register_package(pkg);
  std::string text = corvane::testing::read_text(dir / "registry.json");
  EXPECT_EQ(text,
            "{\n  \"CVR-20260715-45D1BC5D\": {\n    \"content_hash_sha256\": \"" +
                pkg.get("seal").get("content_hash_sha256").as_string() +
                "\",\n    \"robot_serial\": \"ZX-0042\",\n    \"manufacturer\": \"Zezar Robotics\",\n    \"model\": "
                "\"Mod\\u00e8le\",\n    \"firmware_version\": \"4.2.1\",\n    \"trigger_code\": \"FORCEFUL_CONTACT\",\n"
                "    \"sealed_at_utc\": \"" +
                pkg.get("seal").get("sealed_at_utc").as_string() + "\"\n  }\n}");

  // Absent optional members are stored as null; re-registering keeps the first position.
  json::Value bare = json::parse(fixture_text("genuine.json"));
  bare.as_object().erase("seal");
  bare["package_id"] = "CVR-20260715-00000002";
  bare["robot"].as_object().erase("model");
  bare["robot"].as_object().erase("firmware_version");
  reg.register_package(records::seal_package(bare, kp.private_key, "K"));
  // Registering `pkg` again after a second record exists must leave it first in file order, which
  // `members[0]` checks below.
  reg.register_package(pkg);
  // A fresh registry on the same path reads from disk, so the checks cover what was persisted
  // rather than in-memory state.
  records::VerificationRegistry reread(dir / "registry.json");
  const auto& members = reread.records().members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "CVR-20260715-45D1BC5D");
  // `members[1]` is the bare record. `get` yields a null `Value` for the erased model, and
  // `contains` shows that `firmware_version` is kept as a key rather than dropped.
  EXPECT_EQ(members[1].second.get("model"), json::Value());
  EXPECT_TRUE(members[1].second.contains("firmware_version"));
}

// Every refusal must throw its exact message and leave the file byte-for-byte unchanged. This
// holds both for unknown IDs and for changes blocked by a legal hold.
TEST(VerificationRegistry, RefusalsCarryTheirMessagesAndChangeNothing) {
  TempDir dir;
  auto path = dir / "registry.json";
  records::VerificationRegistry reg(path);
  const std::string id = "CVR-20260715-AAAAAAAA";
  reg.register_package(sealed(id));
  // The text is captured after the one good registration; the refused calls below are compared
  // against it.
  const std::string before = corvane::testing::read_text(path);

  // The tampered fixture fails verification, and the refusal wraps the verifier's own detail after
  // a fixed prefix.
  EXPECT_EQ(message_of([&] { reg.register_package(json::parse(fixture_text("tampered_value.json"))); }),
            "Refusing to register unverified package: Content hash mismatch: package body was altered after "
            "sealing.");
  EXPECT_EQ(message_of([&] { reg.set_hold("CVR-NOPE", "a@b.c"); }), "No report registered under ID CVR-NOPE.");
  EXPECT_EQ(message_of([&] { reg.clear_hold("CVR-NOPE"); }), "No report registered under ID CVR-NOPE.");
  EXPECT_EQ(message_of([&] { reg.delete_report("CVR-NOPE"); }), "No report registered under ID CVR-NOPE.");
  EXPECT_EQ(corvane::testing::read_text(path), before);

  // An empty holder is recorded as "unknown", and an omitted reason is stored as an empty string.
  json::Value held = reg.set_hold(id, "");
  EXPECT_EQ(held.get("held_by"), json::Value("unknown"));
  EXPECT_EQ(held.get("hold_reason"), json::Value(""));
  const std::string held_text = corvane::testing::read_text(path);
  // The same ID with a different serial gives a different content hash, so it counts as different
  // content and is refused while held.
  EXPECT_EQ(message_of([&] { reg.register_package(sealed(id, "OTHER")); }),
            "Report " + id + " is under legal hold and cannot be overwritten with different content. Release the "
            "hold first.");
  EXPECT_EQ(message_of([&] { reg.delete_report(id); }), "Report " + id + " is under legal hold and cannot be deleted.");
  EXPECT_EQ(corvane::testing::read_text(path), held_text);

  // Released, the report can be deleted.
  reg.clear_hold(id);
  // After `clear_hold`, the re-read record has no "held" member at all, rather than one set to
  // false.
  EXPECT_FALSE(records::VerificationRegistry(path).record(id)->contains("held"));
  reg.delete_report(id);
  EXPECT_EQ(records::VerificationRegistry(path).records().size(), 0u);
}

// Registering identical content over a held report is accepted, and the hold members survive at
// the end of the record's member order.
TEST(VerificationRegistry, ReRegisteringHeldReportWithSameContentKeepsHold) {
  TempDir dir;
  records::VerificationRegistry reg(dir / "registry.json");
  json::Value pkg = sealed("CVR-20260715-BBBBBBBB");
  reg.register_package(pkg);
  reg.set_hold("CVR-20260715-BBBBBBBB", "counsel@example.com", "litigation");
  reg.register_package(pkg);
  records::VerificationRegistry reread(dir / "registry.json");
  const json::Value* rec = reread.record("CVR-20260715-BBBBBBBB");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->get("held_by"), json::Value("counsel@example.com"));
  EXPECT_EQ(rec->get("hold_reason"), json::Value("litigation"));
  std::vector<std::string> names;
  for (const auto& m : rec->as_object()) names.push_back(m.first);
  // `hold_reason` being last shows the hold members were appended after the registration members
  // and were not reordered by the second registration.
  EXPECT_EQ(names.back(), "hold_reason");
}

// `list_all` sorts by `sealed_at_utc`, newest first. Equal timestamps keep file order and a record
// without one comes last. Trace: B has the latest time; A and D tie and stay in file order; C has
// none. That gives "BADC".
TEST(VerificationRegistry, ListsNewestSealedFirstWithTiesInFileOrder) {
  TempDir dir;
  auto path = dir / "registry.json";
  // The file is written directly, without `register_package`, so the records hold only
  // `sealed_at_utc`; the test shows `list_all` accepts such records.
  files::atomic_write(path, R"({
  "A": {"sealed_at_utc": "2026-07-15T10:00:00Z"},
  "B": {"sealed_at_utc": "2026-07-16T10:00:00Z"},
  "C": {},
  "D": {"sealed_at_utc": "2026-07-15T10:00:00Z"}
})");
  json::Value rows = records::VerificationRegistry(path).list_all();
  std::string order;
  for (const auto& r : rows.as_array()) order += r.get("package_id").as_string();
  EXPECT_EQ(order, "BADC");
  // Each row gets `package_id`, taken from the record's key, as its first member.
  EXPECT_EQ(rows[0].as_object().members().front().first, "package_id");
}

// Without a presented package, `lookup` only reports whether the ID is registered. With one, it
// also compares that package to the stored record.
TEST(VerificationRegistry, LookupComparesPresentedPackage) {
  TempDir dir;
  records::VerificationRegistry reg(dir / "registry.json");
  json::Value pkg = sealed("CVR-20260715-CCCCCCCC");
  reg.register_package(pkg);

  json::Value unknown = reg.lookup("CVR-X");
  EXPECT_EQ(json::compact(unknown), R"({"found": false, "detail": "No report registered under ID CVR-X."})");
  json::Value plain = reg.lookup("CVR-20260715-CCCCCCCC");
  // With no presented document, `matches_registered` is absent, so `get` yields null.
  EXPECT_EQ(plain.get("matches_registered"), json::Value());
  EXPECT_EQ(plain.get("detail"), json::Value("Report ID is registered and was verified at intake."));
  EXPECT_EQ(reg.lookup("CVR-20260715-CCCCCCCC", &pkg).get("detail"),
            json::Value("Presented document is genuine and unaltered."));

  // Changing one signature character keeps the content hash equal, so a match must check more than
  // the hash. A seal replaced by a plain string is the malformed case; both must report no match.
  json::Value resigned = pkg;  // same hash, altered signature
  std::string& sig = resigned["seal"]["signature_ed25519"].as_string();
  // The conditional guarantees the first character really changes, whatever it was.
  sig[0] = sig[0] == 'a' ? 'b' : 'a';
  json::Value no_seal = pkg;
  no_seal["seal"] = "gone";
  for (const json::Value* presented : {&resigned, &no_seal}) {
    json::Value r = reg.lookup("CVR-20260715-CCCCCCCC", presented);
    EXPECT_EQ(r.get("matches_registered"), json::Value(false));
    EXPECT_EQ(r.get("detail"), json::Value("Presented document DOES NOT match the registered record."));
  }
}

// Three damaged files: truncated JSON, a top-level array, and a record that is a number instead of
// an object. Construction must throw `Refusal` and leave each file as written.
TEST(VerificationRegistry, DamagedFileIsRefusedAndNeverReplaced) {
  TempDir dir;
  auto path = dir / "registry.json";
  for (const std::string& damaged : {std::string("{\"A\": {"), std::string("[1, 2]"), std::string("{\"A\": 3}")}) {
    corvane::testing::write_text(path, damaged);
    EXPECT_THROW(records::VerificationRegistry{path}, Refusal);
    EXPECT_EQ(corvane::testing::read_text(path), damaged);
  }
}

TEST(VerificationRegistry, ConcurrentRegistrationsLoseNothing) {
  TempDir dir;
  auto path = dir / "registry.json";
  auto kp = records::generate_keypair();
  std::vector<json::Value> packages;
  for (int i = 0; i < 24; ++i) {
    char id[32];
    // `%08X` gives eight upper-case hex digits, so `i = 10` yields the suffix `0000000A` and all
    // 24 IDs are distinct.
    std::snprintf(id, sizeof id, "CVR-20260715-%08X", i);
    packages.push_back(sealed(id, "S", kp));
  }
  // Two processes, each with four threads, each thread with its own registry object.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child, where `fork` returned 0, takes indices 0–11 and the parent takes 12–23.
  const int half = child == 0 ? 0 : 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread `t` registers indices `base+t`, `base+t+4` and `base+t+8`. For example, parent
      // thread 1 registers 13, 17 and 21, so the four threads cover their half exactly once. Every
      // registration loads a new registry from the file, so any lost update shows as a count below
      // 24.
      for (int i = half * 12 + t; i < half * 12 + 12; i += 4) records::VerificationRegistry(path).register_package(packages[i]);
    });
  for (auto& th : threads) th.join();
  // The child leaves through `_exit` right after its threads join, skipping test teardown and the
  // assertions below, so only the parent reports results.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The count is read back from disk after both processes have finished.
  EXPECT_EQ(records::VerificationRegistry(path).records().size(), 24u);
}

// Checks that the constructor merges the passed-in map with the file, with the file winning on
// conflicts. It also checks that `register_key` accepts the same pair again but refuses a
// different key, and that the file is written sorted and escaped.
TEST(KeyRegistry, FileFormatRebindAndMerge) {
  TempDir dir;
  auto path = dir / "keys.json";
  corvane::testing::write_text(path, R"({"B": "from-file"})");
  // "B" is in both sources; "C" is only in the map, and the final file text shows it was persisted
  // too.
  records::KeyRegistry keys({{"B", "passed-in"}, {"C", "c"}}, path);
  EXPECT_EQ(keys.authorized_key("B"), "from-file");  // the file wins
  keys.register_key("\u00c5", "aa");
  keys.register_key("A", "11");
  keys.register_key("A", "11");  // the same pair again is fine
  EXPECT_EQ(message_of([&] { keys.register_key("A", "22"); }),
            "Refusing to rebind signing_key_id 'A' to a different public key.");
  // Keys come out in byte order, A, B, C, then Å, whose UTF-8 lead byte 0xC3 sorts after ASCII. Å
  // is registered before A, so the file order does not follow registration order.
  EXPECT_EQ(corvane::testing::read_text(path),
            "{\n  \"A\": \"11\",\n  \"B\": \"from-file\",\n  \"C\": \"c\",\n  \"\\u00c5\": \"aa\"\n}");
  EXPECT_FALSE(keys.contains("Z"));
  // An unknown ID gives an empty result that tests as false, while a known ID compares equal to
  // its key string.
  EXPECT_FALSE(keys.authorized_key("Z"));
}
