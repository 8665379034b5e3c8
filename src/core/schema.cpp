// JSON Schema draft 2020-12 validator: loading (form checks, $id/$anchor scopes, reference resolution,
// regular expressions) and validation over a compiled tree of nodes.
#include "core/schema.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/errors.h"
#include "core/files.h"

namespace corvane::schema {

using json::Type;
using json::Value;

namespace {

// ---------------------------------------------------------------------------------------------------
// Regular expressions (PCRE2, UTF mode, options chosen to be close to ECMA-262 with the "u" flag)

// ECMA-262 property escapes name general categories by long names (\p{Letter}, \p{gc=Lu},
// \p{General_Category=Letter}) and scripts with prefixes (\p{Script=Greek}); PCRE2 wants the short forms.
std::string translate_property_escapes(const std::string& pattern) {
  static const std::map<std::string, std::string, std::less<>> categories = {
      {"Letter", "L"}, {"Cased_Letter", "L&"}, {"LC", "L&"}, {"Uppercase_Letter", "Lu"},
      {"Lowercase_Letter", "Ll"}, {"Titlecase_Letter", "Lt"}, {"Modifier_Letter", "Lm"}, {"Other_Letter", "Lo"},
      {"Mark", "M"}, {"Combining_Mark", "M"}, {"Nonspacing_Mark", "Mn"}, {"Spacing_Mark", "Mc"},
      {"Enclosing_Mark", "Me"}, {"Number", "N"}, {"Decimal_Number", "Nd"}, {"digit", "Nd"},
      {"Letter_Number", "Nl"}, {"Other_Number", "No"}, {"Punctuation", "P"}, {"punct", "P"},
      {"Connector_Punctuation", "Pc"}, {"Dash_Punctuation", "Pd"}, {"Open_Punctuation", "Ps"},
      {"Close_Punctuation", "Pe"}, {"Initial_Punctuation", "Pi"}, {"Final_Punctuation", "Pf"},
      {"Other_Punctuation", "Po"}, {"Symbol", "S"}, {"Math_Symbol", "Sm"}, {"Currency_Symbol", "Sc"},
      {"Modifier_Symbol", "Sk"}, {"Other_Symbol", "So"}, {"Separator", "Z"}, {"Space_Separator", "Zs"},
      {"Line_Separator", "Zl"}, {"Paragraph_Separator", "Zp"}, {"Other", "C"}, {"Control", "Cc"},
      {"cntrl", "Cc"}, {"Format", "Cf"}, {"Surrogate", "Cs"}, {"Private_Use", "Co"}, {"Unassigned", "Cn"}};
  std::string out;
  // Copies the pattern one character or one escape pair at a time, and rewrites only \p{...} and
  // \P{...} property escapes. A name missing from the table, such as a script name once its prefix
  // is gone or a short name like Lu, passes through unchanged.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A plain character, or a backslash that is the last character of the pattern, is copied as it
    // stands.
    if (c != '\\' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char e = pattern[i + 1];
    // The closing brace is looked for before the escape letter is checked. It is only used when a
    // '{' directly follows \p or \P.
    std::size_t close = pattern.find('}', i + 2);
    if ((e == 'p' || e == 'P') && i + 2 < pattern.size() && pattern[i + 2] == '{' && close != std::string::npos) {
      std::string name = pattern.substr(i + 3, close - i - 3);
      // Every prefix in the list is tried in turn on what is left. So \p{gc=Lu} becomes \p{Lu} and
      // \p{Script=Greek} becomes \p{Greek}.
      for (const char* prefix : {"General_Category=", "gc=", "Script=", "sc="})
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::string_view(prefix).size());
      // Script extensions take PCRE2's scx: form. For example, \p{scx=Latn} becomes \p{scx:Latn};
      // the 18 and 4 are the lengths of the two prefixes.
      if (name.rfind("Script_Extensions=", 0) == 0) name = "scx:" + name.substr(18);
      else if (name.rfind("scx=", 0) == 0) name = "scx:" + name.substr(4);
      if (auto it = categories.find(name); it != categories.end()) name = it->second;
      out += '\\';
      out += e;
      out += '{' + name + '}';
      // This leaves i on the '}'. The loop's ++i then moves past the whole escape.
      i = close;
      continue;
    }
    // Any other escape is copied as a pair, so the escaped character is never read as the start of
    // a new escape. A doubled backslash followed by p{Letter} therefore stays a literal backslash
    // followed by text.
    out += c;
    out += e;
    ++i;
  }
  return out;
}

// Compiles one `pattern` keyword value when it is constructed. A failure does not throw: ok()
// turns false and error() holds PCRE2's message. The object owns the compiled code, cannot be
// copied, and is kept in place in Compiled::regexes so that nodes can point to it.
class Regex {
 public:
  explicit Regex(const std::string& pattern) : text_(pattern) {
    const std::string translated = translate_property_escapes(pattern);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // The compile context only carries the extra option into pcre2_compile and is freed straight
    // after. The compiled code does not need it afterwards.
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // \uXXXX and \u{X...} escapes as in ECMA-262.
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                          PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                              PCRE2_ALLOW_EMPTY_CLASS,
                          &error_code, &error_offset, context);
    pcre2_compile_context_free(context);
    if (!code_) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(error_code, buffer, sizeof buffer);
      // The offset counts code units of the translated pattern. It can therefore differ from a
      // position in the pattern as written when a property name was shortened.
      error_ = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " + std::to_string(error_offset);
      return;
    }
    // If JIT compilation fails, that is not an error: search() then falls back to the interpreter
    // through jit_.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  }
  ~Regex() {
    if (code_) pcre2_code_free(code_);
  }
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool ok() const { return code_ != nullptr; }
  const std::string& error() const { return error_; }
  // The pattern as written, before translation. It is used in error messages.
  const std::string& text() const { return text_; }

  // Unanchored search, as JSON Schema's `pattern` asks.
  bool search(std::string_view subject) const {
    struct MatchData {
      pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
      ~MatchData() { pcre2_match_data_free(data); }
    };
    // There is one match data block per thread, created on first use and freed when the thread
    // exits. Every Regex on that thread shares it. It holds a single ovector pair, because only
    // whether a match exists is used.
    thread_local MatchData match_data;
    auto subject_ptr = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = jit_ ? pcre2_jit_match(code_, subject_ptr, subject.size(), 0, 0, match_data.data, nullptr)
                  : pcre2_match(code_, subject_ptr, subject.size(), 0, 0, match_data.data, nullptr);
    // A result of 0 means a match whose offsets did not fit the ovector, so it still counts.
    // Negative results, meaning no match and any matching error alike, count as no match.
    return rc >= 0;
  }

 private:
  std::string text_;
  std::string error_;
  pcre2_code* code_ = nullptr;
  bool jit_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Numbers: exact comparison across int64, big integers and doubles

// Sign and magnitude digits (no leading zeros) of a decimal integer text.
struct Decimal {
  bool negative = false;
  // A view into the text given to split_decimal, so it is valid only while that text lives.
  std::string_view magnitude;
};

// Leading zeros are stripped down to one digit: "007" gives "7" and "000" gives "0". The sign of
// zero is dropped, so "-0" and "0" compare equal.
Decimal split_decimal(std::string_view digits) {
  Decimal d;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    d.negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  d.magnitude = digits;
  if (digits == "0") d.negative = false;
  return d;
}

// With no leading zeros, a longer magnitude is the larger one, and magnitudes of equal length
// compare like strings. For example, "-12" against "-3": both are negative, "12" is longer and so
// gives 1, and negation turns that into -1.
int compare_decimal(std::string_view a_text, std::string_view b_text) {
  Decimal a = split_decimal(a_text), b = split_decimal(b_text);
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = 0;
  if (a.magnitude.size() != b.magnitude.size()) {
    magnitude = a.magnitude.size() < b.magnitude.size() ? -1 : 1;
  } else {
    int c = a.magnitude.compare(b.magnitude);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.negative ? -magnitude : magnitude;
}

// Exact decimal digits of an integral double (glibc prints the exact value).
std::string integral_double_digits(double d) {
  // 400 bytes hold the 309 digits of the largest finite double along with its sign.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", d);
  return buffer;
}

// 2^63 is exactly representable as a double. The int64 range is [-2^63, 2^63), so a double at or
// above this value is above every int64.
constexpr double kTwo63 = 9223372036854775808.0;

// Compares the integer with the double's truncated value first. On a tie, the double's fraction
// decides. For example, i = 3 and d = 3.5: t = 3, ti = 3, and d > t, so the result is -1.
int compare_int_double(std::int64_t i, double d) {
  if (d >= kTwo63) return -1;
  if (d < -kTwo63) return 1;
  double t = std::trunc(d);
  auto ti = static_cast<std::int64_t>(t);
  if (i < ti) return -1;
  if (i > ti) return 1;
  if (d > t) return -1;
  if (d < t) return 1;
  return 0;
}

// A big integer whose digits happen to fit int64 (never produced by the reader, but cheap to allow).
std::optional<std::int64_t> bigint_as_int64(const json::BigInt& b) {
  // Returns nothing unless all the digits parse and the value fits int64. from_chars takes no '+',
  // so a leading '+' is skipped first.
  std::int64_t out = 0;
  const char* first = b.digits.data();
  const char* last = first + b.digits.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return out;
}

// Only called for a BigInt outside the int64 range, because compare_numbers converts any that fit.
// A double of smaller magnitude is then always between them, and the BigInt's sign decides. Larger
// doubles are whole numbers, so their exact digits are compared.
int compare_bigint_double(const json::BigInt& b, double d) {
  if (std::isinf(d)) return d > 0 ? -1 : 1;
  if (std::fabs(d) < kTwo63) return split_decimal(b.digits).negative ? -1 : 1;
  return compare_decimal(b.digits, integral_double_digits(d));
}

// -1, 0 or 1; nothing when either is NaN. Both values must be numbers.
std::optional<int> compare_numbers(const Value& a, const Value& b) {
  Type ta = a.type(), tb = b.type();
  if (ta == Type::Double && std::isnan(a.as_double())) return std::nullopt;
  if (tb == Type::Double && std::isnan(b.as_double())) return std::nullopt;
  // A BigInt that fits int64 is compared again as an Int. Every later BigInt case can therefore
  // assume a value outside the int64 range.
  if (ta == Type::BigInt) {
    if (auto i = bigint_as_int64(a.as_bigint())) return compare_numbers(Value(static_cast<long long>(*i)), b);
  }
  if (tb == Type::BigInt) {
    if (auto i = bigint_as_int64(b.as_bigint())) return compare_numbers(a, Value(static_cast<long long>(*i)));
  }
  switch (ta) {
    case Type::Int:
      switch (tb) {
        case Type::Int: {
          auto x = a.as_int(), y = b.as_int();
          return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Type::Double: return compare_int_double(a.as_int(), b.as_double());
        // The BigInt lies outside the int64 range, so it is below every Int if it is negative and
        // above every Int otherwise.
        default: return split_decimal(b.as_bigint().digits).negative ? 1 : -1;
      }
    case Type::Double:
      switch (tb) {
        // Each mixed case swaps its operands to reuse the helper, then negates the helper's
        // answer.
        case Type::Int: return -compare_int_double(b.as_int(), a.as_double());
        case Type::Double: {
          double x = a.as_double(), y = b.as_double();
          return x < y ? -1 : (x > y ? 1 : 0);
        }
        default: return -compare_bigint_double(b.as_bigint(), a.as_double());
      }
    default:  // BigInt
      switch (tb) {
        case Type::Int: return split_decimal(a.as_bigint().digits).negative ? -1 : 1;
        case Type::Double: return compare_bigint_double(a.as_bigint(), b.as_double());
        default: return compare_decimal(a.as_bigint().digits, b.as_bigint().digits);
      }
  }
}

bool is_integral(const Value& v) {
  if (v.is_int()) return true;
  if (!v.is_double()) return false;
  double d = v.as_double();
  // A double counts as integral only if it is finite and has no fraction. 3.0 qualifies; 3.5 and
  // infinity do not.
  return std::isfinite(d) && std::trunc(d) == d;
}

// Remainder of a decimal integer text divided by a positive int64.
std::int64_t decimal_mod(std::string_view digits, std::int64_t divisor) {
  Decimal d = split_decimal(digits);
  auto m = static_cast<std::uint64_t>(divisor);
  // Computes (a + b) mod m for a and b below m. It subtracts m - b instead of adding when the sum
  // would reach m.
  auto add_mod = [m](std::uint64_t a, std::uint64_t b) { return a >= m - b ? a - (m - b) : a + b; };
  std::uint64_t r = 0;
  for (char c : d.magnitude) {
    std::uint64_t times10 = 0;
    for (int i = 0; i < 10; ++i) times10 = add_mod(times10, r);
    r = add_mod(times10, static_cast<std::uint64_t>(c - '0') % m);
  }
  return static_cast<std::int64_t>(r);
}

// A finite number as an integer digit string times a power of ten, without trailing zeros in the digits
// (the shortest decimal that reads back to the value, for doubles). Sign dropped.
struct ScaledDecimal {
  std::string digits;
  long exponent = 0;
};

// Doubles go through to_chars in scientific form, which gives the shortest text that reads back to
// the same value. For example, 0.25 is written "2.5e-01": the digits become "25" and the exponent
// is -1 minus one fraction digit, giving 25 x 10^-2.
std::optional<ScaledDecimal> scaled_decimal(const Value& v) {
  ScaledDecimal out;
  if (v.is_int64()) {
    out.digits = std::to_string(v.as_int());
  } else if (v.type() == Type::BigInt) {
    out.digits = std::string(split_decimal(v.as_bigint().digits).magnitude);
  } else {
    double d = v.as_double();
    if (!std::isfinite(d)) return std::nullopt;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    long exponent = std::strtol(std::string(text.substr(e + 1)).c_str(), nullptr, 10);
    for (char c : mantissa) {
      if (c == '.') continue;
      out.digits += c;
    }
    std::size_t point = mantissa.find('.');
    long fraction_digits = point == std::string_view::npos ? 0 : static_cast<long>(mantissa.size() - point - 1);
    out.exponent = exponent - fraction_digits;
  }
  // The sign of an int64 value is removed here; the other branches never produce one.
  if (!out.digits.empty() && out.digits[0] == '-') out.digits.erase(0, 1);
  // Trailing zeros move into the exponent: 100 becomes 1 x 10^2. This is what the exponent test in
  // is_multiple_of relies on.
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.exponent;
  }
  return out;
}

// Whether the instance is an integer multiple of the divisor, in decimal: numbers are taken as the decimals
// they were written as (0.07 is a multiple of 0.01, although 0.07 / 0.01 is not an integer in doubles).
bool is_multiple_of(const Value& instance, const Value& divisor) {
  // The loader only accepts a divisor above zero, so this integer fast path never divides by zero.
  if (divisor.is_int64() && instance.is_int64()) return instance.as_int() % divisor.as_int() == 0;
  auto x = scaled_decimal(instance);
  auto d = scaled_decimal(divisor);
  if (!x || !d) return false;  // NaN and the infinities are multiples of nothing
  // Zero is a multiple of every divisor.
  if (x->digits == "0") return true;
  std::uint64_t d_digits = 0;
  auto [ptr, ec] = std::from_chars(d->digits.data(), d->digits.data() + d->digits.size(), d_digits);
  if (ec != std::errc() || d_digits == 0 || d_digits > static_cast<std::uint64_t>(INT64_MAX)) {
    // A divisor with more than 18 significant digits: fall back to binary floating point.
    double q = instance.as_double() / divisor.as_double();
    return std::isfinite(q) ? std::trunc(q) == q : std::fmod(instance.as_double(), divisor.as_double()) == 0;
  }
  // x = X * 10^p, d = D * 10^q. With p < q, D * 10^(q-p) ends in zeros while X does not: no multiple.
  if (x->exponent < d->exponent) return false;
  // Worked example: 1.5 multipleOf 0.5. Here x = 15 x 10^-1 and d = 5 x 10^-1, so no zeros are
  // appended, and 15 mod 5 = 0, which is a multiple. Likewise 0.07 against 0.01 gives 7 mod 1 = 0.
  std::string scaled = x->digits + std::string(static_cast<std::size_t>(x->exponent - d->exponent), '0');
  return decimal_mod(scaled, static_cast<std::int64_t>(d_digits)) == 0;
}

// ---------------------------------------------------------------------------------------------------
// JSON Schema equality: numbers by value, objects unordered, no bool/number mixing

bool schema_equal(const Value& a, const Value& b) {
  // Numbers are compared by value across their representations, so 1 equals 1.0. A boolean never
  // equals a number, because booleans are not numbers.
  if (a.is_number() && b.is_number()) {
    auto c = compare_numbers(a, b);
    return c && *c == 0;
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!schema_equal(x[i], y[i])) return false;
      return true;
    }
    case Type::Object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      // Equal sizes plus every key of x present in y with an equal value gives equality whatever
      // the member order.
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        const Value* other = y.find(key);
        if (!other || !schema_equal(value, *other)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

// A hash consistent with schema_equal (equal values hash equally).
std::size_t schema_hash(const Value& v) {
  // Combines an element hash into the running hash so that array order changes the result.
  auto mix = [](std::size_t h, std::size_t x) { return h ^ (x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
  switch (v.type()) {
    case Type::Null: return 0x51;
    case Type::Bool: return v.as_bool() ? 0x71 : 0x70;
    case Type::Int:
    case Type::BigInt:
    case Type::Double: {
      double d = v.as_double();  // equal numbers convert to equal doubles
      if (d == 0) d = 0;         // -0.0 equals 0
      return std::hash<double>()(d);
    }
    case Type::String: return std::hash<std::string>()(v.as_string());
    case Type::Array: {
      std::size_t h = 0xa1;
      for (const auto& e : v.as_array()) h = mix(h, schema_hash(e));
      return h;
    }
    case Type::Object: {
      std::size_t h = 0x0b;  // order-independent
      for (const auto& [key, value] : v.as_object())
        h += mix(std::hash<std::string>()(key), schema_hash(value)) * 0x100000001b3ULL;
      return h;
    }
  }
  return 0;
}

bool has_unique_items(const json::Array& items) {
  // Arrays of up to 16 items compare every pair. Longer ones sort by hash and run schema_equal
  // only within runs of equal hashes.
  if (items.size() < 2) return true;
  if (items.size() <= 16) {
    for (std::size_t i = 0; i < items.size(); ++i)
      for (std::size_t j = i + 1; j < items.size(); ++j)
        if (schema_equal(items[i], items[j])) return false;
    return true;
  }
  std::vector<std::pair<std::size_t, std::size_t>> hashed;  // (hash, index)
  hashed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) hashed.emplace_back(schema_hash(items[i]), i);
  // The pairs sort by hash first, so equal hashes become adjacent. The inner loop stops at the
  // first different hash.
  std::sort(hashed.begin(), hashed.end());
  for (std::size_t i = 0; i < hashed.size(); ++i)
    for (std::size_t j = i + 1; j < hashed.size() && hashed[j].first == hashed[i].first; ++j)
      if (schema_equal(items[hashed[i].second], items[hashed[j].second])) return false;
  return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For well-formed UTF-8 this is
// the number of code points; for example, "é" is two bytes but one code point.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------------
// Short text of values for messages: strings between single quotes, other values in compact JSON

std::string quote(std::string_view s) {
  std::string json;
  json::write_string(json, s, false);
  std::string out = "'";
  // The loop skips the first and last characters written, which are the JSON double quotes.
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] == '\\' && json[i + 1] == '"') {
      out += '"';
      ++i;
    } else if (json[i] == '\\') {
      out += json[i];
      out += json[++i];
    } else if (json[i] == '\'') {
      out += "\\'";
    } else {
      out += json[i];
    }
  }
  return out + "'";
}

std::string number_text(const Value& v) {
  switch (v.type()) {
    case Type::Int: return std::to_string(v.as_int());
    case Type::BigInt: return v.as_bigint().digits;
    default: return json::format_double(v.as_double());
  }
}

constexpr std::size_t kReprLimit = 80;

void append_repr(std::string& out, const Value& v) {
  // Output stops growing once it passes kReprLimit. Deep or long values are cut short here, and
  // repr() then trims them to the limit.
  if (out.size() > kReprLimit) return;
  switch (v.type()) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Type::String: out += quote(v.as_string()); break;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        // The limit is checked before each element, so at most one element starts past the limit.
        if (out.size() > kReprLimit) break;
        if (!first) out += ", ";
        first = false;
        append_repr(out, e);
      }
      out += ']';
      break;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.as_object()) {
        if (out.size() > kReprLimit) break;
        if (!first) out += ", ";
        first = false;
        out += quote(key);
        out += ": ";
        append_repr(out, value);
      }
      out += '}';
      break;
    }
    default: out += number_text(v);
  }
}

std::string repr(const Value& v) {
  std::string out;
  append_repr(out, v);
  // out[kReprLimit] is a valid index because the size is above the limit. The cut moves back to a
  // byte that starts a UTF-8 character, and that byte is then dropped along with everything after
  // it.
  if (out.size() > kReprLimit) {
    std::size_t cut = kReprLimit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
    out += "...";
  }
  return out;
}

// Adds an 's' unless n is 1: "1 item", "2 items", "0 items".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// ---------------------------------------------------------------------------------------------------
// URI references (RFC 3986), enough to resolve $id and $ref inside one document

struct Uri {
  // The components of a parsed reference. Each has_ flag tells an absent component apart from an
  // empty one, so "x#" keeps an empty fragment.
  std::string scheme, authority, path, query, fragment;
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

// Splits off, in this order: the scheme (up to the first ':', only if every character before it is
// a scheme character and the first is a letter), then the fragment at the first '#', the query at
// the first '?', the authority after a leading "//", and finally the path.
Uri parse_uri(std::string_view s) {
  Uri u;
  std::size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool scheme_chars = true;
    for (std::size_t i = 0; i < colon; ++i) {
      char c = s[i];
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) scheme_chars = false;
    }
    if (scheme_chars && s.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
      u.has_scheme = true;
      u.scheme = std::string(s.substr(0, colon));
      s.remove_prefix(colon + 1);
    }
  }
  if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    u.has_fragment = true;
    u.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (std::size_t q = s.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    u.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  if (s.substr(0, 2) == "//") {
    u.has_authority = true;
    s.remove_prefix(2);
    std::size_t slash = s.find('/');
    u.authority = std::string(s.substr(0, slash));
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  u.path = std::string(s);
  return u;
}

// Removes dot segments as RFC 3986 describes. For example, "/a/b/../c/./d" goes to "/a" and
// "/a/b"; "/../" then drops "/b"; next comes "/a/c", "/./" is skipped, and the result is "/a/c/d".
std::string remove_dot_segments(std::string input) {
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // A segment is copied together with its leading '/', up to but not including the next '/'.
      std::size_t start = input[0] == '/' ? 1 : 0;
      std::size_t next = input.find('/', start);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

std::string to_string(const Uri& u) {
  std::string out;
  if (u.has_scheme) out += u.scheme + ":";
  if (u.has_authority) out += "//" + u.authority;
  out += u.path;
  if (u.has_query) out += "?" + u.query;
  if (u.has_fragment) out += "#" + u.fragment;
  return out;
}

// Resolves a reference against a base as RFC 3986 describes; the fragment always comes from the
// reference. For example, base path "/dir/root.json" with reference "../x.json" merges to
// "/dir/../x.json" and becomes "/x.json". The reference "#/$defs/a" keeps the base's scheme, path
// and query and only replaces the fragment.
std::string resolve_uri(const std::string& base_text, const std::string& reference) {
  Uri base = parse_uri(base_text), r = parse_uri(reference), t;
  if (r.has_scheme) {
    t = r;
    t.path = remove_dot_segments(r.path);
  } else {
    if (r.has_authority) {
      t.has_authority = true;
      t.authority = r.authority;
      t.path = remove_dot_segments(r.path);
      t.has_query = r.has_query;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = base.path;
        t.has_query = r.has_query || base.has_query;
        t.query = r.has_query ? r.query : base.query;
      } else {
        if (r.path[0] == '/') {
          t.path = remove_dot_segments(r.path);
        } else if (base.has_authority && base.path.empty()) {
          t.path = remove_dot_segments("/" + r.path);
        } else {
          std::size_t slash = base.path.rfind('/');
          std::string merged = slash == std::string::npos ? r.path : base.path.substr(0, slash + 1) + r.path;
          t.path = remove_dot_segments(merged);
        }
        t.has_query = r.has_query;
        t.query = r.query;
      }
      t.has_authority = base.has_authority;
      t.authority = base.authority;
    }
    t.has_scheme = base.has_scheme;
    t.scheme = base.scheme;
  }
  t.has_fragment = r.has_fragment;
  t.fragment = r.fragment;
  return to_string(t);
}

// A '%' is decoded only when both of the next two characters are hex digits; otherwise it is
// copied. Decoded bytes are not checked as UTF-8.
std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at the first '#'. Without one, the fragment is empty, which is the same result as a
// trailing '#'.
std::pair<std::string, std::string> split_fragment(const std::string& uri) {
  std::size_t hash = uri.find('#');
  if (hash == std::string::npos) return {uri, ""};
  return {uri.substr(0, hash), uri.substr(hash + 1)};
}

// Escapes a member name as a JSON Pointer token, with "~" as "~0" and "/" as "~1". The pointers
// built this way appear in refusal messages.
std::string pointer_escape(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// The base URI of a document whose root has no $id. The root is registered under this URI, so
// references such as "#/$defs/x" resolve against it.
constexpr const char* kDefaultBase = "urn:corvane:schema-document";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Compiled schema

enum class Keyword : std::uint8_t {
  // Each keyword that eval() asserts on its own. Node::order lists them per node, and eval() runs
  // them in that order.
  Type, Enum, Const, Required, Properties, PatternProperties, AdditionalProperties, PropertyNames, Items,
  PrefixItems, Contains, MinItems, MaxItems, MinLength, MaxLength, MinProperties, MaxProperties, UniqueItems,
  Pattern, Minimum, Maximum, ExclusiveMinimum, ExclusiveMaximum, MultipleOf, Ref, AllOf, AnyOf, OneOf, Not,
  If, DependentRequired, DependentSchemas
};

enum TypeBit : std::uint8_t {
  // Bit i names the type at index i in Evaluator::type_names. The two must stay in the same order.
  kNull = 1, kBoolean = 2, kObject = 4, kArray = 8, kNumber = 16, kString = 32, kInteger = 64
};

struct Node {
  // A boolean schema uses only boolean_value; every other field keeps its default.
  bool is_boolean = false;
  bool boolean_value = true;
  bool only_type = false;  // the node asserts nothing but `type`
  // Points into Compiled::document. It is used to find the node's loader info and to print the
  // schema in messages for `not`.
  const Value* source = nullptr;
  std::vector<Keyword> order;  // keywords in document order

  // The limits and pointers below are read only when their keyword is in `order`. For example, the
  // 0 default of max_items is never checked unless maxItems was given.
  std::uint8_t type_mask = 0;
  const Value* enum_values = nullptr;
  const Value* const_value = nullptr;
  std::vector<std::string> required;
  std::vector<std::pair<std::string, const Node*>> properties;
  std::vector<std::pair<const Regex*, const Node*>> pattern_properties;
  const Node* additional_properties = nullptr;
  const Node* property_names = nullptr;
  const Node* items = nullptr;
  std::vector<const Node*> prefix_items;
  const Node* contains = nullptr;
  // Stays at its default of 1 when minContains is absent, which means at least one item must
  // match.
  std::size_t min_contains = 1;
  std::optional<std::size_t> max_contains;
  std::size_t min_items = 0, max_items = 0, min_length = 0, max_length = 0, min_properties = 0, max_properties = 0;
  bool unique_items = false;
  const Regex* pattern = nullptr;
  const Value* minimum = nullptr;
  const Value* maximum = nullptr;
  const Value* exclusive_minimum = nullptr;
  const Value* exclusive_maximum = nullptr;
  const Value* multiple_of = nullptr;
  const Node* ref = nullptr;
  std::vector<const Node*> all_of, any_of, one_of;
  const Node* not_schema = nullptr;
  const Node* if_schema = nullptr;
  const Node* then_schema = nullptr;
  const Node* else_schema = nullptr;
  std::vector<std::pair<std::string, std::vector<std::string>>> dependent_required;
  std::vector<std::pair<std::string, const Node*>> dependent_schemas;
};

// Owns everything a validator needs. Nodes and regexes live in deques because emplace_back on a
// deque keeps references to existing elements valid, and nodes hold raw pointers to each other, to
// regexes and to values inside `document`. The document must therefore stay where it is after
// loading.
struct Compiled {
  Value document;
  std::deque<Node> nodes;
  std::deque<Regex> regexes;
  const Node* root = nullptr;
};

namespace {

// ---------------------------------------------------------------------------------------------------
// Loading

const std::unordered_map<std::string_view, Keyword>& keyword_table() {
  // The keys are string literals, so the string_view keys stay valid for the life of the program.
  static const std::unordered_map<std::string_view, Keyword> table = {
      {"type", Keyword::Type},
      {"enum", Keyword::Enum},
      {"const", Keyword::Const},
      {"required", Keyword::Required},
      {"properties", Keyword::Properties},
      {"patternProperties", Keyword::PatternProperties},
      {"additionalProperties", Keyword::AdditionalProperties},
      {"propertyNames", Keyword::PropertyNames},
      {"items", Keyword::Items},
      {"prefixItems", Keyword::PrefixItems},
      {"contains", Keyword::Contains},
      {"minItems", Keyword::MinItems},
      {"maxItems", Keyword::MaxItems},
      {"minLength", Keyword::MinLength},
      {"maxLength", Keyword::MaxLength},
      {"minProperties", Keyword::MinProperties},
      {"maxProperties", Keyword::MaxProperties},
      {"uniqueItems", Keyword::UniqueItems},
      {"pattern", Keyword::Pattern},
      {"minimum", Keyword::Minimum},
      {"maximum", Keyword::Maximum},
      {"exclusiveMinimum", Keyword::ExclusiveMinimum},
      {"exclusiveMaximum", Keyword::ExclusiveMaximum},
      {"multipleOf", Keyword::MultipleOf},
      {"$ref", Keyword::Ref},
      {"allOf", Keyword::AllOf},
      {"anyOf", Keyword::AnyOf},
      {"oneOf", Keyword::OneOf},
      {"not", Keyword::Not},
      {"if", Keyword::If},
      {"dependentRequired", Keyword::DependentRequired},
      {"dependentSchemas", Keyword::DependentSchemas},
  };
  return table;
}

// Keywords handled by the loader itself or by the keyword they modify, and annotations (not asserted).
bool is_accepted_other(std::string_view k) {
  // Only whether a key is present matters; the mapped values are unused.
  static const std::unordered_map<std::string_view, int> other = {
      {"$schema", 0},      {"$id", 0},           {"$anchor", 0},          {"$defs", 0},
      {"$comment", 0},     {"then", 0},          {"else", 0},             {"minContains", 0},
      {"maxContains", 0},  {"title", 0},         {"description", 0},      {"default", 0},
      {"examples", 0},     {"deprecated", 0},    {"readOnly", 0},         {"writeOnly", 0},
      {"format", 0},       {"contentMediaType", 0}, {"contentEncoding", 0}, {"contentSchema", 0},
  };
  return other.count(k) != 0;
}

bool is_known_unsupported(std::string_view k) {
  return k == "$dynamicRef" || k == "$dynamicAnchor" || k == "$recursiveRef" || k == "$recursiveAnchor" ||
         k == "unevaluatedItems" || k == "unevaluatedProperties" || k == "$vocabulary";
}

bool is_2020_12_dialect(std::string_view s) {
  return s == "https://json-schema.org/draft/2020-12/schema" || s == "https://json-schema.org/draft/2020-12/schema#";
}

class Loader {
 public:
  explicit Loader(Compiled& c) : c_(c) {}

  // The steps must happen in this order. First, scan() registers every $id, $anchor and base URI.
  // Next the root is compiled, which compiles its subschemas. Each $ref then gets its node, and
  // this can compile new targets that push more pending references, so the queue drains until
  // empty. Only then, with every ref set, can cycles be checked.
  void run() {
    const Value& root = c_.document;
    if (!root.is_object() && !root.is_bool())
      throw Refusal("Invalid JSON Schema: the schema document must be an object or a boolean.");
    scan(root, kDefaultBase, "");
    c_.root = node_for(&root, kDefaultBase);
    while (!pending_refs_.empty()) {
      auto [node, target, base] = pending_refs_.front();
      pending_refs_.pop_front();
      node->ref = node_for(target, base);
    }
    check_cycles();
  }

 private:
  struct Info {
    // The base URI in effect at the schema, after any $id of its own.
    std::string base;
    // The schema's JSON Pointer within the document. It is empty for the root and is used in
    // refusal messages.
    std::string pointer;
  };

  Compiled& c_;
  std::unordered_map<const Value*, Info> info_;
  // emplace keeps the first registration, so a repeated $id or anchor resolves to the schema that
  // was scanned first.
  std::unordered_map<std::string, const Value*> resources_;  // absolute URI without fragment -> schema
  std::unordered_map<std::string, const Value*> anchors_;    // absolute URI "#" anchor -> schema
  // Maps each schema position to its node. This makes each position compile at most once, even
  // when several references lead to it.
  std::unordered_map<const Value*, Node*> compiled_;
  struct PendingRef {
    Node* node;
    const Value* target;
    std::string base;
  };
  std::deque<PendingRef> pending_refs_;

  [[noreturn]] static void refuse(const std::string& pointer, const std::string& what) {
    throw Refusal("Invalid JSON Schema at " + (pointer.empty() ? std::string("the root") : "'#" + pointer + "'") +
                  ": " + what);
  }

  // Pass 1: walk every schema position, establish base URIs, register $id resources and $anchor names,
  // and refuse unknown or unsupported keywords.
  void scan(const Value& schema, std::string base, const std::string& pointer) {
    // A boolean schema has nothing to check. It only records where it sits and which base applies.
    if (schema.is_bool()) {
      info_.emplace(&schema, Info{base, pointer});
      return;
    }
    if (!schema.is_object()) refuse(pointer, "a schema must be an object or a boolean, not " + repr(schema) + ".");
    const auto& obj = schema.as_object();
    // Every key is checked before any is acted on, so an unknown keyword is refused even next to
    // an otherwise valid $id.
    for (const auto& [key, value] : obj) {
      if (keyword_table().count(key) || is_accepted_other(key)) continue;
      if (is_known_unsupported(key))
        refuse(pointer, "the keyword '" + key + "' is not supported by this validator.");
      refuse(pointer, "unknown keyword '" + key + "' (this validator refuses keywords it does not implement).");
    }
    if (const Value* dialect = obj.find("$schema")) {
      if (!dialect->is_string()) refuse(pointer, "'$schema' must be a string.");
      if (!is_2020_12_dialect(dialect->as_string()))
        refuse(pointer, "the dialect " + quote(dialect->as_string()) +
                            " is not supported; only https://json-schema.org/draft/2020-12/schema is.");
    }
    if (const Value* id = obj.find("$id")) {
      if (!id->is_string()) refuse(pointer, "'$id' must be a string.");
      // The $id resolves against the enclosing base. An empty fragment, as in "x.json#", is
      // allowed and dropped by split_fragment.
      std::string resolved = resolve_uri(base, id->as_string());
      auto [document, fragment] = split_fragment(resolved);
      if (!fragment.empty()) refuse(pointer, "'$id' must not carry a non-empty fragment.");
      base = document;
      resources_.emplace(base, &schema);
    }
    // The root is registered under its base URI even without an $id, so fragment-only references
    // work.
    if (pointer.empty()) resources_.emplace(base, &schema);
    if (const Value* anchor = obj.find("$anchor")) {
      if (!anchor->is_string() || !valid_anchor(anchor->as_string()))
        refuse(pointer, "'$anchor' must be a name that starts with a letter or '_'.");
      anchors_.emplace(base + "#" + anchor->as_string(), &schema);
    }
    info_.emplace(&schema, Info{base, pointer});

    // Descends only through keywords whose values are schemas. Values of const, enum, default,
    // examples and similar keywords are not scanned, so an $id or $anchor inside them is not
    // registered here.
    for (const auto& [key, value] : obj) {
      std::string here = pointer + "/" + pointer_escape(key);
      if (key == "items" && value.is_array())
        refuse(here, "'items' must be a single schema in draft 2020-12 (a list of schemas is 'prefixItems').");
      if (key == "additionalProperties" || key == "propertyNames" || key == "items" || key == "contains" ||
          key == "not" || key == "if" || key == "then" || key == "else" || key == "contentSchema") {
        scan(value, base, here);
      } else if (key == "properties" || key == "patternProperties" || key == "$defs" || key == "dependentSchemas") {
        if (!value.is_object()) refuse(here, "'" + key + "' must be an object of schemas.");
        // Every member value is a subschema, and its pointer adds the member name in escaped form.
        for (const auto& [name, sub] : value.as_object()) scan(sub, base, here + "/" + pointer_escape(name));
      } else if (key == "prefixItems" || key == "allOf" || key == "anyOf" || key == "oneOf") {
        if (!value.is_array() || value.as_array().empty())
          refuse(here, "'" + key + "' must be a non-empty array of schemas.");
        for (std::size_t i = 0; i < value.as_array().size(); ++i)
          scan(value.as_array()[i], base, here + "/" + std::to_string(i));
      }
    }
  }

  // The first character must be a letter or '_'. The rest may be letters, digits, '_', '-' and
  // '.'.
  static bool valid_anchor(const std::string& s) {
    if (s.empty()) return false;
    auto first = static_cast<unsigned char>(s[0]);
    if (!(std::isalpha(first) || first == '_')) return false;
    for (unsigned char c : s)
      if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
  }

  const Regex* compile_regex(const std::string& pattern, const std::string& pointer) {
    // The Regex is stored in the deque before its result is checked. A failed pattern still ends
    // up owned by Compiled when refuse() throws.
    Regex& regex = c_.regexes.emplace_back(pattern);
    if (!regex.ok())
      refuse(pointer, "invalid regular expression " + quote(pattern) + ": " + regex.error() + ".");
    return &regex;
  }

  // Integral doubles are accepted, so 3.0 gives 3, while 2.5 and -1 are refused. Values too large
  // for size_t become its maximum, so such a maximum bound never fails and such a minimum bound is
  // never met.
  static std::size_t non_negative_integer(const Value& v, const std::string& pointer, const std::string& key) {
    if (!is_integral(v)) refuse(pointer, "'" + key + "' must be a non-negative integer.");
    auto zero = compare_numbers(v, Value(0));
    if (!zero || *zero < 0) refuse(pointer, "'" + key + "' must be a non-negative integer.");
    if (v.is_int64()) return static_cast<std::size_t>(v.as_int());
    if (v.type() == Type::BigInt) return std::numeric_limits<std::size_t>::max();
    double d = v.as_double();
    if (d >= 1.8e19) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(d);
  }

  // Strings must not repeat. The search for repeats is linear, so the check is quadratic in the
  // array's length.
  static std::vector<std::string> string_array(const Value& v, const std::string& pointer, const std::string& what) {
    if (!v.is_array()) refuse(pointer, what + " must be an array of strings.");
    std::vector<std::string> out;
    for (const auto& e : v.as_array()) {
      if (!e.is_string()) refuse(pointer, what + " must be an array of strings.");
      if (std::find(out.begin(), out.end(), e.as_string()) != out.end())
        refuse(pointer, what + " must not repeat " + quote(e.as_string()) + ".");
      out.push_back(e.as_string());
    }
    return out;
  }

  static std::uint8_t type_bit(const Value& v, const std::string& pointer) {
    static const std::map<std::string, std::uint8_t, std::less<>> names = {
        {"null", kNull},     {"boolean", kBoolean}, {"object", kObject}, {"array", kArray},
        {"number", kNumber}, {"string", kString},   {"integer", kInteger}};
    if (v.is_string()) {
      auto it = names.find(v.as_string());
      if (it != names.end()) return it->second;
    }
    // refuse() does not return, so no return statement is needed after it.
    refuse(pointer, "'type' names an unknown type " + repr(v) + ".");
  }

  // The node of a schema position, compiling it on first use.
  Node* node_for(const Value* schema, const std::string& fallback_base) {
    // A cached node is returned before anything else. This is how repeated references share one
    // node.
    if (auto it = compiled_.find(schema); it != compiled_.end()) return it->second;
    // A $ref can target a position scan() never walked, such as an object inside a const value.
    // Such a target is scanned now under the base of the referring schema, and its messages use
    // the pointer "<referenced>".
    if (!info_.count(schema)) scan(*schema, fallback_base, "<referenced>");
    const Info info = info_.at(schema);
    Node& node = c_.nodes.emplace_back();
    // The node is cached before its subschemas are compiled.
    compiled_.emplace(schema, &node);
    node.source = schema;
    if (schema->is_bool()) {
      node.is_boolean = true;
      node.boolean_value = schema->as_bool();
      return &node;
    }
    const std::string& p = info.pointer;
    const std::string& base = info.base;
    const auto& obj = schema->as_object();
    // Subschemas compile with this schema's base. The second argument is unused.
    auto sub = [&](const Value& v, const std::string&) -> const Node* { return node_for(&v, base); };
    auto here = [&](const std::string& key) { return p + "/" + pointer_escape(key); };
    auto number = [&](const Value& v, const std::string& key) {
      if (!v.is_number()) refuse(here(key), "'" + key + "' must be a number.");
      return &v;
    };

    // Subschemas of 'properties', 'allOf' and the like are not type-checked again here. scan()
    // already refused values of the wrong form.
    for (const auto& [key, v] : obj) {
      auto kw = keyword_table().find(key);
      if (kw == keyword_table().end()) {
        // Form checks of the keywords that are not asserted on their own.
        if (key == "$defs") {
          // $defs entries are compiled even if nothing references them, so their form errors are
          // refused at load time.
          for (const auto& [name, def] : v.as_object()) sub(def, name);
        } else if (key == "then") {
          node.then_schema = sub(v, key);
        } else if (key == "else") {
          node.else_schema = sub(v, key);
        } else if (key == "contentSchema") {
          // contentSchema is compiled only for its form checks. No keyword points to the resulting
          // node.
          sub(v, key);
        } else if (key == "minContains") {
          // minContains and maxContains are read wherever they appear in the object. They take
          // effect only through 'contains'.
          node.min_contains = non_negative_integer(v, p, key);
        } else if (key == "maxContains") {
          node.max_contains = non_negative_integer(v, p, key);
        } else if (key == "$comment" || key == "title" || key == "description" || key == "format" ||
                   key == "contentMediaType" || key == "contentEncoding" || key == "$anchor" || key == "$id" ||
                   key == "$schema") {
          if (!v.is_string()) refuse(p, "'" + key + "' must be a string.");
        } else if (key == "deprecated" || key == "readOnly" || key == "writeOnly") {
          if (!v.is_bool()) refuse(p, "'" + key + "' must be a boolean.");
        } else if (key == "examples") {
          if (!v.is_array()) refuse(p, "'examples' must be an array.");
        }
        // These keys never enter `order`, so eval() does not assert them on their own. then and
        // else are reached only through If.
        continue;
      }
      Keyword k = kw->second;
      switch (k) {
        case Keyword::Type:
          if (v.is_array()) {
            if (v.as_array().empty()) refuse(p, "'type' must not be an empty array.");
            for (const auto& t : v.as_array()) {
              std::uint8_t bit = type_bit(t, p);
              // The mask bit doubles as a check for repeated names: ["string", "string"] is
              // refused.
              if (node.type_mask & bit) refuse(p, "'type' must not repeat " + repr(t) + ".");
              node.type_mask |= bit;
            }
          } else {
            node.type_mask = type_bit(v, p);
          }
          break;
        case Keyword::Enum:
          if (!v.is_array()) refuse(p, "'enum' must be an array.");
          node.enum_values = &v;
          break;
        case Keyword::Const: node.const_value = &v; break;
        case Keyword::Required: node.required = string_array(v, p, "'required'"); break;
        case Keyword::Properties:
          for (const auto& [name, s] : v.as_object()) node.properties.emplace_back(name, sub(s, name));
          break;
        case Keyword::PatternProperties:
          for (const auto& [pattern, s] : v.as_object())
            node.pattern_properties.emplace_back(compile_regex(pattern, here(key)), sub(s, pattern));
          break;
        case Keyword::AdditionalProperties: node.additional_properties = sub(v, key); break;
        case Keyword::PropertyNames: node.property_names = sub(v, key); break;
        case Keyword::Items: node.items = sub(v, key); break;
        case Keyword::PrefixItems:
          for (const auto& s : v.as_array()) node.prefix_items.push_back(sub(s, key));
          break;
        case Keyword::Contains: node.contains = sub(v, key); break;
        case Keyword::MinItems: node.min_items = non_negative_integer(v, p, key); break;
        case Keyword::MaxItems: node.max_items = non_negative_integer(v, p, key); break;
        case Keyword::MinLength: node.min_length = non_negative_integer(v, p, key); break;
        case Keyword::MaxLength: node.max_length = non_negative_integer(v, p, key); break;
        case Keyword::MinProperties: node.min_properties = non_negative_integer(v, p, key); break;
        case Keyword::MaxProperties: node.max_properties = non_negative_integer(v, p, key); break;
        case Keyword::UniqueItems:
          if (!v.is_bool()) refuse(p, "'uniqueItems' must be a boolean.");
          node.unique_items = v.as_bool();
          // `continue` skips the push onto `order`, so uniqueItems: false costs nothing at
          // validation.
          if (!node.unique_items) continue;  // asserts nothing
          break;
        case Keyword::Pattern:
          if (!v.is_string()) refuse(p, "'pattern' must be a string.");
          node.pattern = compile_regex(v.as_string(), p);
          break;
        case Keyword::Minimum: node.minimum = number(v, key); break;
        case Keyword::Maximum: node.maximum = number(v, key); break;
        case Keyword::ExclusiveMinimum: node.exclusive_minimum = number(v, key); break;
        case Keyword::ExclusiveMaximum: node.exclusive_maximum = number(v, key); break;
        case Keyword::MultipleOf: {
          node.multiple_of = number(v, key);
          auto sign = compare_numbers(v, Value(0));
          // Zero, negative numbers and NaN are refused. A NaN makes compare_numbers return
          // nothing.
          if (!sign || *sign <= 0) refuse(p, "'multipleOf' must be a number greater than 0.");
          break;
        }
        case Keyword::Ref: {
          if (!v.is_string()) refuse(p, "'$ref' must be a string.");
          // The target value is found now, while `base` is known. Its node is looked up or
          // compiled later in run(), once the whole tree has compiled.
          pending_refs_.push_back({&node, resolve_ref(v.as_string(), base, p), base});
          break;
        }
        case Keyword::AllOf:
          for (const auto& s : v.as_array()) node.all_of.push_back(sub(s, key));
          break;
        case Keyword::AnyOf:
          for (const auto& s : v.as_array()) node.any_of.push_back(sub(s, key));
          break;
        case Keyword::OneOf:
          for (const auto& s : v.as_array()) node.one_of.push_back(sub(s, key));
          break;
        case Keyword::Not: node.not_schema = sub(v, key); break;
        case Keyword::If: node.if_schema = sub(v, key); break;
        case Keyword::DependentRequired:
          if (!v.is_object()) refuse(p, "'dependentRequired' must be an object of string arrays.");
          for (const auto& [name, deps] : v.as_object())
            node.dependent_required.emplace_back(name, string_array(deps, here(key), "each 'dependentRequired' member"));
          break;
        case Keyword::DependentSchemas:
          for (const auto& [name, s] : v.as_object()) node.dependent_schemas.emplace_back(name, sub(s, name));
          break;
      }
      node.order.push_back(k);
    }
    // if without then and else asserts nothing.
    if (node.if_schema && !node.then_schema && !node.else_schema)
      node.order.erase(std::remove(node.order.begin(), node.order.end(), Keyword::If), node.order.end());
    if (!node.contains)  // minContains/maxContains without contains are ignored
      node.max_contains.reset();
    // only_type lets descend() and $ref accept a matching value without calling eval().
    node.only_type = node.order.size() == 1 && node.order[0] == Keyword::Type;
    return &node;
  }

  // Resolves the reference against `base`. The document part must be a resource registered in this
  // document. An empty fragment means that resource's root; a fragment not starting with '/' names
  // an $anchor; anything else is a JSON Pointer, walked from the resource's root after
  // percent-decoding.
  const Value* resolve_ref(const std::string& ref, const std::string& base, const std::string& pointer) {
    std::string target = resolve_uri(base, ref);
    auto [document, fragment] = split_fragment(target);
    auto resource = resources_.find(document);
    if (resource == resources_.end())
      refuse(pointer, "the reference " + quote(ref) +
                          " points outside this schema document; remote references are not supported.");
    std::string decoded = percent_decode(fragment);
    if (decoded.empty()) return resource->second;
    if (decoded[0] != '/') {
      auto anchor = anchors_.find(document + "#" + decoded);
      if (anchor == anchors_.end()) refuse(pointer, "the reference " + quote(ref) + " names no $anchor in this document.");
      return anchor->second;
    }
    const Value* at = resource->second;
    std::size_t start = 1;
    while (true) {
      std::size_t slash = decoded.find('/', start);
      // Takes the text up to the next '/', or the rest of the fragment for the last token. For
      // example, "/$defs/a~1b" yields "$defs" and then "a~1b".
      std::string token = decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      std::string unescaped;
      for (std::size_t i = 0; i < token.size(); ++i) {
        // Only "~0" and "~1" unescape, to '~' and '/'. Any other '~' is kept as it stands, so
        // "a~1b" becomes "a/b".
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
          unescaped += token[i + 1] == '0' ? '~' : '/';
          ++i;
        } else {
          unescaped += token[i];
        }
      }
      const Value* next = nullptr;
      if (at->is_object()) {
        next = at->as_object().find(unescaped);
      } else if (at->is_array()) {
        std::size_t index = 0;
        auto [ptr, ec] = std::from_chars(unescaped.data(), unescaped.data() + unescaped.size(), index);
        // Array indices must be decimal with no leading zeros and within range: "0" and "12" work,
        // "01" and "-1" do not.
        bool canonical = !unescaped.empty() && (unescaped == "0" || unescaped[0] != '0');
        if (ec == std::errc() && ptr == unescaped.data() + unescaped.size() && canonical &&
            index < at->as_array().size())
          next = &at->as_array()[index];
      }
      if (!next) refuse(pointer, "the reference " + quote(ref) + " points to nothing in this document.");
      at = next;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Only an object or a boolean counts as a schema. A pointer ending at a string or number is
    // refused.
    if (!at->is_object() && !at->is_bool())
      refuse(pointer, "the reference " + quote(ref) + " does not point to a schema.");
    return at;
  }

  // Refuses cycles of in-place applicators ($ref, allOf, ...): evaluating them would never end.
  void check_cycles() {
    enum Color : std::uint8_t { White, Grey, Black };
    std::unordered_map<const Node*, Color> color;
    // Edges join applicators that evaluate the same instance again. Keywords that move to a member
    // or item are left out, because each of those steps goes one level deeper into a finite
    // instance.
    auto edges = [](const Node* n) {
      std::vector<const Node*> out;
      if (n->ref) out.push_back(n->ref);
      for (auto* s : n->all_of) out.push_back(s);
      for (auto* s : n->any_of) out.push_back(s);
      for (auto* s : n->one_of) out.push_back(s);
      for (auto* s : {n->not_schema, n->if_schema, n->then_schema, n->else_schema})
        if (s) out.push_back(s);
      for (auto& [name, s] : n->dependent_schemas) out.push_back(s);
      return out;
    };
    // An iterative depth-first search with three colours. Grey marks nodes on the current path, so
    // meeting a grey child means a cycle. Black nodes are finished and are not visited again.
    for (const Node& start : c_.nodes) {
      if (color[&start] != White) continue;
      std::vector<std::pair<const Node*, std::vector<const Node*>>> stack;
      color[&start] = Grey;
      stack.emplace_back(&start, edges(&start));
      while (!stack.empty()) {
        // This binding refers to the stack's top frame, so emplace_back at the end of the step may
        // invalidate it. The child is therefore taken and popped before the stack grows.
        auto& [node, next] = stack.back();
        if (next.empty()) {
          color[node] = Black;
          stack.pop_back();
          continue;
        }
        const Node* child = next.back();
        next.pop_back();
        Color& c = color[child];
        if (c == Grey) {
          auto where = info_.find(child->source);
          // A node compiled from an on-demand scan reports "<referenced>" when its info is
          // missing.
          std::string pointer = where == info_.end() ? std::string("<referenced>") : where->second.pointer;
          refuse(pointer, "'$ref' cycle that never descends into the instance (validation would not end).");
        }
        if (c == White) {
          c = Grey;
          stack.emplace_back(child, edges(child));
        }
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------------
// Validation
//
// eval() is the hot loop: it dispatches on the node's keywords and keeps only cheap checks inline. Message
// building lives in cold out-of-line functions, so that a valid instance never touches it.

struct Step {
  // Points to the instance's member key. It lives only as long as the eval call that pushed it.
  const std::string* name;  // nullptr for an index
  // The array index. It is used only when name is nullptr.
  std::size_t index;
};

struct Context {
  // With no output vector, every keyword helper returns at its first failure instead of collecting
  // all errors.
  std::vector<Error>* out;  // nullptr: only the verdict is wanted
  std::vector<Step> path;
};

// A GCC and Clang attribute pair. It marks message-building code as unlikely and keeps it out of
// the functions that call it.
#define CORVANE_COLD __attribute__((cold, noinline))

class Evaluator {
 public:
  static bool eval(const Node& n, const Value& v, Context& c);

 private:
  // Records an error at the current path; always returns false.
  CORVANE_COLD static bool report(Context& c, std::string message) {
    // With no output vector, the message is built by the caller but dropped.
    if (c.out) {
      Error e;
      e.path.reserve(c.path.size());
      for (const Step& s : c.path) {
        if (s.name) e.path.emplace_back(*s.name);
        else e.path.emplace_back(s.index);
      }
      e.message = std::move(message);
      c.out->push_back(std::move(e));
    }
    return false;
  }
  // Evaluates with a fresh context and no output vector. Used where a subschema's own errors are
  // never reported: anyOf, oneOf, not, if, contains and propertyNames.
  static bool check(const Node& n, const Value& v) {
    Context c{nullptr, {}};
    return eval(n, v, c);
  }
  // Adds a path step only around a real evaluation. A true schema, or a type-only schema that
  // matches, returns without touching the path.
  static bool descend(const Node& n, const Value& v, Context& c, const std::string* name, std::size_t index) {
    if (n.is_boolean && n.boolean_value) return true;
    if (n.only_type && type_matches(n.type_mask, v)) return true;  // the common leaf, without a call
    c.path.push_back(Step{name, index});
    bool ok = eval(n, v, c);
    c.path.pop_back();
    return ok;
  }

  static bool type_matches(std::uint8_t mask, const Value& v) {
    switch (v.type()) {
      case Type::Null: return mask & kNull;
      case Type::Bool: return mask & kBoolean;
      case Type::Object: return mask & kObject;
      case Type::Array: return mask & kArray;
      case Type::String: return mask & kString;
      case Type::Int:
      // Int and BigInt values satisfy both "number" and "integer".
      case Type::BigInt: return mask & (kNumber | kInteger);
      // A double satisfies "integer" only when it is integral: 2.0 does, 2.5 does not.
      case Type::Double: return (mask & kNumber) || ((mask & kInteger) && is_integral(v));
    }
    return false;
  }
  // -1, 0, 1, or 2 for NaN: the common cases inline, the rest exact.
  static int compare(const Value& a, const Value& b) {
    if (a.is_double() && b.is_double()) {
      double x = a.as_double(), y = b.as_double();
      // NaN fails all three comparisons and gives 2.
      return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
    }
    if (a.is_int64() && b.is_int64()) {
      auto x = a.as_int(), y = b.as_int();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_double() && b.is_int64()) {  // a bound such as 0 or 1 against a measured value
      std::int64_t bound = b.as_int();
      // Integers strictly between -2^53 and 2^53 convert to doubles exactly, so comparing as
      // doubles is exact. For example, 2.5 against 3 gives -1.
      if (bound > -(std::int64_t{1} << 53) && bound < (std::int64_t{1} << 53)) {  // exact as a double
        double x = a.as_double(), y = static_cast<double>(bound);
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
      }
    }
    auto cmp = compare_numbers(a, b);
    return cmp ? *cmp : 2;
  }
  // exclusiveMaximum accepts a value that compares below the bound or as NaN.
  static bool below_or_nan(int cmp) { return cmp == -1 || cmp == 2; }
  // The member with this name; `hint` is the position where it is expected (schema order often matches).
  // String equality for short member names: eight bytes at a time, without a call to memcmp.
  static bool same(const std::string& a, const std::string& b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto word = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    if (n >= 8) {
      // Compares full 8-byte words, then one last word ending at the final byte. For n = 11, these
      // are bytes 0..7 and 3..10.
      for (std::size_t i = 0; i + 8 <= n; i += 8)
        if (word(x + i) != word(y + i)) return false;
      return word(x + n - 8) == word(y + n - 8);  // the tail, overlapping the last full word
    }
    if (n >= 4) {
      auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
      };
      // Two 4-byte halves that may overlap. For n = 6, these are bytes 0..3 and 2..5.
      return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i)
      if (x[i] != y[i]) return false;
    return true;
  }
  static const json::Member* member(const json::Object& obj, const std::string& name, std::size_t hint) {
    const auto& members = obj.members();
    // The hint is the position of the name in the schema's own list. When the instance lists its
    // members in the same order, each lookup succeeds on the first probe.
    if (hint < members.size() && same(members[hint].first, name)) return &members[hint];
    for (const auto& m : members)
      if (same(m.first, name)) return &m;
    return nullptr;
  }
  static bool in_properties(const Node& n, const std::string& key) {
    for (const auto& [name, sub] : n.properties)
      if (name == key) return true;
    return false;
  }
  static bool matches_pattern_property(const Node& n, const std::string& key) {
    for (const auto& [regex, sub] : n.pattern_properties)
      if (regex->search(key)) return true;
    return false;
  }

  static bool properties(const Node& n, const json::Object& obj, Context& c) {
    bool ok = true;
    std::size_t i = 0;
    // Members that are absent are skipped; only 'required' fails for them.
    for (const auto& [name, sub] : n.properties) {
      if (const json::Member* m = member(obj, name, i++)) {
        if (!descend(*sub, m->second, c, &m->first, 0)) {
          ok = false;
          if (!c.out) return false;
        }
      }
    }
    return ok;
  }
  static bool required(const Node& n, const json::Object& obj, Context& c) {
    bool ok = true;
    std::size_t i = 0;
    for (const auto& name : n.required) {
      if (!member(obj, name, i++)) {
        ok = report(c, quote(name) + " is a required property");
        if (!c.out) return false;
      }
    }
    return ok;
  }
  static bool pattern_properties(const Node& n, const json::Object& obj, Context& c) {
    bool ok = true;
    for (const auto& [regex, sub] : n.pattern_properties) {
      // Every regex is tried on every key. A key matching several patterns is validated against
      // each of their schemas.
      for (const auto& [key, value] : obj) {
        if (!regex->search(key)) continue;
        if (!descend(*sub, value, c, &key, 0)) {
          ok = false;
          if (!c.out) return false;
        }
      }
    }
    return ok;
  }
  static bool additional_properties(const Node& n, const json::Object& obj, Context& c) {
    const Node& sub = *n.additional_properties;
    // Properties are 'additional' when no 'properties' name matches them and no
    // 'patternProperties' regex finds them.
    if (sub.is_boolean && sub.boolean_value) return true;
    if (sub.is_boolean) {
      for (const auto& [key, value] : obj)
        if (!in_properties(n, key) && !matches_pattern_property(n, key)) return unexpected_properties(n, obj, c);
      return true;
    }
    bool ok = true;
    for (const auto& [key, value] : obj) {
      if (in_properties(n, key) || matches_pattern_property(n, key)) continue;
      if (!descend(sub, value, c, &key, 0)) {
        ok = false;
        if (!c.out) return false;
      }
    }
    return ok;
  }
  CORVANE_COLD static bool unexpected_properties(const Node& n, const json::Object& obj, Context& c) {
    std::vector<const std::string*> extras;
    for (const auto& [key, value] : obj)
      if (!in_properties(n, key) && !matches_pattern_property(n, key)) extras.push_back(&key);
    std::string names;
    for (auto* e : extras) names += (names.empty() ? "" : ", ") + quote(*e);
    // Without patternProperties, the message lists the unexpected names. With them, it lists the
    // names and the patterns they failed to match.
    if (n.pattern_properties.empty())
      return report(c, "Additional properties are not allowed (" + names + (extras.size() == 1 ? " was" : " were") +
                           " unexpected)");
    std::string patterns;
    for (const auto& [regex, s] : n.pattern_properties) patterns += (patterns.empty() ? "" : ", ") + quote(regex->text());
    return report(c, names + (extras.size() == 1 ? " does" : " do") + " not match any of the regexes: " + patterns);
  }
  static bool property_names(const Node& n, const json::Object& obj, Context& c) {
    for (const auto& [key, value] : obj)
      if (!check(*n.property_names, Value(key))) return invalid_property_names(n, obj, c);
    return true;
  }
  CORVANE_COLD static bool invalid_property_names(const Node& n, const json::Object& obj, Context& c) {
    std::size_t bad = 0;
    const std::string* first_bad = nullptr;
    std::string first_message;
    // Called only after some name has failed, so this loop always sets first_bad. Only the first
    // failing name's first message is kept, and the other failures are counted.
    for (const auto& [key, value] : obj) {
      std::vector<Error> nested;
      Context inner{&nested, {}};
      if (eval(*n.property_names, Value(key), inner)) continue;
      if (!first_bad) {
        first_bad = &key;
        if (!nested.empty()) first_message = nested.front().message;
      }
      ++bad;
    }
    std::string message = "Property name " + quote(*first_bad) + " is not valid";
    if (!first_message.empty()) message += ": " + first_message;
    if (bad > 1) message += " (and " + plural(bad - 1, "more invalid name") + ")";
    return report(c, std::move(message));
  }
  static bool items(const Node& n, const json::Array& arr, Context& c) {
    std::size_t start = n.prefix_items.size();
    // Items covered by prefixItems, or an array no longer than prefixItems, leave nothing for
    // 'items'.
    if (arr.size() <= start) return true;
    const Node& sub = *n.items;
    if (sub.is_boolean && sub.boolean_value) return true;
    if (sub.is_boolean) return extra_items(start, arr, c);
    bool ok = true;
    for (std::size_t i = start; i < arr.size(); ++i) {
      if (!descend(sub, arr[i], c, nullptr, i)) {
        ok = false;
        if (!c.out) return false;
      }
    }
    return ok;
  }
  CORVANE_COLD static bool extra_items(std::size_t start, const json::Array& arr, Context& c) {
    // For example, with 2 prefixItems and 5 items the message is "Expected at most 2 items but
    // found 3 extra:", followed by the item at index 2 and then ", ...".
    return report(c, "Expected at most " + plural(start, "item") + " but found " + std::to_string(arr.size() - start) +
                         " extra: " + repr(arr[start]) + (arr.size() - start > 1 ? ", ..." : ""));
  }
  static bool prefix_items(const Node& n, const json::Array& arr, Context& c) {
    bool ok = true;
    // Stops at the shorter of the array and the prefixItems list. A shorter array is not a
    // failure.
    for (std::size_t i = 0; i < arr.size() && i < n.prefix_items.size(); ++i) {
      if (!descend(*n.prefix_items[i], arr[i], c, nullptr, i)) {
        ok = false;
        if (!c.out) return false;
      }
    }
    return ok;
  }
  static bool contains(const Node& n, const Value& v, Context& c) {
    std::size_t matched = 0;
    // Counts every matching item, with no early exit, because maxContains needs the full count.
    for (const auto& e : v.as_array())
      if (check(*n.contains, e)) ++matched;
    // maxContains is checked before minContains. With minContains 0 and no maxContains, any array
    // passes.
    if (n.max_contains && matched > *n.max_contains)
      return report(c, "Too many items match the given schema (expected at most " + std::to_string(*n.max_contains) +
                           " but " + std::to_string(matched) + " matched)");
    if (matched >= n.min_contains) return true;
    if (n.min_contains == 1) return report(c, repr(v) + " does not contain items matching the given schema");
    return report(c, "Too few items match the given schema (expected at least " + std::to_string(n.min_contains) +
                         " but only " + std::to_string(matched) + " matched)");
  }
  static bool one_of(const Node& n, const Value& v, Context& c) {
    std::size_t valid = 0;
    for (const Node* s : n.one_of)
      if (check(*s, v) && ++valid > 1) break;
    if (valid == 1) return true;
    if (valid == 0) return report(c, repr(v) + " is not valid under any of the given schemas");
    return report(c, repr(v) + " is valid under more than one of the given schemas");
  }
  static bool dependent_required(const Node& n, const json::Object& obj, Context& c) {
    bool ok = true;
    for (const auto& [name, deps] : n.dependent_required) {
      // A dependency applies only when its trigger property is present. Each missing dependent
      // name then gets its own error.
      if (!obj.contains(name)) continue;
      for (const auto& dep : deps) {
        if (obj.contains(dep)) continue;
        ok = report(c, quote(dep) + " is a dependency of " + quote(name));
        if (!c.out) return false;
      }
    }
    return ok;
  }
  static bool dependent_schemas(const Node& n, const Value& v, Context& c) {
    bool ok = true;
    for (const auto& [name, sub] : n.dependent_schemas) {
      if (!v.as_object().contains(name)) continue;
      // The dependent schema applies to the same object and adds no path step, so its errors
      // appear at the object's own path.
      if (!eval(*sub, v, c)) {
        ok = false;
        if (!c.out) return false;
      }
    }
    return ok;
  }

  // Messages of the simple assertions.
  CORVANE_COLD static bool fail_false(const Value& v, Context& c) {
    return report(c, "False schema does not allow " + repr(v));
  }
  static std::string type_names(std::uint8_t mask) {
    static const char* names[] = {"null", "boolean", "object", "array", "number", "string", "integer"};
    std::string out;
    // Lists the names of the set bits in bit order, for example 'string', 'integer'.
    for (int i = 0; i < 7; ++i) {
      if (!(mask & (1u << i))) continue;
      if (!out.empty()) out += ", ";
      out += quote(names[i]);
    }
    return out;
  }
  CORVANE_COLD static bool fail_type(const Node& n, const Value& v, Context& c) {
    return report(c, repr(v) + " is not of type " + type_names(n.type_mask));
  }
  // The message is the value's repr followed by `what` and `detail`, e.g. "[1] is too short
  // (expected at least 2 items)".
  CORVANE_COLD static bool fail(Context& c, const Value& v, const char* what, const std::string& detail = "") {
    return report(c, repr(v) + what + detail);
  }
  static bool in_enum(const Node& n, const Value& v) {
    for (const auto& e : n.enum_values->as_array())
      if (schema_equal(e, v)) return true;
    return false;
  }
};

// on_failure runs only when the condition is false. report() and the fail helpers return false, so
// the negation marks the keyword as failed. Callers that already reported their own errors pass
// plain `false`. Without an output vector, eval returns at the first failure.
#define CORVANE_CHECK(condition, on_failure) \
  if (!(condition) && !(on_failure)) {      \
    ok = false;                             \
    if (!c.out) return false;               \
  }

// Runs the node's keywords in document order. A keyword aimed at another type passes; for example,
// 'required' accepts any value that is not an object.
bool Evaluator::eval(const Node& n, const Value& v, Context& c) {
  if (n.is_boolean) return n.boolean_value || fail_false(v, c);
  bool ok = true;
  for (Keyword k : n.order) {
    switch (k) {
      case Keyword::Type:
        CORVANE_CHECK(type_matches(n.type_mask, v), fail_type(n, v, c));
        break;
      case Keyword::Enum:
        CORVANE_CHECK(in_enum(n, v), fail(c, v, " is not one of ", repr(*n.enum_values)));
        break;
      case Keyword::Const:
        CORVANE_CHECK(schema_equal(*n.const_value, v), report(c, repr(*n.const_value) + " was expected"));
        break;
      case Keyword::Required:
        CORVANE_CHECK(!v.is_object() || required(n, v.as_object(), c), false);
        break;
      case Keyword::Properties:
        CORVANE_CHECK(!v.is_object() || properties(n, v.as_object(), c), false);
        break;
      case Keyword::PatternProperties:
        CORVANE_CHECK(!v.is_object() || pattern_properties(n, v.as_object(), c), false);
        break;
      case Keyword::AdditionalProperties:
        CORVANE_CHECK(!v.is_object() || additional_properties(n, v.as_object(), c), false);
        break;
      case Keyword::PropertyNames:
        CORVANE_CHECK(!v.is_object() || property_names(n, v.as_object(), c), false);
        break;
      case Keyword::Items:
        CORVANE_CHECK(!v.is_array() || items(n, v.as_array(), c), false);
        break;
      case Keyword::PrefixItems:
        CORVANE_CHECK(!v.is_array() || prefix_items(n, v.as_array(), c), false);
        break;
      case Keyword::Contains:
        CORVANE_CHECK(!v.is_array() || contains(n, v, c), false);
        break;
      case Keyword::MinItems:
        CORVANE_CHECK(!v.is_array() || v.as_array().size() >= n.min_items,
                      fail(c, v, " is too short (expected at least ", plural(n.min_items, "item") + ")"));
        break;
      case Keyword::MaxItems:
        CORVANE_CHECK(!v.is_array() || v.as_array().size() <= n.max_items,
                      fail(c, v, " is too long (expected at most ", plural(n.max_items, "item") + ")"));
        break;
      case Keyword::MinLength:
        // A code point takes at most 4 UTF-8 bytes. If a quarter of the byte count already reaches
        // the minimum, the string is long enough and no counting is needed. For example, a 12-byte
        // string meets minLength 3 at once.
        CORVANE_CHECK(!v.is_string() || v.as_string().size() / 4 >= n.min_length ||
                          code_points(v.as_string()) >= n.min_length,
                      fail(c, v, " is too short (expected at least ", plural(n.min_length, "character") + ")"));
        break;
      case Keyword::MaxLength:
        // A string no longer in bytes than the maximum cannot have more code points, so counting
        // happens only for longer strings.
        CORVANE_CHECK(!v.is_string() || v.as_string().size() <= n.max_length ||
                          code_points(v.as_string()) <= n.max_length,
                      fail(c, v, " is too long (expected at most ", plural(n.max_length, "character") + ")"));
        break;
      case Keyword::MinProperties:
        CORVANE_CHECK(!v.is_object() || v.as_object().size() >= n.min_properties,
                      fail(c, v, " does not have enough properties (expected at least ",
                           std::to_string(n.min_properties) + ")"));
        break;
      case Keyword::MaxProperties:
        CORVANE_CHECK(!v.is_object() || v.as_object().size() <= n.max_properties,
                      fail(c, v, " has too many properties (expected at most ",
                           std::to_string(n.max_properties) + ")"));
        break;
      case Keyword::UniqueItems:
        CORVANE_CHECK(!v.is_array() || has_unique_items(v.as_array()), fail(c, v, " has non-unique elements"));
        break;
      case Keyword::Pattern:
        CORVANE_CHECK(!v.is_string() || n.pattern->search(v.as_string()),
                      fail(c, v, " does not match ", quote(n.pattern->text())));
        break;
      case Keyword::Minimum:
        // A NaN compares as 2, so it passes both minimum and maximum.
        CORVANE_CHECK(!v.is_number() || compare(v, *n.minimum) != -1,
                      fail(c, v, " is less than the minimum of ", number_text(*n.minimum)));
        break;
      case Keyword::Maximum:
        CORVANE_CHECK(!v.is_number() || compare(v, *n.maximum) != 1,
                      fail(c, v, " is greater than the maximum of ", number_text(*n.maximum)));
        break;
      case Keyword::ExclusiveMinimum:  // NaN compares as 2 and, as in the familiar validators, passes
        CORVANE_CHECK(!v.is_number() || compare(v, *n.exclusive_minimum) >= 1,
                      fail(c, v, " is less than or equal to the minimum of ", number_text(*n.exclusive_minimum)));
        break;
      case Keyword::ExclusiveMaximum:
        CORVANE_CHECK(!v.is_number() || below_or_nan(compare(v, *n.exclusive_maximum)),
                      fail(c, v, " is greater than or equal to the maximum of ", number_text(*n.exclusive_maximum)));
        break;
      case Keyword::MultipleOf:
        CORVANE_CHECK(!v.is_number() || is_multiple_of(v, *n.multiple_of),
                      fail(c, v, " is not a multiple of ", number_text(*n.multiple_of)));
        break;
      case Keyword::Ref:
        // A type-only target that matches is accepted without a call; any other target is
        // evaluated at the same path.
        CORVANE_CHECK((n.ref->only_type && type_matches(n.ref->type_mask, v)) || eval(*n.ref, v, c), false);
        break;
      case Keyword::AllOf:
        // Every branch evaluates with the same context. Branch errors are reported at the current
        // path, with no step added.
        for (const Node* s : n.all_of) CORVANE_CHECK(eval(*s, v, c), false);
        break;
      case Keyword::AnyOf: {
        bool any = false;
        for (const Node* s : n.any_of)
          if (check(*s, v)) {
            any = true;
            break;
          }
        CORVANE_CHECK(any, fail(c, v, " is not valid under any of the given schemas"));
        break;
      }
      case Keyword::OneOf:
        CORVANE_CHECK(one_of(n, v, c), false);
        break;
      case Keyword::Not:
        CORVANE_CHECK(!check(*n.not_schema, v), fail(c, v, " should not be valid under ", repr(*n.not_schema->source)));
        break;
      case Keyword::If:
        // 'if' is only checked and never reports. then or else is evaluated with the real context,
        // so their errors are reported.
        if (check(*n.if_schema, v)) {
          if (n.then_schema) CORVANE_CHECK(eval(*n.then_schema, v, c), false);
        } else {
          if (n.else_schema) CORVANE_CHECK(eval(*n.else_schema, v, c), false);
        }
        break;
      case Keyword::DependentRequired:
        CORVANE_CHECK(!v.is_object() || dependent_required(n, v.as_object(), c), false);
        break;
      case Keyword::DependentSchemas:
        CORVANE_CHECK(!v.is_object() || dependent_schemas(n, v, c), false);
        break;
    }
  }
  return ok;
}

#undef CORVANE_CHECK
#undef CORVANE_COLD

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Public interface

Validator::Validator(json::Value schema_document) {
  // The document is moved into Compiled before loading, so every pointer the loader takes refers
  // to its final storage. compiled_ is set only once run() returns, because a Refusal from loading
  // leaves the constructor first.
  auto compiled = std::make_shared<Compiled>();
  compiled->document = std::move(schema_document);
  Loader(*compiled).run();
  compiled_ = std::move(compiled);
}

// Reads the file on each call and reuses a compiled schema when the text equals the cached text
// for the same path string. Read failures, invalid JSON and invalid schemas are rethrown as
// Refusal with the path in the message.
Validator Validator::from_file(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    text = files::read_if_exists(path);
  } catch (const Refusal& e) {
    throw Refusal(std::string("Cannot read the JSON Schema: ") + e.what());
  }
  if (!text) throw Refusal("JSON Schema file not found: " + path.string());

  // The file is read every time, so the schema on disk is always the one applied; compiling it again is
  // skipped when its bytes equal those of an earlier load of the same path.
  struct CacheEntry {
    std::string text;
    std::shared_ptr<const Compiled> compiled;
  };
  static std::mutex cache_mutex;
  static std::unordered_map<std::string, CacheEntry> cache;
  // The key is the path as given, so different spellings of the same file get separate entries.
  const std::string key = path.string();
  {
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.text == *text) {
      // A hit shares the cached Compiled through shared_ptr; nothing is compiled again.
      return Validator(it->second.compiled);
    }
  }

  // The lock is not held while parsing and compiling. Two threads loading the same new file may
  // both compile it, and the later store replaces the earlier one.
  json::Value document;
  try {
    document = json::parse(*text);
  } catch (const json::ParseError& e) {
    throw Refusal("JSON Schema " + key + " is not valid JSON: " + e.what());
  }
  std::optional<Validator> validator;
  try {
    validator.emplace(std::move(document));
  } catch (const Refusal& e) {
    throw Refusal(key + ": " + e.what());
  }
  std::lock_guard<std::mutex> lock(cache_mutex);
  // At 16 entries the whole cache is dropped, not just the oldest entry. Validators already
  // returned keep their shared Compiled.
  if (cache.size() >= 16) cache.clear();  // a handful of schema files in practice; never grows unbounded
  cache[key] = CacheEntry{std::move(*text), validator->compiled_};
  return std::move(*validator);
}

std::vector<Error> Validator::validate(const json::Value& instance) const {
  std::vector<Error> errors;
  // Collects every error, in evaluation order. The 16 reserved path steps cover the usual nesting
  // depth without reallocation.
  Context context{&errors, {}};
  context.path.reserve(16);
  Evaluator::eval(*compiled_->root, instance, context);
  return errors;
}

bool Validator::is_valid(const json::Value& instance) const {
  // No output vector, so evaluation stops at the first failing keyword.
  Context context{nullptr, {}};
  return Evaluator::eval(*compiled_->root, instance, context);
}

// Joins names and indices with '/' and no escaping, so ["a", 0, "b"] prints as a/0/b. An empty
// path prints as "<root>".
std::string format_path(const std::vector<PathElement>& path) {
  if (path.empty()) return "<root>";
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '/';
    if (auto* name = std::get_if<std::string>(&path[i])) out += *name;
    else out += std::to_string(std::get<std::size_t>(path[i]));
  }
  return out;
}

namespace {

// Element order: names by code point (UTF-8 bytes compare in code point order), indices numerically; an index
// sorts before a name when the two meet at the same depth.
bool path_less(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto* an = std::get_if<std::string>(&a[i]);
    const auto* bn = std::get_if<std::string>(&b[i]);
    if (an && bn) {
      int c = std::string_view(*an).compare(*bn);  // char_traits<char> compares as unsigned char
      if (c != 0) return c < 0;
    } else if (!an && !bn) {
      auto ai = std::get<std::size_t>(a[i]), bi = std::get<std::size_t>(b[i]);
      if (ai != bi) return ai < bi;
    } else {
      return !an;  // index first
    }
  }
  return a.size() < b.size();
}

}  // namespace

std::vector<std::string> format_errors(std::vector<Error> errors, std::size_t limit) {
  // The stable sort keeps evaluation order among errors at the same path. `limit` then caps how
  // many lines are produced.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const Error& a, const Error& b) { return path_less(a.path, b.path); });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < errors.size() && i < limit; ++i)
    out.push_back(format_path(errors[i].path) + ": " + errors[i].message);
  return out;
}

}  // namespace corvane::schema
