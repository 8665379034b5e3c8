// Hashes, Ed25519 keys and signatures, secure randomness and hexadecimal text (OpenSSL EVP).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::crypto {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hexadecimal text of bytes.
std::string to_hex(const std::uint8_t* data, std::size_t size);
std::string to_hex(const Bytes& bytes);
inline std::string to_hex(std::string_view bytes) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Decodes hexadecimal text in either letter case; nothing for odd length or a non-hex digit.
std::optional<Bytes> from_hex(std::string_view hex);

// SHA-256 digest (32 bytes) and its lower-case hexadecimal text.
Bytes sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

// Bytes from the operating system's cryptographically secure source.
Bytes random_bytes(std::size_t count);

// An Ed25519 key pair; the private key is the raw 32-byte seed and never leaves process memory.
struct KeyPair {
  Bytes private_key;
  std::string public_key_hex;
};

KeyPair generate_keypair();
// Raw public key of a raw 32-byte private key, as hexadecimal text.
std::string public_key_hex(const Bytes& private_key);
// Pure Ed25519 signature (64 bytes) of the message.
Bytes ed25519_sign(const Bytes& private_key, const std::uint8_t* message, std::size_t size);
// Whether signature verifies for message under the raw 32-byte public key; false for any malformed input.
bool ed25519_verify(const Bytes& public_key, const Bytes& signature, const Bytes& message);

// Equality of two texts in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace corvane::crypto
