/*
 * Implements the JSON value model, a strict recursive-descent reader and the writers for pretty,
 * compact and canonical text. Object keeps its members in a vector in insertion order, so lookups
 * are linear and output keeps that order unless keys are sorted. Value is a variant whose typed
 * accessors throw TypeError on the wrong type, while get and find return null or nullptr for
 * absent members. The Parser also accepts NaN and Infinity tokens, keeps integers beyond int64 as
 * BigInt digits, and lets a repeated name keep its first position with its last value. One Writer
 * class serves every output form, steered by WriteOptions.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace corvane::json {

// ---------------------------------------------------------------------------------------------------
// Object

Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  // Members go through set, so a repeated key keeps its first position and last value: {{"a", 1},
  // {"a", 2}} gives one member a: 2.
  for (const auto& m : members) set(m.first, m.second);
}

const Value* Object::find(std::string_view key) const {
  // The scan is linear and returns the first member with that name.
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

const Value& Object::get(std::string_view key) const {
  const Value* v = find(key);
  // A missing key yields the shared static null, so chained lookups such as get("a").get("b")
  // never throw.
  return v ? *v : Value::null_value();
}

Value& Object::set(std::string key, Value value) {
  // An existing key keeps its position and only its value is replaced.
  if (Value* v = find(key)) {
    *v = std::move(value);
    return *v;
  }
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

Value& Object::push_back(std::string key, Value value) {
  // push_back appends without checking for the key, so it can create duplicates, and find and get
  // then see only the first of them.
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  // A missing key is appended with a null value, so this operator both looks up and inserts.
  members_.emplace_back(std::string(key), Value());
  return members_.back().second;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

// Equality compares members in order, so the same members in a different order are unequal.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---------------------------------------------------------------------------------------------------
// Value

namespace {
std::string type_name(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "boolean";
    case Type::Int:
    // Both integer forms report "integer" in error messages.
    case Type::BigInt: return "integer";
    case Type::Double: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
  }
  return "value";
}

[[noreturn]] void mismatch(Type have, const char* want) {
  throw TypeError(std::string("JSON value is ") + type_name(have) + ", expected " + want);
}
}  // namespace

Value::Value(unsigned long i) {
  // Values above INT64_MAX are kept as decimal BigInt text, so 18446744073709551615 becomes the
  // digits "18446744073709551615".
  if (i <= static_cast<unsigned long>(INT64_MAX))
    v_ = static_cast<std::int64_t>(i);
  else
    v_ = BigInt{std::to_string(i)};
}

Value::Value(unsigned long long i) {
  if (i <= static_cast<unsigned long long>(INT64_MAX))
    v_ = static_cast<std::int64_t>(i);
  else
    v_ = BigInt{std::to_string(i)};
}

const Value& Value::null_value() {
  // A single function-local static that every missing lookup returns by reference.
  static const Value null;
  return null;
}

bool Value::as_bool() const {
  if (!is_bool()) mismatch(type(), "boolean");
  return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
  if (!is_int64()) mismatch(type(), "integer");
  return std::get<std::int64_t>(v_);
}

double Value::as_double() const {
  switch (type()) {
    case Type::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    // BigInt digits go through strtod, so precision can be lost: "18446744073709551615" reads as
    // 1.8446744073709552e19.
    case Type::BigInt: return std::strtod(std::get<BigInt>(v_).digits.c_str(), nullptr);
    case Type::Double: return std::get<double>(v_);
    // mismatch never returns, so no value follows the switch.
    default: mismatch(type(), "number");
  }
}

const BigInt& Value::as_bigint() const {
  if (type() != Type::BigInt) mismatch(type(), "big integer");
  return std::get<BigInt>(v_);
}

const std::string& Value::as_string() const {
  if (!is_string()) mismatch(type(), "string");
  return std::get<std::string>(v_);
}
std::string& Value::as_string() {
  if (!is_string()) mismatch(type(), "string");
  return std::get<std::string>(v_);
}
const Array& Value::as_array() const {
  if (!is_array()) mismatch(type(), "array");
  return std::get<Array>(v_);
}
Array& Value::as_array() {
  if (!is_array()) mismatch(type(), "array");
  return std::get<Array>(v_);
}
const Object& Value::as_object() const {
  if (!is_object()) mismatch(type(), "object");
  return std::get<Object>(v_);
}
Object& Value::as_object() {
  if (!is_object()) mismatch(type(), "object");
  return std::get<Object>(v_);
}

const Value* Value::find(std::string_view key) const {
  // A non-object yields nullptr instead of throwing, which lets get chain through scalars and
  // arrays.
  if (!is_object()) return nullptr;
  return std::get<Object>(v_).find(key);
}

const Value& Value::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : null_value();
}

// On a non-object, as_object throws TypeError; on an object, a missing key is inserted as null.
Value& Value::operator[](std::string_view key) { return as_object()[key]; }

const Value& Value::operator[](std::size_t index) const {
  const Array& a = as_array();
  // Out-of-range indexes throw TypeError instead of reading past the end.
  if (index >= a.size()) throw TypeError("JSON array index out of range");
  return a[index];
}

Value& Value::operator[](std::size_t index) {
  Array& a = as_array();
  if (index >= a.size()) throw TypeError("JSON array index out of range");
  return a[index];
}

std::size_t Value::size() const {
  if (is_array()) return std::get<Array>(v_).size();
  if (is_object()) return std::get<Object>(v_).size();
  // Scalars, null included, report size 0.
  return 0;
}

std::string Value::string_or(std::string_view fallback) const {
  // Any non-string, including the null that get returns for a missing member, yields the fallback.
  if (is_string()) return std::get<std::string>(v_);
  return std::string(fallback);
}

// ---------------------------------------------------------------------------------------------------
// Reader

namespace {

class Parser {
 public:
  // The parser holds raw pointers into text and a reference to options, so both must outlive it;
  // parse keeps them alive for the whole run.
  Parser(std::string_view text, const ParseOptions& options)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), options_(options) {}

  Value run() {
    skip_ws();
    Value v = parse_value(0);
    skip_ws();
    // Whitespace may surround the value, but anything else after it fails: "1 2" fails with "Extra
    // data after the JSON value at offset 2".
    if (p_ != end_) fail("Extra data after the JSON value");
    return v;
  }

 private:
  const char* p_;
  const char* begin_;
  const char* end_;
  const ParseOptions& options_;

  [[noreturn]] void fail(const std::string& what) const {
    // The offset is the byte position the parser has reached when it fails.
    std::size_t offset = static_cast<std::size_t>(p_ - begin_);
    throw ParseError(what + " at offset " + std::to_string(offset), offset);
  }

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // The pointer advances only on a full match, so "tru" is left in place and fails as "Expecting
  // value".
  bool match(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
      p_ += word.size();
      return true;
    }
    return false;
  }

  // depth counts open containers only; scalars add nothing.
  Value parse_value(std::size_t depth) {
    if (p_ >= end_) fail("Expecting value");
    switch (*p_) {
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case '"': {
        std::string s;
        parse_string(s);
        return Value(std::move(s));
      }
      case 't':
        if (match("true")) return Value(true);
        break;
      case 'f':
        if (match("false")) return Value(false);
        break;
      case 'n':
        if (match("null")) return Value(nullptr);
        break;
      case 'N':
        if (match("NaN")) return Value(std::numeric_limits<double>::quiet_NaN());
        break;
      case 'I':
        if (match("Infinity")) return Value(std::numeric_limits<double>::infinity());
        break;
      case '-':
        // A '-' first tries "-Infinity" and otherwise reads a negative number from the same
        // position.
        if (match("-Infinity")) return Value(-std::numeric_limits<double>::infinity());
        return parse_number();
      default:
        if (*p_ >= '0' && *p_ <= '9') return parse_number();
        break;
    }
    fail("Expecting value");
  }

  Value parse_object(std::size_t depth) {
    // The depth is checked on entry. With max_depth 2, "[[[]]]" fails at the third '[', whose
    // depth is 3.
    if (depth > options_.max_depth) fail("JSON nesting is too deep");
    ++p_;  // '{'
    Object obj;
    // The members vector is filled directly rather than through Object::set, so duplicate names
    // can be handled through the index below.
    auto& members = obj.members();
    // Large objects index their names so that repeated names are found without a quadratic scan.
    std::unordered_map<std::string, std::size_t> index;
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return Value(std::move(obj));
    }
    while (true) {
      skip_ws();
      if (p_ >= end_ || *p_ != '"') fail("Expecting property name enclosed in double quotes");
      std::string key;
      parse_string(key);
      skip_ws();
      if (p_ >= end_ || *p_ != ':') fail("Expecting ':' delimiter");
      ++p_;
      skip_ws();
      Value v = parse_value(depth);
      std::size_t existing = SIZE_MAX;
      // Up to 16 members a linear scan finds repeats. When the 16th member is added, all names are
      // indexed, and from the 17th member on the hash map is used.
      if (members.size() < 16) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (members[i].first == key) {
            existing = i;
            break;
          }
        if (existing == SIZE_MAX) {
          members.emplace_back(std::move(key), std::move(v));
          if (members.size() == 16)
            for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        }
      } else {
        auto it = index.find(key);
        if (it != index.end()) {
          existing = it->second;
        } else {
          index.emplace(key, members.size());
          members.emplace_back(std::move(key), std::move(v));
        }
      }
      // A repeated name overwrites the earlier value in place: {"a":1,"b":2,"a":3} gives a: 3, b:
      // 2.
      if (existing != SIZE_MAX) members[existing].second = std::move(v);
      skip_ws();
      if (p_ >= end_) fail("Expecting ',' delimiter");
      // After a comma the loop expects another member, so a trailing comma as in {"a":1,} fails
      // when no quoted name follows.
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      fail("Expecting ',' delimiter");
    }
    return Value(std::move(obj));
  }

  Value parse_array(std::size_t depth) {
    if (depth > options_.max_depth) fail("JSON nesting is too deep");
    ++p_;  // '['
    Array arr;
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return Value(std::move(arr));
    }
    while (true) {
      skip_ws();
      arr.push_back(parse_value(depth));
      skip_ws();
      if (p_ >= end_) fail("Expecting ',' delimiter");
      // A trailing comma as in [1,] fails in parse_value with "Expecting value".
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      fail("Expecting ',' delimiter");
    }
    return Value(std::move(arr));
  }

  Value parse_number() {
    const char* start = p_;
    bool is_float = false;
    if (*p_ == '-') ++p_;
    // A lone "-" fails here.
    if (p_ >= end_) fail("Expecting value");
    // A leading zero ends the integer part, so "01" reads 0 and the '1' then fails in the caller,
    // for example as extra data at offset 1.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      fail("Expecting value");
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      // "1." and "1.e5" fail because a digit must follow the point.
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("Expecting digits after the decimal point");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      is_float = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      // "1e" and "1e+" fail because the exponent needs at least one digit.
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("Expecting digits in the exponent");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      is_float = true;
    }
    std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (is_float) {
      double d = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), d);
      if (r.ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero, as strtod rounds them.
        std::string copy(text);
        d = std::strtod(copy.c_str(), nullptr);
      } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        fail("Invalid number");
      }
      return Value(d);
    }
    // Text without a fraction or exponent becomes int64 when it fits. Otherwise its exact text is
    // kept as BigInt, so "-9223372036854775809" stays as written.
    std::int64_t i = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), i);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Value(i);
    return Value(BigInt{std::string(text)});
  }

  // Code points below 0x80 take one byte, below 0x800 two, below 0x10000 three and anything higher
  // four.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // The caller has already checked that four bytes are available. Any non-hex character yields -1.
  int hex4(const char* q) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = q[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // Reads a string literal at p_ (which points at the opening quote) into out.
  void parse_string(std::string& out) {
    ++p_;
    while (true) {
      // Copy a run of plain ASCII bytes at once.
      const char* run = p_;
      while (p_ < end_) {
        unsigned char c = static_cast<unsigned char>(*p_);
        // The run stops at a quote, a backslash, a control character or any non-ASCII byte, each
        // handled below.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ >= end_) fail("Unterminated string");
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      // Raw bytes below 0x20 must be escaped inside strings, so a raw tab or line feed is
      // rejected.
      if (c < 0x20) fail("Invalid control character in string");
      if (c == '\\') {
        ++p_;
        if (p_ >= end_) fail("Unterminated string");
        char e = *p_++;
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            if (end_ - p_ < 4) fail("Invalid \\u escape");
            int cp = hex4(p_);
            if (cp < 0) fail("Invalid \\u escape");
            p_ += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
              int lo = hex4(p_ + 2);
              // When the next escape is not a low surrogate, the pointer stays put and that escape
              // is read on the next pass.
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                p_ += 6;
                put_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(cp) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(lo) - 0xDC00));
                break;
              }
            }
            // A lone surrogate is kept in its three-byte form; the canonical writer refuses it.
            put_utf8(out, static_cast<std::uint32_t>(cp));
            break;
          }
          default:
            // Stepping back makes the error offset point at the bad escape letter rather than past
            // it.
            --p_;
            fail("Invalid escape");
        }
        continue;
      }
      // Multi-byte UTF-8 sequence: validate strictly (no overlongs, no surrogates, max U+10FFFF).
      std::size_t len;
      std::uint32_t cp;
      // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF are rejected, and so are stray continuation bytes
      // 0x80 to 0xBF, since each falls to the else branch.
      if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
      } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
      } else {
        fail("Invalid UTF-8 in string");
      }
      if (static_cast<std::size_t>(end_ - p_) < len) fail("Invalid UTF-8 in string");
      for (std::size_t i = 1; i < len; ++i) {
        unsigned char cc = static_cast<unsigned char>(p_[i]);
        if ((cc & 0xC0) != 0x80) fail("Invalid UTF-8 in string");
        cp = (cp << 6) | (cc & 0x3F);
      }
      // The two-byte overlong forms are already excluded by the 0xC2 minimum. This check rejects
      // three-byte overlongs and surrogates, and four-byte overlongs and values above U+10FFFF.
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
          (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        fail("Invalid UTF-8 in string");
      // The validated bytes are copied as they are, not re-encoded.
      out.append(p_, len);
      p_ += len;
    }
  }
};

}  // namespace

Value parse(std::string_view text, const ParseOptions& options) {
  Parser parser(text, options);
  return parser.run();
}

// ---------------------------------------------------------------------------------------------------
// Writers

namespace {

// Fast path for the common telemetry value with few decimals. When |d| = n / 10^k exactly for an integer
// n < 10^15 and k <= 8, that decimal is the shortest text reading back to d: n and 10^k are exact doubles and
// their quotient is correctly rounded, so the decimal reads back to d; and two different decimals of at most
// 15 significant digits never read back to the same double, so no shorter text does. Anything else (and any
// doubt) goes to the general path.
bool append_short_decimal(std::string& out, double d) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const double a = std::fabs(d);
  // The range check keeps output in fixed notation. For example, 2.5 tries k = 0, where nearbyint
  // gives 2 and 2 / 1 is not 2.5, then k = 1, where n = 25 and 25 / 10 == 2.5, so it writes "2.5".
  if (!(a >= 1e-4 && a < 1e7)) return false;  // fixed notation, and n stays below 10^15
  for (int k = 0; k <= 8; ++k) {
    const double n = std::nearbyint(a * kPow10[k]);
    if (n >= 1e15) return false;
    // k = 0.05 tries k = 0 and 1, where n rounds to 0, then k = 2, where n = 5 matches; the
    // leading-zero branch then writes "0.05".
    if (n / kPow10[k] != a) continue;
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(n));
    int len = static_cast<int>(r.ptr - digits);
    int places = k;
    while (places > 0 && digits[len - 1] == '0') {  // 2.50 -> 2.5
      --len;
      --places;
    }
    char buf[48];
    char* o = buf;
    if (d < 0) *o++ = '-';
    // An integral value still gets a fraction, so 3 is written "3.0".
    if (places == 0) {
      for (int i = 0; i < len; ++i) *o++ = digits[i];
      *o++ = '.';
      *o++ = '0';
    } else if (len > places) {
      for (int i = 0; i < len - places; ++i) *o++ = digits[i];
      *o++ = '.';
      for (int i = len - places; i < len; ++i) *o++ = digits[i];
    } else {
      *o++ = '0';
      *o++ = '.';
      for (int i = len; i < places; ++i) *o++ = '0';
      for (int i = 0; i < len; ++i) *o++ = digits[i];
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
    return true;
  }
  return false;
}

// Appends the shortest round-trip text of a finite double, laid out the way the canonical form wants.
void append_double(std::string& out, double d) {
  // The general path covers values outside the fast range. For 12345670, to_chars gives
  // "1.234567e+07": seven digits, exponent 7, so it is laid out fixed as "12345670.0".
  if (append_short_decimal(out, d)) return;
  // Shortest round-trip digits in scientific form ("-1.2345e+17"), then re-laid.
  char sci[64];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  char buf[80];
  char* o = buf;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[32];
  int ndigits = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[ndigits++] = *p;
    ++p;
  }
  ++p;  // 'e'
  bool neg_exp = *p == '-';
  ++p;  // sign
  int exp = 0;
  while (p < end) exp = exp * 10 + (*p++ - '0');
  if (neg_exp) exp = -exp;
  // Exponents from -4 to 15 are written in fixed notation; outside that range the text stays
  // scientific, as in "1.5e+20" or "1e+16".
  if (exp >= -4 && exp <= 15) {
    if (exp < 0) {
      *o++ = '0';
      *o++ = '.';
      // A negative exponent e puts -e - 1 zeros after "0.", so 1.5e-3 becomes "0.0015".
      for (int i = 0; i < -exp - 1; ++i) *o++ = '0';
      for (int i = 0; i < ndigits; ++i) *o++ = digits[i];
    } else {
      int int_len = exp + 1;
      if (ndigits <= int_len) {
        for (int i = 0; i < ndigits; ++i) *o++ = digits[i];
        for (int i = ndigits; i < int_len; ++i) *o++ = '0';
        *o++ = '.';
        *o++ = '0';
      } else {
        for (int i = 0; i < int_len; ++i) *o++ = digits[i];
        *o++ = '.';
        for (int i = int_len; i < ndigits; ++i) *o++ = digits[i];
      }
    }
  } else {
    *o++ = digits[0];
    if (ndigits > 1) {
      *o++ = '.';
      for (int i = 1; i < ndigits; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    *o++ = exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    // The exponent has at least two digits, with a third when needed: 1e-300 is written "1e-300"
    // and 1e16 is written "1e+16".
    if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
    *o++ = static_cast<char>('0' + a / 10 % 10);
    *o++ = static_cast<char>('0' + a % 10);
  }
  out.append(buf, static_cast<std::size_t>(o - buf));
}

}  // namespace

std::string format_double(double d) {
  // Non-finite values are spelled with the same tokens the parser accepts.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  std::string out;
  append_double(out, d);
  return out;
}

namespace {

const char kHex[] = "0123456789abcdef";

void put_u_escape(std::string& out, unsigned v) {
  out += "\\u";
  out.push_back(kHex[(v >> 12) & 0xF]);
  out.push_back(kHex[(v >> 8) & 0xF]);
  out.push_back(kHex[(v >> 4) & 0xF]);
  out.push_back(kHex[v & 0xF]);
}

// Decodes one (generalised) UTF-8 sequence stored in a string value; returns its length.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Decoding is lenient here because strings already hold parsed or in-program text. A sequence
  // cut short by the end of the string, or a stray continuation byte, is taken as a single byte.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

bool is_lone_surrogate_at(std::string_view s, std::size_t i) {
  // A lead byte 0xED followed by 0xA0 or more is the three-byte form of U+D800 to U+DFFF, which is
  // how the parser stores a lone surrogate escape.
  return static_cast<unsigned char>(s[i]) == 0xED && i + 1 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

class Writer {
 public:
  // skip_top_member is dropped only from the outermost object; an empty name skips nothing.
  Writer(std::string& out, const WriteOptions& o, std::string_view skip_top_member = {})
      : out_(out), o_(o), skip_top_(skip_top_member) {}

  void value(const Value& v, int level) {
    switch (v.type()) {
      case Type::Null: out_ += "null"; break;
      case Type::Bool: out_ += v.as_bool() ? "true" : "false"; break;
      case Type::Int: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
        out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        break;
      }
      case Type::BigInt: out_ += v.as_bigint().digits; break;
      case Type::Double: {
        double d = v.as_double();
        // Without allow_nan a non-finite double throws CanonicalError. With it, the value is
        // written as NaN or Infinity, which this parser reads back.
        if (!std::isfinite(d) && !o_.allow_nan)
          throw CanonicalError("Out of range float values are not JSON compliant");
        if (std::isfinite(d))
          append_double(out_, d);
        else
          out_ += format_double(d);
        break;
      }
      case Type::String: string(v.as_string()); break;
      case Type::Array: array(v.as_array(), level); break;
      case Type::Object: object(v.as_object(), level); break;
    }
  }

  void string(std::string_view s) {
    // The whole string is scanned before any of it is written, so a refused string adds nothing to
    // the output.
    if (o_.refuse_lone_surrogates) {
      for (std::size_t i = 0; i < s.size(); ++i)
        if (is_lone_surrogate_at(s, i))
          throw CanonicalError("String holds an unpaired surrogate and cannot be encoded as UTF-8");
    }
    write_string(out_, s, o_.ascii);
  }

 private:
  std::string& out_;
  const WriteOptions& o_;
  std::string_view skip_top_;  // a member of the outermost object left out of the text

  void newline(int level) {
    out_.push_back('\n');
    // Each level indents by indent spaces, so with indent 2, level 3 starts 6 spaces in.
    out_.append(static_cast<std::size_t>(level * o_.indent), ' ');
  }

  void array(const Array& a, int level) {
    // Empty arrays print as "[]" even in indented output.
    if (a.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const auto& e : a) {
      // The separator goes before every element but the first, and the newline follows it, so
      // pretty output ends lines with ",".
      if (!first) out_ += o_.item_separator;
      first = false;
      if (o_.indent >= 0) newline(level + 1);
      value(e, level + 1);
    }
    // The closing bracket goes on its own line at the parent's indentation.
    if (o_.indent >= 0) newline(level);
    out_.push_back(']');
  }

  void object(const Object& obj, int level) {
    if (obj.empty()) {
      out_ += "{}";
      return;
    }
    out_.push_back('{');
    auto emit = [&](const Member& m, bool first) {
      if (!first) out_ += o_.item_separator;
      if (o_.indent >= 0) newline(level + 1);
      // Names pass through string(), so they are escaped and checked for lone surrogates just like
      // values.
      string(m.first);
      out_ += o_.key_separator;
      value(m.second, level + 1);
    };
    if (o_.sort_keys) {
      std::vector<const Member*> order;
      order.reserve(obj.size());
      for (const auto& m : obj)
        if (level != 0 || skip_top_.empty() || m.first != skip_top_) order.push_back(&m);
      // Byte order of UTF-8 is code point order.
      std::sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
      bool first = true;
      for (const Member* m : order) {
        emit(*m, first);
        first = false;
      }
    } else {
      bool first = true;
      for (const auto& m : obj) {
        if (level == 0 && !skip_top_.empty() && m.first == skip_top_) continue;
        emit(m, first);
        first = false;
      }
    }
    if (o_.indent >= 0) newline(level);
    out_.push_back('}');
  }
};

}  // namespace

void write_string(std::string& out, std::string_view s, bool ascii) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy a run of printable ASCII that needs no escape in one step.
    std::size_t run = i;
    while (run < s.size()) {
      unsigned char rc = static_cast<unsigned char>(s[run]);
      // DEL (0x7F) also ends the run, so it can be escaped in ASCII mode.
      if (rc < 0x20 || rc >= 0x7F || rc == '"' || rc == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      put_u_escape(out, c);
      ++i;
    } else if (c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (!ascii) {
      if (c == 0x7F) {
        out.push_back(static_cast<char>(c));
        ++i;
      } else if (is_lone_surrogate_at(s, i)) {
        // Raw output stays valid UTF-8: an unpaired surrogate is written as its escape.
        std::uint32_t cp;
        i += decode_utf8(s, i, cp);
        put_u_escape(out, cp);
      } else {
        std::uint32_t cp;
        std::size_t len = decode_utf8(s, i, cp);
        out.append(s.data() + i, len);
        i += len;
      }
    } else {
      std::uint32_t cp;
      i += decode_utf8(s, i, cp);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        put_u_escape(out, 0xD800 + (cp >> 10));
        put_u_escape(out, 0xDC00 + (cp & 0x3FF));
      } else {
        put_u_escape(out, cp);
      }
    }
  }
  out.push_back('"');
}

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  Writer w(out, options);
  w.value(value, 0);
  return out;
}

// Keys are sorted, non-finite numbers and lone surrogates throw CanonicalError, and every other
// setting keeps the WriteOptions defaults.
std::string canonical(const Value& value) {
  WriteOptions o;
  o.sort_keys = true;
  o.allow_nan = false;
  o.refuse_lone_surrogates = true;
  return write(value, o);
}

// Uses the same settings as canonical but leaves out the named top-level member while writing, so
// the object itself is neither copied nor changed.
std::string canonical_without(const Value& object, std::string_view member) {
  WriteOptions o;
  o.sort_keys = true;
  o.allow_nan = false;
  o.refuse_lone_surrogates = true;
  std::string out;
  Writer w(out, o, member);
  w.value(object, 0);
  return out;
}

// Two-space indentation, "," between items and ": " after keys. Whether non-ASCII text is escaped
// is left to the caller.
std::string pretty(const Value& value, bool ascii) {
  WriteOptions o;
  o.indent = 2;
  o.item_separator = ",";
  o.key_separator = ": ";
  o.ascii = ascii;
  return write(value, o);
}

// Items are separated by ", " and keys by ": ", and every non-ASCII character is escaped, which
// gives the one-line form the verify command prints per file.
std::string compact(const Value& value) {
  WriteOptions o;
  o.item_separator = ", ";
  o.key_separator = ": ";
  o.ascii = true;
  return write(value, o);
}

}  // namespace corvane::json
