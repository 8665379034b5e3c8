/*
 * Checks sealed packages against the package schema and their seal, and keeps two file-backed
 * maps: signing key IDs to public keys, and report IDs to a record of each verified package.
 * full_verification combines validate_schema with verify_seal; when a KeyRegistry is given, it
 * first requires the seal's key ID to be registered. VerificationRegistry runs that check before
 * storing a record. Each change takes the file lock, reloads the file, edits records_ and writes
 * the whole object back, so entries written by other processes are kept. Legal-hold fields on a
 * record block its deletion and its replacement with different content.
 */
#include "records/registry.h"

#include <algorithm>

#include "core/errors.h"
#include "core/files.h"
#include "core/schema.h"
#include "core/time.h"
#include "records/seal.h"

namespace corvane::records {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageSchema = "schemas/corvane_schema_v1.json";

// Wraps parse failures in a Refusal that names the file, so callers see a single error type for
// unreadable local files.
json::Value parse_local_file(const fs::path& path, const std::string& content) {
  try {
    return json::parse(content);
  } catch (const json::ParseError& e) {
    throw Refusal("Cannot read " + path.string() + ": not valid JSON (" + e.what() + ")");
  }
}

std::string unknown_report(const std::string& report_id) {
  return "No report registered under ID " + report_id + ".";
}

}  // namespace

json::Value validate_schema(const json::Value& package) {
  // The schema is read afresh for every validation so that the resource on disk is the one applied.
  auto validator = schema::Validator::from_file(files::resource_path(kPackageSchema));
  auto errors = validator.validate(package);
  bool valid = errors.empty();
  json::Array formatted;
  // Keeps at most 10 formatted messages, while schema_valid still reflects the full error list.
  for (auto& text : schema::format_errors(std::move(errors), 10)) formatted.emplace_back(std::move(text));
  return json::Object{{"schema_valid", valid}, {"errors", json::Value(std::move(formatted))}};
}

json::Value full_verification(const json::Value& package, const KeyRegistry* key_registry) {
  json::Value schema = validate_schema(package);
  bool schema_valid = schema.get("schema_valid").as_bool();
  const json::Value& schema_errors = schema.get("errors");

  // Stays empty when no key registry is given; verify_seal then receives no authorised key.
  std::optional<std::string> authorized;
  if (key_registry) {
    const json::Value& seal = package.get("seal");
    const json::Value& key_id = seal.is_object() ? seal.get("signing_key_id") : json::Value::null_value();
    // If the seal is missing or not an object, or its key ID is absent, empty or not text,
    // authorized stays empty and the refusal result below is returned.
    if (key_id.is_string() && !key_id.as_string().empty())
      authorized = key_registry->authorized_key(key_id.as_string());
    // Returns early without checking the hash or signature, so every seal field is reported as
    // false.
    if (!authorized) {
      json::Object r;
      r.push_back("package_id", package_id_of(package));
      r.push_back("schema_valid", schema_valid);
      r.push_back("schema_errors", schema_errors);
      r.push_back("hash_valid", false);
      r.push_back("signature_valid", false);
      r.push_back("key_authentic", false);
      r.push_back("verified", false);
      r.push_back("detail", "signing_key_id " + quoted_key_id(key_id) +
                                " is not in the Corvane key registry: cannot authenticate this seal.");
      return json::Value(std::move(r));
    }
  }

  json::Value seal_result = verify_seal(package, authorized);
  json::Object r;
  r.push_back("package_id", seal_result.get("package_id"));
  r.push_back("schema_valid", schema_valid);
  r.push_back("schema_errors", schema_errors);
  r.push_back("hash_valid", seal_result.get("hash_valid"));
  r.push_back("signature_valid", seal_result.get("signature_valid"));
  r.push_back("key_authentic", seal_result.get("key_authentic"));
  // Both checks must pass, so a valid seal on a package with a schema error is still not verified.
  r.push_back("verified", schema_valid && seal_result.get("verified").as_bool());
  r.push_back("detail", seal_result.get("detail"));
  return json::Value(std::move(r));
}

// ---------------------------------------------------------------------------------------------------
// KeyRegistry

KeyRegistry::KeyRegistry(std::map<std::string, std::string> keys, std::optional<fs::path> path)
    : keys_(std::move(keys)), path_(std::move(path)) {
  if (!path_) return;
  auto content = files::read_if_exists(*path_);
  if (!content) return;
  // Keys from the file are laid over the constructor's map, so for a shared ID the file's key
  // wins.
  json::Value doc = parse_local_file(*path_, *content);
  if (!doc.is_object()) throw Refusal("Cannot read " + path_->string() + ": the key registry must be a JSON object");
  for (const auto& [id, key] : doc.as_object()) {
    if (!key.is_string())
      throw Refusal("Cannot read " + path_->string() + ": the key for " + id + " is not text");
    keys_[id] = key.as_string();
  }
}

void KeyRegistry::register_key(const std::string& signing_key_id, const std::string& public_key_hex) {
  auto refuse_if_rebound = [&](const std::map<std::string, std::string>& keys) {
    auto it = keys.find(signing_key_id);
    if (it != keys.end() && it->second != public_key_hex)
      throw Refusal("Refusing to rebind signing_key_id '" + signing_key_id + "' to a different public key.");
  };
  // Checks first against the keys already known, so a plain rebind is refused before the lock is
  // taken.
  refuse_if_rebound(keys_);
  if (!path_) {
    keys_[signing_key_id] = public_key_hex;
    return;
  }
  // Re-read under the lock so that a registration made by another process meanwhile is kept.
  files::FileLock lock(*path_);
  // Reads the file as it is now. An unreadable file throws here, and nothing is written.
  KeyRegistry current({}, path_);
  std::map<std::string, std::string> merged = keys_;
  // File entries override in-memory ones for the same ID. The second rebind check then catches a
  // conflicting binding written to the file meanwhile.
  for (const auto& [id, key] : current.keys_) merged[id] = key;
  refuse_if_rebound(merged);
  merged[signing_key_id] = public_key_hex;
  json::Object doc;
  for (const auto& [id, key] : merged) doc.push_back(id, key);  // std::map order is byte order = code point order
  files::atomic_write(*path_, json::pretty(json::Value(std::move(doc))));
  // keys_ is replaced only after the write returns, so if atomic_write throws, this object keeps
  // its old map.
  keys_ = std::move(merged);
}

std::optional<std::string> KeyRegistry::authorized_key(const std::string& signing_key_id) const {
  auto it = keys_.find(signing_key_id);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------------------------------------------
// VerificationRegistry

json::Value registry_record(const json::Value& package) {
  const json::Value& robot = package.get("robot");
  const json::Value& seal = package.get("seal");
  auto or_null = [](const json::Value& v) { return v.is_null() ? json::Value() : v; };
  json::Object rec;
  rec.push_back("content_hash_sha256", seal.get("content_hash_sha256"));
  rec.push_back("robot_serial", robot.get("serial_number"));
  rec.push_back("manufacturer", robot.get("manufacturer"));
  rec.push_back("model", or_null(robot.get("model")));
  rec.push_back("firmware_version", or_null(robot.get("firmware_version")));
  rec.push_back("trigger_code", package.get("trigger").get("code"));
  rec.push_back("sealed_at_utc", seal.get("sealed_at_utc"));
  return json::Value(std::move(rec));
}

VerificationRegistry::VerificationRegistry(fs::path path, const KeyRegistry* key_registry)
    : path_(std::move(path)), key_registry_(key_registry) {
  // Loads immediately, so a malformed file throws from the constructor.
  reload();
}

void VerificationRegistry::reload() {
  auto content = files::read_if_exists(path_);
  // A missing file gives an empty registry rather than an error.
  if (!content) {
    records_ = json::Object();
    return;
  }
  json::Value doc = parse_local_file(path_, *content);
  if (!doc.is_object()) throw Refusal("Cannot read " + path_.string() + ": the registry must be a JSON object");
  // Every record is checked before records_ is assigned, so a bad file leaves the previously
  // loaded records in place.
  for (const auto& [id, rec] : doc.as_object())
    if (!rec.is_object()) throw Refusal("Cannot read " + path_.string() + ": the record of " + id + " is not an object");
  records_ = std::move(doc.as_object());
}

void VerificationRegistry::save() const { files::atomic_write(path_, json::pretty(json::Value(records_))); }

json::Value VerificationRegistry::register_package(const json::Value& package) {
  json::Value result = full_verification(package, key_registry_);
  // Verification runs before the lock is taken, and an unverified package is refused without
  // touching the file.
  if (!result.get("verified").as_bool())
    throw Refusal("Refusing to register unverified package: " + result.get("detail").as_string());
  // A verified package passed the schema, so its report ID is text.
  const std::string report_id = package.get("package_id").as_string();
  json::Value record = registry_record(package);

  files::FileLock lock(path_);
  reload();  // apply the change to the file as it is now, not as it was when this object was made
  // If the existing record is held and has hash H, re-registering content with hash H copies held,
  // held_by, held_at_utc and hold_reason into the new record. Different content is refused. An
  // existing record that is not held is simply replaced.
  if (json::Value* existing = records_.find(report_id)) {
    if (existing->get("held") == json::Value(true)) {
      if (existing->get("content_hash_sha256") != record.get("content_hash_sha256"))
        throw Refusal("Report " + report_id +
                      " is under legal hold and cannot be overwritten with different content. Release the hold "
                      "first.");
      for (const char* m : {"held", "held_by", "held_at_utc", "hold_reason"})
        if (const json::Value* v = existing->find(m)) record.as_object().push_back(m, *v);
    }
  }
  records_.set(report_id, std::move(record));
  save();
  return result;
}

json::Value VerificationRegistry::set_hold(const std::string& report_id, const std::string& held_by,
                                           const std::string& reason) {
  files::FileLock lock(path_);
  reload();
  json::Value* rec = records_.find(report_id);
  if (!rec) throw Refusal(unknown_report(report_id));
  auto& obj = rec->as_object();
  // Holding a report that is already held overwrites its holder, reason and time.
  obj.set("held", true);
  obj.set("held_by", held_by.empty() ? std::string("unknown") : held_by);
  obj.set("held_at_utc", timeutil::utc_now_iso());
  obj.set("hold_reason", reason);
  save();
  return *rec;
}

json::Value VerificationRegistry::clear_hold(const std::string& report_id) {
  files::FileLock lock(path_);
  reload();
  json::Value* rec = records_.find(report_id);
  if (!rec) throw Refusal(unknown_report(report_id));
  // Removes only the hold members and leaves the rest of the record as it is.
  for (const char* m : {"held", "held_by", "held_at_utc", "hold_reason"}) rec->as_object().erase(m);
  save();
  return *rec;
}

void VerificationRegistry::delete_report(const std::string& report_id) {
  files::FileLock lock(path_);
  reload();
  json::Value* rec = records_.find(report_id);
  if (!rec) throw Refusal(unknown_report(report_id));
  // Only a held value equal to JSON true blocks deletion.
  if (rec->get("held") == json::Value(true))
    throw Refusal("Report " + report_id + " is under legal hold and cannot be deleted.");
  records_.erase(report_id);
  save();
}

json::Value VerificationRegistry::list_all() const {
  std::vector<std::pair<std::string, const json::Member*>> rows;
  for (const auto& m : records_) {
    // A record without a text sealed_at_utc sorts under the empty string, which puts it last in
    // the newest-first order.
    const json::Value& at = m.second.get("sealed_at_utc");
    rows.emplace_back(at.is_string() ? at.as_string() : std::string(), &m);
  }
  // Compares the timestamp text, not parsed instants. The stable sort keeps stored order among
  // equal timestamps.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  json::Array out;
  out.reserve(rows.size());
  for (const auto& [when, m] : rows) {
    json::Object row;
    // package_id comes first, followed by the record's members in their stored order.
    row.push_back("package_id", m->first);
    for (const auto& field : m->second.as_object()) row.push_back(field.first, field.second);
    out.emplace_back(std::move(row));
  }
  return json::Value(std::move(out));
}

json::Value VerificationRegistry::lookup(const std::string& report_id, const json::Value* presented) const {
  // Reads the records as last loaded or changed by this object; the file is not reloaded.
  const json::Value* rec = records_.find(report_id);
  if (!rec) return json::Object{{"found", false}, {"detail", unknown_report(report_id)}};
  json::Object r;
  r.push_back("found", true);
  r.push_back("record", *rec);
  if (!presented) {
    // Without a presented document, matches_registered is null rather than false.
    r.push_back("matches_registered", nullptr);
    r.push_back("detail", "Report ID is registered and was verified at intake.");
    return json::Value(std::move(r));
  }
  bool matches = false;
  const json::Value& seal = presented->get("seal");
  if (seal.is_object()) {
    const json::Value& hash = seal.get("content_hash_sha256");
    const json::Value& registered = rec->get("content_hash_sha256");
    // A match needs equal hash text and a presented document that itself fully verifies; otherwise
    // matches stays false.
    if (hash.is_string() && registered.is_string() && hash.as_string() == registered.as_string())
      matches = full_verification(*presented, key_registry_).get("verified").as_bool();
  }
  r.push_back("matches_registered", matches);
  r.push_back("detail", matches ? "Presented document is genuine and unaltered."
                                : "Presented document DOES NOT match the registered record.");
  return json::Value(std::move(r));
}

}  // namespace corvane::records
