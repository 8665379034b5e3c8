#include "core/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "support/support.h"

using namespace corvane::json;
namespace fs = std::filesystem;

namespace {

// The reader's documented leniencies: the only "must reject" cases of the public suite it accepts.
const std::set<std::string> kAcceptedLeniencies = {
    "n_number_NaN.json", "n_number_infinity.json", "n_number_minus_infinity.json"};

std::string parse_verdict(const std::string& text) {
  try {
    parse(text);
    return "accepted";
  } catch (const ParseError&) {
    return "rejected";
  }
}

}  // namespace

TEST(JsonParsingSuite, EveryCaseHasTheExpectedVerdict) {
  fs::path dir = corvane::testing::shared_dir() / "testdata" / "json-parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.size() < 2 || name[1] != '_') continue;
    std::string text = corvane::testing::read_text(entry.path());
    std::string verdict = parse_verdict(text);  // i_ cases: either verdict, but never a crash
    ++cases;
    if (name[0] == 'y') {
      EXPECT_EQ(verdict, "accepted") << name;
    } else if (name[0] == 'n') {
      EXPECT_EQ(verdict, kAcceptedLeniencies.count(name) ? "accepted" : "rejected") << name;
    }
  }
  EXPECT_GT(cases, 300);
}

// Canonical bytes, written out by hand from the rules: sorted keys by code point, no whitespace, raw UTF-8,
// shortest round-trip doubles with fixed notation for exponents -4..15.
TEST(Canonical, FixturesMatchHandWrittenBytes) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"1e-05", "1e-05"},
      {"0.00001", "1e-05"},
      {"0.0001", "0.0001"},
      {"0.00012345", "0.00012345"},
      {"0.000012345", "1.2345e-05"},
      {"1.5e-7", "1.5e-07"},
      {"9999999999999998.0", "9999999999999998.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"10000000000000000.0", "1e+16"},
      {"123456789012345678.0", "1.2345678901234568e+17"},
      {"7.6000000000000005", "7.6000000000000005"},
      {"-0.0", "-0.0"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e+308", "1.7976931348623157e+308"},
      {"1E2", "100.0"},
      {"10.0", "10.0"},
      {"10", "10"},
      {"-0", "0"},
      {"0.1", "0.1"},
      {"141.70", "141.7"},
      {"1e400", nullptr},  // overflows to an infinity: no canonical form
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {R"({"b":1,"a":2,"ab":3})", R"({"a":2,"ab":3,"b":1})"},
      // Code point order: U+00E9 < U+FF5A < U+1F600 (UTF-16 order would put the emoji before U+FF5A).
      {R"({"\ud83d\ude00":1,"\uff5a":2,"\u00e9":3,"z":4})",
       "{\"z\":4,\"\xc3\xa9\":3,\"\xef\xbd\x9a\":2,\"\xf0\x9f\x98\x80\":1}"},
      {R"(["\u0000\u0001\u0007\u0008\u0009\u000a\u000b\u000c\u000d\u001f"])",
       R"(["\u0000\u0001\u0007\b\t\n\u000b\f\r\u001f"])"},
      {R"(["\u007f/\"\\"])", "[\"\x7f/\\\"\\\\\"]"},
      {R"(["caf\u00e9", "café"])", "[\"caf\xc3\xa9\",\"caf\xc3\xa9\"]"},
      {R"({"a" : [ true , false , null ] })", R"({"a":[true,false,null]})"},
      {"[NaN]", nullptr},
      {"[Infinity]", nullptr},
      {"[-Infinity]", nullptr},
      {R"(["\ud800"])", nullptr},
      {R"(["\udc00x"])", nullptr},
      {R"({"\ud800":1})", nullptr},
  };
  for (const auto& c : cases) {
    Value v = parse(c.input);
    if (c.expected) {
      EXPECT_EQ(canonical(v), c.expected) << c.input;
    } else {
      EXPECT_THROW(canonical(v), CanonicalError) << c.input;
    }
  }
}

// Every control character below U+0020 has exactly one canonical form.
TEST(Canonical, EveryControlCharacter) {
  const char* short_forms[32] = {};
  short_forms['\b'] = "\\b";
  short_forms['\f'] = "\\f";
  short_forms['\n'] = "\\n";
  short_forms['\r'] = "\\r";
  short_forms['\t'] = "\\t";
  for (int c = 0; c < 0x20; ++c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    std::string expected = std::string("\"") + (short_forms[c] ? short_forms[c] : hex) + "\"";
    EXPECT_EQ(canonical(Value(std::string(1, static_cast<char>(c)))), expected) << c;
  }
}

TEST(JsonReader, KeepsNumbersAsWritten) {
  Value v = parse(R"([10, 10.0, 123456789012345678901234567890, -0.0, 1e2])");
  EXPECT_TRUE(v[0].is_int64());
  EXPECT_TRUE(v[1].is_double());
  EXPECT_NE(v[0], v[1]);
  EXPECT_EQ(v[2].type(), Type::BigInt);
  EXPECT_TRUE(std::signbit(v[3].as_double()));
  EXPECT_TRUE(v[4].is_double());
  std::string ten_thousand_digits = "1" + std::string(9999, '7');
  EXPECT_EQ(canonical(parse(ten_thousand_digits)), ten_thousand_digits);
  EXPECT_TRUE(parse("1" + std::string(9999, '0') + ".5").is_double());
}

TEST(JsonReader, RepeatedNameKeepsFirstPositionAndLastValue) {
  Value v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.as_object().members()[0].first, "a");
  EXPECT_EQ(v.get("a"), Value(3));
  // The same rule holds in objects large enough to be indexed while reading.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"last\"}";
  Value b = parse(big);
  EXPECT_EQ(b.size(), 40u);
  EXPECT_EQ(b.as_object().members()[3].first, "k3");
  EXPECT_EQ(b.get("k3"), Value("last"));
}

TEST(JsonReader, RefusesBadInputCleanly) {
  const std::string cases[] = {
      std::string(100000, '[') + std::string(100000, ']'),  // far too deep: refused, not a stack overflow
      "\xef\xbb\xbf{}",                                    // byte-order mark
      "\"\xc3\"",                                          // truncated UTF-8
      "\"\xed\xa0\x80\"",                                  // a surrogate encoded directly in UTF-8
      "\"\xc0\xaf\"",                                      // overlong encoding
      "{\"a\":1} x",                                       // trailing garbage
      "\"tab\there\"",                                     // raw control character
      "[01]",
      "",
  };
  for (const auto& text : cases) EXPECT_THROW(parse(text), ParseError) << text.substr(0, 20);
  EXPECT_NO_THROW(parse(std::string(500, '[') + std::string(500, ']')));
}

TEST(JsonWriter, PrettyAsciiForm) {
  Value v = parse(R"({"b":"caf\u00e9 \ud83d\ude00 \u007f","a":[],"c":{},"d":[1,2.5]})");
  EXPECT_EQ(pretty(v),
            "{\n  \"b\": \"caf\\u00e9 \\ud83d\\ude00 \\u007f\",\n  \"a\": [],\n  \"c\": {},\n  \"d\": [\n    1,\n"
            "    2.5\n  ]\n}");
  // Raw form keeps UTF-8 and writes an unpaired surrogate as its escape, so the text stays valid UTF-8.
  EXPECT_EQ(pretty(parse(R"(["é\udc00"])"), false), "[\n  \"\xc3\xa9\\udc00\"\n]");
  EXPECT_EQ(compact(parse(R"({"x":[NaN,Infinity,-Infinity],"y":"\u00e9"})")),
            R"({"x": [NaN, Infinity, -Infinity], "y": "\u00e9"})");
}

TEST(JsonValue, ObjectSetKeepsPosition) {
  Object o{{"a", 1}, {"b", 2}};
  o.set("a", "x");
  o.set("c", true);
  EXPECT_EQ(compact(Value(o)), R"({"a": "x", "b": 2, "c": true})");
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(Value(o).get("missing"), Value());
}

// The double writer against an independent oracle: the text must read back to the same double and carry
// exactly the significant digits of the shortest round-trip form that std::to_chars finds. Covers short
// decimals at every scale (the writer's fast path), their neighbouring doubles, and random bit patterns.
TEST(JsonWriter, DoublesAreShortestRoundTrip) {
  auto significant = [](const std::string& text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
      if (c >= '0' && c <= '9') digits.push_back(c);
    std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
  };
  auto check = [&](double d) {
    if (!std::isfinite(d)) return;
    std::string text = format_double(d);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    ASSERT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(d)) << text;
    char ref[64];
    auto r = std::to_chars(ref, ref + sizeof ref, d, std::chars_format::scientific);
    ASSERT_EQ(significant(text), significant(std::string(ref, r.ptr))) << text << " vs " << std::string(ref, r.ptr);
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;  // always reads back as a float
  };
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 300000; ++i) {
    // A decimal of 1 to 16 significant digits scaled by 10^-12 .. 10^9, and its neighbours.
    std::uint64_t mantissa = rng() % 10000000000000000ULL;
    for (int cut = static_cast<int>(rng() % 16); cut > 0; --cut) mantissa /= 10;
    int exponent = static_cast<int>(rng() % 22) - 12;
    double d = std::strtod((std::to_string(mantissa) + "e" + std::to_string(exponent)).c_str(), nullptr);
    if (rng() % 2) d = -d;
    check(d);
    check(std::nextafter(d, INFINITY));
    check(std::nextafter(d, -INFINITY));
    std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    check(any);
  }
  for (double d : {1e-4, 9.9999e-5, 1e7, 9999999.999999998, 0.1, 0.2, 0.3, 1.0 / 3, 2.5, -0.0, 0.0, 5e-324})
    check(d);
  EXPECT_EQ(format_double(2.50), "2.5");
  EXPECT_EQ(format_double(-141.7), "-141.7");
  EXPECT_EQ(format_double(0.00012), "0.00012");
  EXPECT_EQ(format_double(1234567.0), "1234567.0");
}
