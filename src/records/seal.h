// Sealed packages: canonical bytes, content hash, the sealer interface and seal verification.
#pragma once

#include <optional>
#include <string>

#include "core/crypto.h"
#include "core/json.h"

namespace corvane::records {

inline constexpr const char* TRUST_DISCLOSURE_V1 =
    "This record was sealed by software running on manufacturer-controlled hardware. Its integrity is "
    "cryptographically guaranteed from the moment of sealing onward. The interval between capture and sealing "
    "is protected by process isolation, not dedicated secure hardware.";

inline constexpr const char* SCHEMA_VERSION = "1.0";

// Canonical byte string of a package body. Throws json::CanonicalError for non-finite numbers and unpaired
// surrogates.
std::string canonical_bytes(const json::Value& body);
// SHA-256 of the canonical bytes, 64 lower-case hexadecimal digits.
std::string content_hash(const json::Value& body);

struct KeyPair {
  crypto::Bytes private_key;  // raw 32-byte Ed25519 seed, in memory only
  std::string public_key_hex;
};
KeyPair generate_keypair();

// A new report ID: "CVR-", the UTC date as eight digits, "-", eight upper-case hexadecimal digits.
std::string new_package_id();

// Every sealer implements this, so the sealing pipeline is the same wherever the key lives.
class Sealer {
 public:
  virtual ~Sealer() = default;
  virtual std::string algorithm() const = 0;
  virtual std::string signing_key_id() const = 0;
  virtual std::string trust_disclosure() const = 0;
  virtual std::optional<std::string> capture_path() const { return std::nullopt; }
  virtual std::string public_key_hex() const = 0;
  virtual std::string sign_digest(const std::string& digest_hex) const = 0;
  virtual std::optional<json::Value> attestation() const { return std::nullopt; }
};

// The in-process sealer: pure Ed25519 over the 32 digest bytes.
class SoftwareSealer : public Sealer {
 public:
  SoftwareSealer(crypto::Bytes private_key, std::string signing_key_id);
  std::string algorithm() const override { return "SHA256+Ed25519"; }
  std::string signing_key_id() const override { return key_id_; }
  std::string trust_disclosure() const override { return TRUST_DISCLOSURE_V1; }
  std::optional<std::string> capture_path() const override { return std::string("SDK_DIRECT"); }
  std::string public_key_hex() const override { return public_key_hex_; }
  std::string sign_digest(const std::string& digest_hex) const override;

 private:
  crypto::Bytes private_key_;
  std::string key_id_;
  std::string public_key_hex_;
};

// A copy of the body with `seal` added as its last member. Throws json::CanonicalError when the body holds a
// non-finite number or an unpaired surrogate; nothing is sealed then.
json::Value seal_with(const json::Value& body, const Sealer& sealer);
json::Value seal_package(const json::Value& body, const crypto::Bytes& private_key, const std::string& signing_key_id);

// Seal verification result: package_id, hash_valid, signature_valid, key_authentic, verified, detail.
// Never throws for a malformed package.
json::Value verify_seal(const json::Value& sealed_package,
                        const std::optional<std::string>& authorized_public_key_hex = std::nullopt);

// The report ID of a package as found ("<missing>" when absent).
json::Value package_id_of(const json::Value& package);

// The seal's key id as written in messages: between single quotes, or (none) when absent.
std::string quoted_key_id(const json::Value& key_id);

}  // namespace corvane::records
