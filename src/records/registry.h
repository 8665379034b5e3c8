// Schema check, full verification, the key registry and the verification registry.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace corvane::records {

class KeyRegistry;

// {"schema_valid": bool, "errors": [first 10 formatted errors, sorted by path]}. The package schema is read
// afresh from the resource folder each time; a missing or unreadable schema throws Refusal.
json::Value validate_schema(const json::Value& package);

// Full verification result: package_id, schema_valid, schema_errors, hash_valid, signature_valid,
// key_authentic, verified, detail. `key_registry` is optional.
json::Value full_verification(const json::Value& package, const KeyRegistry* key_registry = nullptr);

// signing_key_id -> public key text, optionally kept in a file (sorted members, two-space indentation,
// ASCII escapes, no trailing newline). A file that exists but cannot be parsed throws Refusal.
class KeyRegistry {
 public:
  explicit KeyRegistry(std::map<std::string, std::string> keys = {},
                       std::optional<std::filesystem::path> path = std::nullopt);
  static KeyRegistry load(const std::filesystem::path& path) { return KeyRegistry({}, path); }

  // Refuses to rebind an id to a different key ("Refusing to rebind signing_key_id ...").
  void register_key(const std::string& signing_key_id, const std::string& public_key_hex);
  std::optional<std::string> authorized_key(const std::string& signing_key_id) const;
  bool contains(const std::string& signing_key_id) const { return keys_.count(signing_key_id) != 0; }
  const std::map<std::string, std::string>& keys() const { return keys_; }

 private:
  std::map<std::string, std::string> keys_;
  std::optional<std::filesystem::path> path_;
};

// Report ID -> registry record, kept in one JSON file (insertion order, two-space indentation, ASCII
// escapes, no trailing newline). The file is read when the object is made; every change is made under an
// exclusive lock on the file, against its current content, and written atomically. Refusals throw Refusal
// with the user-facing message and change nothing. A file that cannot be parsed throws Refusal on opening
// and is never replaced.
class VerificationRegistry {
 public:
  explicit VerificationRegistry(std::filesystem::path path, const KeyRegistry* key_registry = nullptr);

  // Returns the full verification result; refuses unverified packages and held reports with new content.
  json::Value register_package(const json::Value& package);
  json::Value set_hold(const std::string& report_id, const std::string& held_by, const std::string& reason = "");
  json::Value clear_hold(const std::string& report_id);
  void delete_report(const std::string& report_id);
  // Listed rows ({"package_id": id, ...record}), newest sealed first.
  json::Value list_all() const;
  // {"found": bool, ...}; `presented` is optional.
  json::Value lookup(const std::string& report_id, const json::Value* presented = nullptr) const;

  // The record under an ID, or nullptr.
  const json::Value* record(const std::string& report_id) const { return records_.find(report_id); }
  const json::Object& records() const { return records_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  const KeyRegistry* key_registry_;
  json::Object records_;

  void reload();
  void save() const;
};

// The record of a package as the registry stores it.
json::Value registry_record(const json::Value& package);

}  // namespace corvane::records
