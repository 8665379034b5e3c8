/*
 * Tests the JSON Schema validator in two ways. A parameterised test runs each .json file of the
 * shared 2020-12 test suite. Each group's schema must either be refused at loading, with a message
 * naming a cause that expected_refusal derives from unsupported keywords and a table of known
 * refusals, or load and give the suite's verdict through both validate and is_valid. Hand-written
 * tests then pin exact error messages and paths, the sorting and ten-error cut of format_errors,
 * exact number and string semantics, load-time refusals and loading from files.
 */
#include "core/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "core/errors.h"

using corvane::Refusal;
using corvane::json::Value;
using corvane::schema::Error;
using corvane::schema::format_errors;
using corvane::schema::PathElement;
using corvane::schema::Validator;
namespace fs = std::filesystem;

namespace {

// Root of the suite files, found under the directory named by the CORVANE_SHARED_DIR macro.
fs::path suite_dir() { return fs::path(CORVANE_SHARED_DIR) / "testdata" / "json-schema-2020-12"; }

Value read_json(const fs::path& path) {
  // The file is read in binary so its bytes reach the JSON parser unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return corvane::json::parse(buffer.str());
}

Value parse(const char* text) { return corvane::json::parse(text); }

// Keywords the validator does not implement: a group whose schema names one of them must be refused.
const std::set<std::string> kUnsupportedKeywords = {"$dynamicRef", "$dynamicAnchor", "unevaluatedItems",
                                                    "unevaluatedProperties", "$recursiveRef"};

// Walks objects and arrays to any depth, so a keyword nested deep inside a subschema is still seen
// by expected_refusal.
void collect_keys(const Value& v, std::set<std::string>& keys) {
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      keys.insert(key);
      collect_keys(value, keys);
    }
  } else if (v.is_array()) {
    for (const auto& e : v.as_array()) collect_keys(e, keys);
  }
}

// Groups refused for a reason other than an unsupported keyword, with a word the refusal must contain:
// references to documents that are not part of the schema (the suite's remote server or the meta-schema)
// and custom meta-schemas (dialects other than draft 2020-12).
const std::map<std::pair<std::string, std::string>, std::string> kOtherRefusals = {
    {{"ref.json", "remote ref, containing refs itself"}, "remote"},
    {{"defs.json", "validate definition against metaschema"}, "remote"},
    {{"vocabulary.json", "schema that uses custom metaschema with with no validation vocabulary"}, "dialect"},
    {{"vocabulary.json", "ignore unrecognized optional vocabulary"}, "dialect"},
    {{"refRemote.json", "*"}, "remote"},
    {{"dynamicRef.json", "$ref to $dynamicRef finds detached $dynamicAnchor"}, "remote"},
};

// The words of which a refusal of this group must contain one; empty when the group must load.
std::vector<std::string> expected_refusal(const std::string& file, const std::string& group, const Value& schema) {
  // Unsupported keywords come first, so refusal.front() in the failure messages names a keyword
  // when one is present.
  std::vector<std::string> words;
  std::set<std::string> keys;
  collect_keys(schema, keys);
  for (const auto& k : kUnsupportedKeywords)
    if (keys.count(k)) words.push_back("'" + k + "'");
  // Two lookups: the exact group, then the "*" entry that covers every group of a file, so any
  // group of refRemote.json expects "remote".
  for (const auto& key : {std::make_pair(file, group), std::make_pair(file, std::string("*"))}) {
    auto it = kOtherRefusals.find(key);
    if (it != kOtherRefusals.end()) words.push_back(it->second);
  }
  return words;
}

// A refusal passes when its text contains at least one of the expected words; with an empty list
// this is always false.
bool contains_any(const std::string& text, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// directory_iterator gives no fixed order, so the names are sorted to keep the generated tests in
// a stable order.
std::vector<std::string> suite_files() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(suite_dir()))
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SchemaSuite : public ::testing::TestWithParam<std::string> {};

// Every group of the file either loads and gives the expected verdict for every test, or is refused at
// loading because it uses something the validator does not implement (and then never passes silently).
TEST_P(SchemaSuite, EveryGroupHasTheExpectedOutcome) {
  // Each instantiation receives one suite file name, such as "a.json", relative to suite_dir().
  const std::string file = GetParam();
  Value groups = read_json(suite_dir() / file);
  ASSERT_TRUE(groups.is_array());
  for (const auto& group : groups.as_array()) {
    const std::string description = group.get("description").as_string();
    const std::vector<std::string> refusal = expected_refusal(file, description, group.get("schema"));
    // An optional lets the validator be built inside the try and used after it; it stays empty
    // when the constructor throws.
    std::optional<Validator> validator;
    try {
      validator.emplace(group.get("schema"));
    } catch (const Refusal& e) {
      // A Refusal for a group with no expected cause is a failure, because it would hide tests
      // that should run.
      if (refusal.empty()) {
        ADD_FAILURE() << file << " / " << description << ": refused unexpectedly: " << e.what();
      } else {
        EXPECT_TRUE(contains_any(e.what(), refusal))
            << file << " / " << description << ": refusal should name " << refusal.front() << ": " << e.what();
      }
      // A refused group has no validator, so its tests are skipped.
      continue;
    }
    // A group that should be refused but loads is reported, and its tests are not run, since the
    // validator would ignore the unsupported keyword and could pass silently.
    if (!refusal.empty()) {
      ADD_FAILURE() << file << " / " << description << ": loaded, but should be refused (" << refusal.front() << ")";
      continue;
    }
    for (const auto& test : group.get("tests").as_array()) {
      bool expected = test.get("valid").as_bool();
      // validate and is_valid are both checked so the two code paths cannot disagree on a verdict.
      std::vector<Error> errors = validator->validate(test.get("data"));
      EXPECT_EQ(errors.empty(), expected) << file << " / " << description << " / "
                                          << test.get("description").as_string() << ": "
                                          << (errors.empty() ? "no error" : errors.front().message);
      EXPECT_EQ(validator->is_valid(test.get("data")), expected)
          << file << " / " << description << " / " << test.get("description").as_string() << " (is_valid)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JsonSchemaTestSuite, SchemaSuite, ::testing::ValuesIn(suite_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Drops the five characters of ".json" and replaces dashes, because
                           // test names may only use letters, digits and underscores; "a-b.json"
                           // becomes "a_b".
                           std::string name = info.param.substr(0, info.param.size() - 5);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

namespace {

// Joins the formatted path and message of each error in the order validate returns them, unsorted.
std::vector<std::string> messages(const Validator& v, const char* instance) {
  std::vector<std::string> out;
  for (const auto& e : v.validate(parse(instance))) out.push_back(corvane::schema::format_path(e.path) + ": " + e.message);
  return out;
}

// Returns the refusal text, or an empty string when the schema loads, which makes any later find
// on it fail.
std::string refusal_of(const char* schema) {
  try {
    Validator v(parse(schema));
  } catch (const Refusal& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Descending applicators report nested errors with the deeper instance path; messages quote the value.
TEST(SchemaErrors, NestedErrorsCarryTheInstancePathAndClearMessages) {
  // Frames go through $ref into $defs, so nested errors show the full instance path, such as
  // frames/1/x.
  Validator v(parse(R"({
    "type": "object",
    "required": ["serial_number", "frames"],
    "properties": {
      "frames": {"type": "array", "items": {"$ref": "#/$defs/frame"}},
      "rate": {"type": "number", "exclusiveMinimum": 0.0},
      "count": {"type": "integer", "minimum": 1}
    },
    "$defs": {"frame": {"type": "object", "properties": {"x": {"type": "number"}}, "required": ["x"]}}
  })"));
  // Errors keep their paths per element: index 0 is valid, index 1 has a wrongly typed x, and
  // index 2 lacks x, so the required error sits at frames/2 rather than deeper.
  EXPECT_EQ(messages(v, R"({"frames": [{"x": 1.0}, {"x": "x"}, {}], "rate": 0.0, "count": 0})"),
            (std::vector<std::string>{"<root>: 'serial_number' is a required property",
                                      "frames/1/x: 'x' is not of type 'number'",
                                      "frames/2: 'x' is a required property",
                                      "rate: 0.0 is less than or equal to the minimum of 0.0",
                                      "count: 0 is less than the minimum of 1"}));
  // An array at the root fails the type check and stops there, with the value printed in
  // single-quoted form.
  EXPECT_EQ(messages(v, R"([1, "a"])"), (std::vector<std::string>{"<root>: [1, 'a'] is not of type 'object'"}));
  // count 1.0 counts as an integer, and the missing rate is not required.
  EXPECT_TRUE(v.is_valid(parse(R"({"serial_number": "S", "frames": [], "count": 1.0})")));
  EXPECT_FALSE(v.is_valid(parse(R"({"serial_number": "S", "frames": [{"x": null}]})")));
}

// anyOf, oneOf, not, contains and propertyNames report one error at the current location.
TEST(SchemaErrors, CombinatorsReportOneErrorHere) {
  // Each combinator fails once at its own property, with no sub-errors listed beneath it.
  Validator v(parse(R"({"properties": {
    "any": {"anyOf": [{"type": "string"}, {"minimum": 3}]},
    "one": {"oneOf": [{"type": "number"}, {"type": "integer"}]},
    "not": {"not": {"type": "null"}},
    "has": {"contains": {"const": 1}, "minContains": 2},
    "names": {"propertyNames": {"maxLength": 2}}
  }})"));
  // "abc" and "abcd" both exceed two characters, so the first is quoted and the second is counted
  // as one more; "a" passes. [1, 0] has one match against minContains 2.
  EXPECT_EQ(messages(v, R"({"any": 1, "one": 2, "not": null, "has": [1, 0], "names": {"abc": 1, "abcd": 2, "a": 3}})"),
            (std::vector<std::string>{
                "any: 1 is not valid under any of the given schemas",
                "one: 2 is valid under more than one of the given schemas",
                "not: null should not be valid under {'type': 'null'}",
                "has: Too few items match the given schema (expected at least 2 but only 1 matched)",
                "names: Property name 'abc' is not valid: 'abc' is too long (expected at most 2 characters) "
                "(and 1 more invalid name)"}));
}

TEST(SchemaErrors, AdditionalPropertiesAndItemsFalseNameTheExtras) {
  // prefixItems covers one item, so items false rejects the rest, and additionalProperties false
  // rejects any name outside properties.
  Validator v(parse(R"({"properties": {"a": {}, "list": {"prefixItems": [{}], "items": false}},
                        "additionalProperties": false})"));
  // The list of three leaves two extras, shown as the first extra and "..."; b and c are named
  // together in one root error.
  EXPECT_EQ(messages(v, R"({"a": 1, "b": 2, "c": 3, "list": [1, 2, 3]})"),
            (std::vector<std::string>{"list: Expected at most 1 item but found 2 extra: 2, ...",
                                      "<root>: Additional properties are not allowed ('b', 'c' were unexpected)"}));
}

TEST(SchemaErrors, LongValuesAreShortenedInMessages) {
  Validator v(parse(R"({"type": "string"})"));
  std::string big = "[";
  // Builds "[0, 1, ..., 99]", far longer than the 120-character bound below, so the value must be
  // cut.
  for (int i = 0; i < 100; ++i) big += (i ? ", " : "") + std::to_string(i);
  big += "]";
  auto errors = v.validate(corvane::json::parse(big));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_LT(errors[0].message.size(), 120u);
  // The shortened value keeps its beginning, then "..." before the rest of the message.
  EXPECT_EQ(errors[0].message.rfind("[0, 1, 2, 3, ", 0), 0u) << errors[0].message;
  EXPECT_NE(errors[0].message.find("... is not of type 'string'"), std::string::npos) << errors[0].message;
  // Quotes and control characters inside strings stay readable.
  EXPECT_EQ(v.validate(parse(R"({"it's": "a\"b\n"})"))[0].message,
            "{'it\\'s': 'a\"b\\n'} is not of type 'string'");
}

// Sorting by path: names by code point, indices numerically, a prefix first; equal paths keep their order.
TEST(FormatErrors, SortsByPathAndKeepsTheFirstTen) {
  // Builds an Error directly from a path and message, without running a validator.
  auto error = [](std::vector<PathElement> path, std::string message) { return Error{std::move(path), std::move(message)}; };
  std::vector<Error> errors = {
      error({"frames", std::size_t{10}}, "ten"),
      error({"frames", std::size_t{2}, "t_utc"}, "two deeper"),
      error({"frames", std::size_t{2}}, "two"),
      error({}, "root first"),
      error({"robot"}, "robot a"),
      error({"\xc3\xa9t\xc3\xa9"}, "accented name"),
      error({"Zulu"}, "upper case"),
      error({"robot"}, "robot b"),
      error({}, "root second"),
  };
  // Names compare by code point, so "Zulu" precedes "frames", and the accented name follows
  // "robot". Indices compare numerically, so 2 precedes 10, and frames/2 precedes its extension
  // frames/2/t_utc. The two root errors and the two robot errors keep their input order.
  EXPECT_EQ(format_errors(errors), (std::vector<std::string>{
                                       "<root>: root first", "<root>: root second", "Zulu: upper case",
                                       "frames/2: two", "frames/2/t_utc: two deeper", "frames/10: ten",
                                       "robot: robot a", "robot: robot b", "\xc3\xa9t\xc3\xa9: accented name"}));
  // The limit applies after sorting: the first two are the two root errors, not the first two in
  // the input.
  EXPECT_EQ(format_errors(errors, 2), (std::vector<std::string>{"<root>: root first", "<root>: root second"}));
}

TEST(FormatErrors, MoreThanTenErrorsGiveExactlyTen) {
  Validator v(parse(R"({"type": "array", "items": {"type": "string"}})"));
  // Twelve integers fail the string type, one error each.
  auto errors = v.validate(parse("[0,1,2,3,4,5,6,7,8,9,10,11]"));
  EXPECT_EQ(errors.size(), 12u);
  auto formatted = format_errors(errors);
  ASSERT_EQ(formatted.size(), 10u);
  // The ten kept are indices 0 to 9; numeric ordering puts 10 and 11 last, where text order would
  // have put them after 1.
  EXPECT_EQ(formatted[0], "0: 0 is not of type 'string'");
  EXPECT_EQ(formatted[2], "2: 2 is not of type 'string'");
  EXPECT_EQ(formatted[9], "9: 9 is not of type 'string'");
}

// JSON Schema equality and exact number comparison, including integers beyond 64 bits.
TEST(SchemaSemantics, NumbersCompareByValueAndExactly) {
  // Each case gives a schema, an instance and the expected verdict.
  struct Case {
    const char* schema;
    const char* instance;
    bool valid;
  } cases[] = {
      {R"({"enum": [1.0]})", "1", true},
      {R"({"enum": [1]})", "1.0", true},
      {R"({"const": 1})", "true", false},
      {R"({"const": false})", "0", false},
      {R"({"const": {"a": [1, {"b": 2}]}})", R"({"a": [1.0, {"b": 2.0}]})", true},
      {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1.0}])", false},
      {R"({"uniqueItems": true})", "[1, true, 0, false, null, [1], [true]]", true},
      {R"({"type": "integer"})", "1.0", true},
      {R"({"type": "integer"})", "1.5", false},
      {R"({"type": "integer"})", "123456789012345678901234567890", true},
      {R"({"maximum": 18446744073709551615})", "18446744073709551616", false},
      {R"({"maximum": 18446744073709551615})", "18446744073709551615", true},
      {R"({"minimum": 18446744073709551616})", "18446744073709551615", false},
      {R"({"minimum": 1e19})", "10000000000000000001", true},
      {R"({"maximum": 1e19})", "10000000000000000001", false},
      {R"({"exclusiveMaximum": 9007199254740993})", "9007199254740992.0", true},
      {R"({"maximum": 9007199254740992.0})", "9007199254740993", false},
      {R"({"minimum": -9223372036854775809})", "-9223372036854775808", true},
      {R"({"multipleOf": 0.01})", "0.07", true},
      {R"({"multipleOf": 0.1})", "0.3", true},
      {R"({"multipleOf": 0.1})", "0.35", false},
      {R"({"multipleOf": 3})", "123456789012345678901234567890", true},
      {R"({"multipleOf": 3})", "123456789012345678901234567891", false},
      {R"({"multipleOf": 3})", "123456789012345678901234567890.5", false},
      {R"({"multipleOf": 7})", "123456789012345678901234567890", true},
      {R"({"multipleOf": 11})", "123456789012345678901234567890", false},
      {R"({"maxLength": 2})", R"("\u00e9\u00e9")", true},
      {R"({"minLength": 3})", R"("\ud83d\ude00\u00e9")", false},
      {R"({"pattern": "^[0-9a-f]{4}$"})", R"("abcd\n")", false},
      {R"({"pattern": "^\\p{Lu}"})", R"("\u00c9t\u00e9")", true},
      {R"({"pattern": "\\u00e9"})", R"("caf\u00e9")", true},
  };
  // Both entry points are checked for every case.
  for (const auto& c : cases) {
    Validator v(parse(c.schema));
    EXPECT_EQ(v.is_valid(parse(c.instance)), c.valid) << c.schema << " with " << c.instance;
    EXPECT_EQ(v.validate(parse(c.instance)).empty(), c.valid) << c.schema << " with " << c.instance;
  }
}

// A schema the validator cannot honour is refused when loaded, with a message naming the cause.
TEST(SchemaLoading, RefusesWhatItCannotHonour) {
  // Each case gives a schema that must be refused and a fragment its refusal message must contain.
  struct Case {
    const char* schema;
    const char* named;
  } cases[] = {
      {R"({"properties": {"a": {"unevaluatedProperties": false}}})", "'unevaluatedProperties'"},
      {R"({"$defs": {"x": {"$dynamicAnchor": "x"}}})", "'$dynamicAnchor'"},
      {R"({"items": {"typo": "string"}})", "unknown keyword 'typo'"},
      {R"({"definitions": {}})", "unknown keyword 'definitions'"},
      {R"({"additionalItems": false})", "unknown keyword 'additionalItems'"},
      {R"({"items": [{"type": "string"}]})", "a list of schemas is 'prefixItems'"},
      {R"({"required": "a"})", "'required' must be an array of strings"},
      {R"({"required": ["a", "a"]})", "must not repeat 'a'"},
      {R"({"type": "float"})", "unknown type 'float'"},
      {R"({"minLength": -1})", "'minLength' must be a non-negative integer"},
      {R"({"maxItems": 1.5})", "'maxItems' must be a non-negative integer"},
      {R"({"multipleOf": 0})", "'multipleOf' must be a number greater than 0"},
      {R"({"minimum": "1"})", "'minimum' must be a number"},
      {R"({"allOf": []})", "'allOf' must be a non-empty array"},
      {R"({"properties": {"a": 1}})", "a schema must be an object or a boolean"},
      {R"({"pattern": "("})", "invalid regular expression '('"},
      {R"({"patternProperties": {"[": {}}})", "invalid regular expression '['"},
      {R"({"$ref": "#/$defs/missing"})", "points to nothing"},
      {R"({"$ref": "#nowhere"})", "names no $anchor"},
      {R"({"$ref": "https://example.com/other.json"})", "remote references are not supported"},
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})", "dialect"},
      {R"({"$ref": "#"})", "cycle"},
      {R"({"$defs": {"a": {"allOf": [{"$ref": "#/$defs/b"}]}, "b": {"not": {"$ref": "#/$defs/a"}}}})", "cycle"},
      {"[]", "must be an object or a boolean"},
  };
  // refusal_of is called again in the streamed message only to show the text when the check fails.
  for (const auto& c : cases)
    EXPECT_NE(refusal_of(c.schema).find(c.named), std::string::npos)
        << c.schema << " -> \"" << refusal_of(c.schema) << "\"";
}

TEST(SchemaLoading, RecursiveSchemasThatDescendLoadAndValidate) {
  // The relative "tree.json" resolves against the $id to the root itself, and the recursion goes
  // through items, so each step descends into the instance, unlike the bare "#" that is refused as
  // a cycle.
  Validator v(parse(R"({"$id": "https://example.com/tree.json", "type": "object",
                        "properties": {"value": {"type": "number"},
                                       "children": {"type": "array", "items": {"$ref": "tree.json"}}}})"));
  EXPECT_TRUE(v.is_valid(parse(R"({"value": 1, "children": [{"value": 2, "children": [{"value": 3}]}]})")));
  EXPECT_EQ(messages(v, R"({"children": [{"children": [{"value": "x"}]}]})"),
            (std::vector<std::string>{"children/0/children/0/value: 'x' is not of type 'number'"}));
}

TEST(SchemaLoading, FromFileReportsMissingAndUnreadableFiles) {
  // The process id in the name keeps parallel test processes from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("corvane_schema_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    Validator::from_file(dir / "absent.json");
    ADD_FAILURE() << "missing file accepted";
  } catch (const Refusal& e) {
    EXPECT_NE(std::string(e.what()).find("absent.json"), std::string::npos) << e.what();
  }
  // The temporary stream is flushed and closed at the end of the statement, before from_file reads
  // the file.
  std::ofstream(dir / "broken.json") << "{\"type\": ";
  try {
    Validator::from_file(dir / "broken.json");
    ADD_FAILURE() << "broken file accepted";
  } catch (const Refusal& e) {
    EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos) << e.what();
  }
  std::ofstream(dir / "good.json") << R"({"type": "string"})";
  EXPECT_TRUE(Validator::from_file(dir / "good.json").is_valid(parse(R"("x")")));
  // Reached only when no unexpected exception leaves the test earlier.
  fs::remove_all(dir);
}
