// JSON document model, reader and writers.
//
// Sealed packages are hashed over a canonical serialisation, so this module keeps everything that the
// canonical form depends on exactly as it was read or built:
//   - integers and floating-point numbers stay distinct (`10` and `10.0` are different values);
//   - integers of any size are exact (beyond 64 bits the decimal digits are kept);
//   - doubles are read correctly rounded and written in shortest round-trip form;
//   - object members keep document order; a repeated name keeps its first position and its last value.
//
// The reader follows RFC 8259 strictly (UTF-8 validated, no control characters in strings, no trailing
// garbage, no byte-order mark) with exactly these documented leniencies:
//   1. the tokens `NaN`, `Infinity` and `-Infinity` are read as doubles;
//   2. a `\u` escape naming an unpaired surrogate is kept (stored as its three-byte generalised UTF-8 form)
//      so that the canonical writer can refuse it instead of the reader;
//   3. a number whose magnitude overflows a double reads as an infinity, one that underflows as zero;
//   4. nesting deeper than `ParseOptions::max_depth` is refused with a clear error (never a stack overflow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::json {

class Value;

// An integer too large for int64_t, kept as its decimal digits with an optional leading '-'.
struct BigInt {
  std::string digits;
  bool operator==(const BigInt&) const = default;
};

using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// Object with members in insertion order.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);

  std::size_t size() const;
  bool empty() const;

  // Member lookup; nullptr when absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Returns the member's value, or a shared null value when absent.
  const Value& get(std::string_view key) const;

  // Sets a member: an existing name keeps its position and takes the new value; a new name goes last.
  Value& set(std::string key, Value value);
  // Appends without checking for a repeated name (use only when the name is known to be new).
  Value& push_back(std::string key, Value value);
  // Access by name, inserting null at the end when absent.
  Value& operator[](std::string_view key);
  // Removes a member; returns whether it was present.
  bool erase(std::string_view key);

  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  bool operator==(const Object& other) const;  // same members in the same order

 private:
  std::vector<Member> members_;
};

enum class Type { Null, Bool, Int, BigInt, Double, String, Array, Object };

class Value {
 public:
  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i);
  Value(unsigned long long i);
  Value(double d) : v_(d) {}
  Value(BigInt b) : v_(std::move(b)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  // An integer of any size (int64 or big).
  bool is_int() const { return type() == Type::Int || type() == Type::BigInt; }
  bool is_int64() const { return type() == Type::Int; }
  bool is_double() const { return type() == Type::Double; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Typed access; throws std::logic_error (TypeError) on a type mismatch.
  bool as_bool() const;
  std::int64_t as_int() const;         // int64 integers only
  double as_double() const;            // any number, converted (big integers correctly rounded)
  const BigInt& as_bigint() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object conveniences. `get` on a non-object, or for an absent member, gives a shared null value.
  const Value* find(std::string_view key) const;
  const Value& get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  Value& operator[](std::string_view key);  // the value must be an object
  Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
  // Array conveniences.
  const Value& operator[](std::size_t index) const;
  Value& operator[](std::size_t index);
  const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
  Value& operator[](int index) { return (*this)[static_cast<std::size_t>(index)]; }
  std::size_t size() const;  // members or elements; 0 for scalars

  // Text form of a string value, or `fallback` for any other type.
  std::string string_or(std::string_view fallback) const;

  // Deep equality: types must match exactly (1 != 1.0), objects compare members in order.
  bool operator==(const Value& other) const { return v_ == other.v_; }

  // Shared null returned by lookups that find nothing.
  static const Value& null_value();

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, BigInt, double, std::string, Array, Object> v_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

class TypeError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// ---------------------------------------------------------------------------------------------------
// Reader

struct ParseOptions {
  std::size_t max_depth = 512;
};

class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& message, std::size_t offset)
      : std::runtime_error(message), offset_(offset) {}
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// Parses one JSON document (surrounding white space allowed). Throws ParseError.
Value parse(std::string_view text, const ParseOptions& options = {});

// ---------------------------------------------------------------------------------------------------
// Writers

// Thrown by the canonical writer (and writers with allow_nan false) for values that have no canonical
// form: NaN, the infinities, and strings holding an unpaired surrogate.
class CanonicalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WriteOptions {
  int indent = -1;                 // < 0: single line; otherwise spaces per level, one member per line
  std::string_view item_separator = ",";
  std::string_view key_separator = ":";
  bool ascii = false;              // escape every character outside printable ASCII as lower-case \uXXXX
  bool sort_keys = false;          // order members by key, code point by code point
  bool allow_nan = true;           // write NaN/Infinity/-Infinity tokens; false: throw CanonicalError
  bool refuse_lone_surrogates = false;  // throw CanonicalError instead of writing a \uXXXX escape
};

std::string write(const Value& value, const WriteOptions& options);

// Canonical bytes: sorted keys, "," and ":" separators, raw UTF-8, shortest round-trip doubles.
// Throws CanonicalError for non-finite numbers and unpaired surrogates.
std::string canonical(const Value& value);

// Canonical bytes of an object without one of its members (a package body without its seal), with no copy.
std::string canonical_without(const Value& object, std::string_view member);

// Two-space indentation, ": " after names, ASCII-only escapes by default, no trailing newline.
std::string pretty(const Value& value, bool ascii = true);

// One line with ", " and ": " separators and ASCII-only escapes; non-finite numbers as NaN/Infinity tokens.
std::string compact(const Value& value);

// Shortest round-trip text of a double: fixed notation for decimal exponents -4..15 (at least one digit
// after the point), exponent notation otherwise (1e-05, 1.5e+16). Non-finite values give NaN, Infinity
// or -Infinity.
std::string format_double(double d);

// Appends a JSON string literal for `s`.
void write_string(std::string& out, std::string_view s, bool ascii);

}  // namespace corvane::json
