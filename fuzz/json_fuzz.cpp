// Fuzzes the JSON reader and writers: any input either parses or is refused with ParseError; what parses
// must write and read back to the same value, and canonical bytes (when they exist) must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "records/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::json::Value v;
  try {
    v = corvane::json::parse(text);
  } catch (const corvane::json::ParseError&) {
    return 0;
  }
  std::string pretty = corvane::json::pretty(v);
  corvane::json::Value again = corvane::json::parse(pretty);
  try {
    std::string canon = corvane::json::canonical(v);
    if (corvane::json::canonical(corvane::json::parse(canon)) != canon) std::abort();
    if (corvane::json::canonical(again) != canon) std::abort();
    corvane::records::verify_seal(v);
  } catch (const corvane::json::CanonicalError&) {
  }
  return 0;
}
