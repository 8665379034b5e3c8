/*
 * Builds and checks sealed packages. seal_with hashes the canonical text of a body, asks a Sealer
 * to sign that digest, and returns a copy of the body with a seal object appended. SoftwareSealer
 * signs with a private key it holds in memory. verify_seal runs the checks in reverse: it
 * recomputes the hash of the package without its seal, optionally compares the embedded public key
 * with an authorized one, and only then checks the Ed25519 signature. Each failed check returns
 * the result at once, so the flags of later checks keep their defaults.
 */
#include "records/seal.h"

#include <cstdio>

#include "core/time.h"

namespace corvane::records {

std::string canonical_bytes(const json::Value& body) { return json::canonical(body); }

// The hash covers the canonical text, so bodies that canonicalize alike share a hash; verify_seal
// recomputes it the same way after leaving out the seal member.
std::string content_hash(const json::Value& body) { return crypto::sha256_hex(canonical_bytes(body)); }

KeyPair generate_keypair() {
  auto kp = crypto::generate_keypair();
  return KeyPair{std::move(kp.private_key), std::move(kp.public_key_hex)};
}

std::string new_package_id() {
  auto bytes = crypto::random_bytes(4);
  char rnd[16];
  // Four random bytes become eight upper-case hex digits, which fit in rnd with the terminator;
  // bytes {0x0a, 0xff, 0x00, 0x10} give the suffix 0AFF0010.
  std::snprintf(rnd, sizeof rnd, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  return "CVR-" + timeutil::date_digits(timeutil::now_micros()) + "-" + rnd;
}

SoftwareSealer::SoftwareSealer(crypto::Bytes private_key, std::string signing_key_id)
    : private_key_(std::move(private_key)), key_id_(std::move(signing_key_id)) {
  // The public key is derived once here, so public_key_hex() returns the stored text.
  public_key_hex_ = crypto::public_key_hex(private_key_);
}

std::string SoftwareSealer::sign_digest(const std::string& digest_hex) const {
  // The signature covers the raw bytes decoded from the digest hex, not the hex text; verify_seal
  // decodes content_hash_sha256 the same way before verifying.
  auto digest = crypto::from_hex(digest_hex);
  if (!digest) throw std::invalid_argument("Digest is not hexadecimal text");
  return crypto::to_hex(crypto::ed25519_sign(private_key_, digest->data(), digest->size()));
}

json::Value seal_with(const json::Value& body, const Sealer& sealer) {
  const std::string digest = content_hash(body);
  json::Object seal;
  seal.push_back("algorithm", sealer.algorithm());
  seal.push_back("content_hash_sha256", digest);
  seal.push_back("signature_ed25519", sealer.sign_digest(digest));
  seal.push_back("signing_key_id", sealer.signing_key_id());
  seal.push_back("public_key_hex", sealer.public_key_hex());
  seal.push_back("sealed_at_utc", timeutil::utc_now_iso());
  seal.push_back("trust_disclosure", sealer.trust_disclosure());
  // A sealer that names no capture path is recorded as SDK_DIRECT, which is what the base Sealer
  // yields.
  seal.push_back("capture_path", sealer.capture_path().value_or("SDK_DIRECT"));
  // An attestation is added only when present and a JSON object; any other value is dropped.
  if (auto att = sealer.attestation(); att && att->is_object()) seal.push_back("hardware_attestation", *att);
  json::Value sealed = body;
  // Any existing seal member is erased so the new one lands as the last member.
  sealed.as_object().erase("seal");
  sealed.as_object().push_back("seal", json::Value(std::move(seal)));
  return sealed;
}

json::Value seal_package(const json::Value& body, const crypto::Bytes& private_key, const std::string& signing_key_id) {
  return seal_with(body, SoftwareSealer(private_key, signing_key_id));
}

json::Value package_id_of(const json::Value& package) {
  const json::Value* id = package.find("package_id");
  return id ? *id : json::Value("<missing>");
}

std::string quoted_key_id(const json::Value& key_id) {
  if (key_id.is_string()) return "'" + key_id.as_string() + "'";
  return "(none)";
}

namespace {
bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::optional<crypto::Bytes> hex_member(const json::Value& seal, std::string_view name) {
  const json::Value& v = seal.get(name);
  if (!v.is_string()) return std::nullopt;
  return crypto::from_hex(v.as_string());
}
}  // namespace

json::Value verify_seal(const json::Value& pkg, const std::optional<std::string>& authorized_key) {
  // Every flag starts false, and key_authentic starts null (not checked), so an early return
  // reports only the checks that passed before it.
  json::Object r;
  r.push_back("package_id", package_id_of(pkg));
  r.push_back("hash_valid", false);
  r.push_back("signature_valid", false);
  r.push_back("key_authentic", nullptr);
  r.push_back("verified", false);
  r.push_back("detail", "");
  // finish moves r out, so each path calls it as its last step.
  auto finish = [&](const char* detail) {
    r["detail"] = detail;
    return json::Value(std::move(r));
  };

  const json::Value& seal = pkg.get("seal");
  if (!seal.is_object() || seal.size() == 0) return finish("Package has no valid seal block.");

  std::string recomputed;
  try {
    // Canonicalization throws on non-finite numbers; the catch turns that into a failed result,
    // keeping verify_seal free of exceptions for such bodies.
    recomputed = crypto::sha256_hex(json::canonical_without(pkg, "seal"));
  } catch (const json::CanonicalError&) {
    return finish("Package body is not canonicalizable (non-finite values).");
  }

  const json::Value& claimed = seal.get("content_hash_sha256");
  // Exact text comparison with the recomputed lower-case hex, so an upper-case claim of the same
  // digest counts as a mismatch.
  bool hash_valid = claimed.is_string() && claimed.as_string() == recomputed;
  r["hash_valid"] = hash_valid;
  if (!hash_valid) return finish("Content hash mismatch: package body was altered after sealing.");

  const json::Value& key_id = seal.get("signing_key_id");
  if (authorized_key) {
    const json::Value& embedded = seal.get("public_key_hex");
    // Both texts must be ASCII before the constant-time compare; the hex texts are compared as
    // written, so a difference only in letter case is a mismatch.
    bool same = embedded.is_string() && is_ascii(embedded.as_string()) && is_ascii(*authorized_key) &&
                crypto::constant_time_equal(embedded.as_string(), *authorized_key);
    r["key_authentic"] = same;
    if (!same) {
      r["detail"] = "Key mismatch: signing_key_id " + quoted_key_id(key_id) +
                    " is registered to a different public key. Seal is not from the authorized agent (possible "
                    "forgery).";
      return json::Value(std::move(r));
    }
  }

  auto public_key = hex_member(seal, "public_key_hex");
  auto signature = hex_member(seal, "signature_ed25519");
  auto digest = hex_member(seal, "content_hash_sha256");
  // The public key must decode to exactly 32 bytes; an undecodable key, signature or digest fails
  // with the same message as a bad signature.
  if (!public_key || public_key->size() != 32 || !signature || !digest ||
      !crypto::ed25519_verify(*public_key, *signature, *digest))
    return finish("Signature verification failed: seal is not authentic.");
  r["signature_valid"] = true;
  r["verified"] = true;
  std::string id_text = key_id.is_string() ? key_id.as_string() : std::string("(none)");
  r["detail"] = std::string("Package verified: content unaltered since sealing, ") +
                (authorized_key ? "signature authentic and key registered"
                                : "signature internally consistent (key not checked against registry)") +
                " for key " + id_text + ".";
  return json::Value(std::move(r));
}

}  // namespace corvane::records
