// First compiling version: the full validator follows.
#include "core/schema.h"

#include <algorithm>

#include "core/errors.h"
#include "core/files.h"

namespace corvane::schema {

struct Compiled {
  json::Value document;
};

Validator::Validator(json::Value schema_document)
    : compiled_(std::make_shared<Compiled>(Compiled{std::move(schema_document)})) {}

Validator Validator::from_file(const std::filesystem::path& path) {
  std::string text = files::read(path);
  try {
    return Validator(json::parse(text));
  } catch (const json::ParseError& e) {
    throw Refusal("Cannot read schema " + path.string() + ": not valid JSON (" + e.what() + ")");
  }
}

std::vector<Error> Validator::validate(const json::Value&) const { return {}; }
bool Validator::is_valid(const json::Value& instance) const { return validate(instance).empty(); }

std::string format_path(const std::vector<PathElement>& path) {
  if (path.empty()) return "<root>";
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '/';
    if (auto* s = std::get_if<std::string>(&path[i])) out += *s;
    else out += std::to_string(std::get<std::size_t>(path[i]));
  }
  return out;
}

std::vector<std::string> format_errors(std::vector<Error> errors, std::size_t limit) {
  std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) { return a.path < b.path; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < errors.size() && i < limit; ++i)
    out.push_back(format_path(errors[i].path) + ": " + errors[i].message);
  return out;
}

}  // namespace corvane::schema
