// JSON Schema draft 2020-12 validator over the project's JSON module.
//
// A schema document is checked and compiled once when a Validator is made: every keyword's value is checked
// for form, regular expressions are compiled (PCRE2, UTF mode, ECMA-262-like options), and every `$ref` is
// resolved to its target inside the same document. A schema that uses a keyword this validator does not
// implement ($dynamicRef, $dynamicAnchor, unevaluatedItems, unevaluatedProperties, $recursiveRef, a remote
// `$ref`, a dialect other than draft 2020-12, or any unknown keyword) is refused with a Refusal naming it,
// never passed silently.
//
// Supported assertions and applicators: type, enum, const, required, properties, additionalProperties,
// patternProperties, propertyNames, items, prefixItems, contains/minContains/maxContains, minItems/maxItems,
// minLength/maxLength (code points), minProperties/maxProperties, uniqueItems, pattern, minimum, maximum,
// exclusiveMinimum, exclusiveMaximum, multipleOf, $ref/$defs/$anchor/$id (references inside the document),
// allOf, anyOf, oneOf, not, if/then/else, dependentRequired, dependentSchemas and boolean schemas.
// Annotation keywords ($schema, $id, $comment, title, description, default, examples, deprecated, readOnly,
// writeOnly, format, contentMediaType, contentEncoding, contentSchema) are accepted and not asserted.
//
// Errors follow the model of the familiar Python validator's iter_errors: applicators that descend into
// members or items (properties, patternProperties, additionalProperties, items, prefixItems, allOf, $ref,
// if/then/else, dependentSchemas) report the nested errors themselves with the deeper instance path; anyOf,
// oneOf, not, contains and propertyNames report one error at the current location.
//
// A Validator is immutable after construction and may be shared between threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"

namespace corvane::schema {

// One step of an instance path: a member name or an array index.
using PathElement = std::variant<std::string, std::size_t>;

struct Error {
  std::vector<PathElement> path;  // from the instance root to the failing value
  std::string message;            // user-facing, for example "'serial_number' is a required property"
};

struct Compiled;  // the compiled schema (internal)

class Validator {
 public:
  // Checks and compiles the schema document. Throws corvane::Refusal for an invalid schema or one that uses
  // an unsupported keyword.
  explicit Validator(json::Value schema_document);
  // Reads, parses and compiles a schema file. Throws corvane::Refusal with a clear message on failure.
  // The file is read on every call; when its bytes equal those of an earlier call for the same path, the
  // schema compiled then is reused (thread-safe), so calling this per validation stays cheap.
  static Validator from_file(const std::filesystem::path& path);

  // Every top-level error, in the validator's order (empty when the instance is valid).
  std::vector<Error> validate(const json::Value& instance) const;
  // Whether the instance is valid (stops at the first failure).
  bool is_valid(const json::Value& instance) const;

 private:
  explicit Validator(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// Sorts errors by path (element by element: names by code point, indices numerically, a path that is a
// prefix of another first; equal paths keep their order), formats each as "a/0/b: message" or
// "<root>: message", and keeps the first `limit`.
std::vector<std::string> format_errors(std::vector<Error> errors, std::size_t limit = 10);

// The path alone as format_errors writes it: elements joined by "/", or "<root>" when empty.
std::string format_path(const std::vector<PathElement>& path);

}  // namespace corvane::schema
