#include "core/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/errors.h"

using corvane::Refusal;
using corvane::json::Value;
using corvane::schema::Error;
using corvane::schema::format_errors;
using corvane::schema::PathElement;
using corvane::schema::Validator;
namespace fs = std::filesystem;

namespace {

fs::path suite_dir() { return fs::path(CORVANE_SHARED_DIR) / "testdata" / "json-schema-2020-12"; }

Value read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return corvane::json::parse(buffer.str());
}

Value parse(const char* text) { return corvane::json::parse(text); }

// Keywords the validator does not implement: a group whose schema names one of them must be refused.
const std::set<std::string> kUnsupportedKeywords = {"$dynamicRef", "$dynamicAnchor", "unevaluatedItems",
                                                    "unevaluatedProperties", "$recursiveRef"};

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
  std::vector<std::string> words;
  std::set<std::string> keys;
  collect_keys(schema, keys);
  for (const auto& k : kUnsupportedKeywords)
    if (keys.count(k)) words.push_back("'" + k + "'");
  for (const auto& key : {std::make_pair(file, group), std::make_pair(file, std::string("*"))}) {
    auto it = kOtherRefusals.find(key);
    if (it != kOtherRefusals.end()) words.push_back(it->second);
  }
  return words;
}

bool contains_any(const std::string& text, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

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
  const std::string file = GetParam();
  Value groups = read_json(suite_dir() / file);
  ASSERT_TRUE(groups.is_array());
  for (const auto& group : groups.as_array()) {
    const std::string description = group.get("description").as_string();
    const std::vector<std::string> refusal = expected_refusal(file, description, group.get("schema"));
    std::optional<Validator> validator;
    try {
      validator.emplace(group.get("schema"));
    } catch (const Refusal& e) {
      if (refusal.empty()) {
        ADD_FAILURE() << file << " / " << description << ": refused unexpectedly: " << e.what();
      } else {
        EXPECT_TRUE(contains_any(e.what(), refusal))
            << file << " / " << description << ": refusal should name " << refusal.front() << ": " << e.what();
      }
      continue;
    }
    if (!refusal.empty()) {
      ADD_FAILURE() << file << " / " << description << ": loaded, but should be refused (" << refusal.front() << ")";
      continue;
    }
    for (const auto& test : group.get("tests").as_array()) {
      bool expected = test.get("valid").as_bool();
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
                           std::string name = info.param.substr(0, info.param.size() - 5);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
