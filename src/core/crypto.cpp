/*
 * Wraps OpenSSL EVP calls for SHA-256, Ed25519 key derivation, signing and verification, and adds
 * secure random bytes, hex conversion and a comparison whose time depends only on lengths. Keys
 * pass through as raw bytes. Each call builds its own EVP key and context from them and frees them
 * through the unique_ptr deleters, so no OpenSSL object outlives a call. Hashing, random, key
 * derivation and signing failures throw runtime_error, while verification reports every failure as
 * false.
 */
#include "core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace corvane::crypto {

namespace {
// The deleters let the unique_ptr aliases below free OpenSSL objects on every path, thrown errors
// included.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Any character outside 0-9, a-f and A-F yields -1, which from_hex treats as invalid.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  // Each byte becomes two digits, high nibble first, so 0xA7 gives "a7" and 32 bytes give 64
  // characters.
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }

std::optional<Bytes> from_hex(std::string_view hex) {
  // Odd lengths are rejected at once. An empty string decodes to an empty byte vector.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits combine high then low, so "Ff" gives 0xFF and "0a" gives 0x0A.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

Bytes sha256(std::string_view data) {
  Bytes digest(32);
  unsigned int len = 0;
  // Both the return code and the reported length must be right, so a short digest throws instead
  // of leaving zero bytes in the result.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

Bytes random_bytes(std::size_t count) {
  Bytes out(count);
  // A zero count returns an empty vector without asking the random source.
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("The secure random source failed");
  return out;
}

KeyPair generate_keypair() {
  KeyPair kp;
  // The 32 random bytes are used directly as the Ed25519 seed, and the public key is derived from
  // them.
  kp.private_key = random_bytes(32);
  kp.public_key_hex = public_key_hex(kp.private_key);
  return kp;
}

std::string public_key_hex(const Bytes& private_key) {
  // A key of the wrong length makes OpenSSL return null, which is reported as an invalid private
  // key.
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, private_key.data(), private_key.size()));
  if (!key) throw std::runtime_error("Invalid Ed25519 private key");
  std::uint8_t pub[32];
  std::size_t len = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(key.get(), pub, &len) != 1 || len != 32)
    throw std::runtime_error("Could not derive the Ed25519 public key");
  return to_hex(pub, len);
}

Bytes ed25519_sign(const Bytes& private_key, const std::uint8_t* message, std::size_t size) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, private_key.data(), private_key.size()));
  if (!key) throw std::runtime_error("Invalid Ed25519 private key");
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Ed25519 in EVP takes no separate digest, so the digest argument is null and the message is
  // signed in one EVP_DigestSign call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  Bytes sig(64);
  std::size_t len = sig.size();
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, message, size) != 1 || len != 64)
    throw std::runtime_error("Ed25519 signing failed");
  return sig;
}

bool ed25519_verify(const Bytes& public_key, const Bytes& signature, const Bytes& message) {
  // Wrong sizes return false before OpenSSL sees the input, so malformed keys or signatures never
  // throw.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Compare over the longer length so that the time depends only on the lengths, never on content.
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // diff starts at 1 for different lengths, so a shorter text never matches a longer one. For
  // example, "ab" and "ab\0" compare equal byte by byte after zero padding, but still return
  // false.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace corvane::crypto
