/*
 * Tests the report formatting helpers: rounding doubles to decimal places and printing them as
 * fixed or shortest text, title-casing underscore codes, parsing ISO-8601 times to the
 * microsecond, and bucketing a time to its hour while keeping the written zone. Each test walks a
 * table of inputs through one function and compares exact results.
 */
#include <gtest/gtest.h>

#include "report/format.h"

namespace corvane::report {
namespace {

// Rounding works on the exact binary value: 2.675 is stored just below 2.675, 0.125 is an exact tie.
TEST(Rounding, NearestDecimalOfTheExactDoubleWithTiesToEven) {
  // Each case gives the rounded double and the fixed text with exactly `places` decimals.
  struct Case {
    double x;
    int places;
    double rounded;
    const char* text;
  } cases[] = {
      {2.675, 2, 2.67, "2.67"},     {0.125, 2, 0.12, "0.12"},   {0.375, 2, 0.38, "0.38"},
      {2.5, 0, 2.0, "2"},           {3.5, 0, 4.0, "4"},         {-2.5, 0, -2.0, "-2"},
      {1.0005, 3, 1.0, "1.000"},    {0.285, 2, 0.28, "0.28"},   {1.15, 1, 1.1, "1.1"},
      {1.25, 1, 1.2, "1.2"},        {0.6, 2, 0.6, "0.60"},      {141.7 / 9.80665, 1, 14.4, "14.4"},
      {141.7 / 9.80665, 0, 14.0, "14"}, {5e-324, 2, 0.0, "0.00"}, {1e22, 1, 1e22, "10000000000000000000000.0"},
  };
  // Traces: 0.375 is exact and a tie, so it goes to even, 0.38. 141.7 / 9.80665 is about 14.4494,
  // giving 14.4 at one place and 14 at none. 5e-324 rounds to zero but still prints two decimals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(round_to(c.x, c.places), c.rounded);
    EXPECT_EQ(fixed(c.x, c.places), c.text);
  }
}

// Whole values keep a single ".0". `0.1 + 0.2` is 0.30000000000000004; `round_to` brings it to the
// double nearest 0.3, which prints as "0.3".
TEST(Rounding, ShortestTextKeepsOneZeroOnWholeValues) {
  EXPECT_EQ(shortest(87.1), "87.1");
  EXPECT_EQ(shortest(60.0), "60.0");
  EXPECT_EQ(shortest(0.0), "0.0");
  EXPECT_EQ(shortest(round_to(0.1 + 0.2, 1)), "0.3");
}

// A digit ends a run of letters, so the X after 2 starts a new run and stays upper case.
TEST(TitleWords, EachRunOfLettersStartsUpperCase) {
  EXPECT_EQ(title_words("CUSTOM_EVENT"), "Custom Event");
  EXPECT_EQ(title_words("AUDIO_EVENT"), "Audio Event");
  EXPECT_EQ(title_words("camera_detection"), "Camera Detection");
  EXPECT_EQ(title_words("EVENT2X_A"), "Event2X A");
  EXPECT_EQ(title_words(""), "");
}

// The rejected inputs include an impossible day, hour 24, a dot with no digits, a one-digit offset
// hour and a space before Z.
TEST(IsoTime, ParsesExactlyToTheMicrosecond) {
  auto a = parse_time("2026-07-15T14:32:05.000001Z");
  auto b = parse_time("2026-07-15T14:32:05Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->utc_micros() - b->utc_micros(), 1);
  // Offsets move the instant; further fraction digits are truncated.
  auto c = parse_time("2026-07-15T16:32:05.0000019+02:00");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->utc_micros(), a->utc_micros());
  for (const char* bad : {"", "2026-07-15", "2026-02-30T10:00:00Z", "2026-07-15T24:00:00Z", "2026-07-15T14:32:05.Z",
                          "2026-07-15T14:32:05+2:00", "2026-07-15T14:32:05 Z", "not a time at all"})
    EXPECT_FALSE(parse_time(bad)) << bad;
}

// The hour is truncated and the zone written as parsed. "Z", "+00:00" and "-00:00" all become "Z",
// "-0800" gains a colon, no zone stays none, and "14:32" gains seconds.
TEST(IsoTime, HourBucketKeepsTheZone) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-07-15T14:32:35.000Z", "2026-07-15T14:00:00Z"},
      {"2026-07-15T14:59:59.999999+00:00", "2026-07-15T14:00:00Z"},
      {"2026-07-15T14:32:35-00:00", "2026-07-15T14:00:00Z"},
      {"2026-07-15T14:32:35+05:30", "2026-07-15T14:00:00+05:30"},
      {"2026-07-15T00:10:00-0800", "2026-07-15T00:00:00-08:00"},
      {"2026-07-15T14:32", "2026-07-15T14:00:00"},
  };
  for (const Case& c : cases) {
    auto t = parse_time(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(hour_bucket(*t), c.out) << c.in;
  }
}

}  // namespace
}  // namespace corvane::report
