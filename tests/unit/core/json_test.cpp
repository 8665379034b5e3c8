#include <gtest/gtest.h>
#include "core/json.h"
using namespace corvane::json;
TEST(JsonSmoke, RoundTrip) {
  Value v = parse(R"({"a":[1,2.5,"x\u00e9"],"b":null})");
  EXPECT_EQ(canonical(v), "{\"a\":[1,2.5,\"x\xc3\xa9\"],\"b\":null}");
}
