/*
 * Converts between a signed count of microseconds since the Unix epoch and UTC calendar text,
 * using integer arithmetic only. split floors the count into whole seconds and days so that times
 * before 1970 still get a non-negative time of day, then turns the day count into a date with
 * civil_from_days. The three formatters print those parts. parse_iso takes the reverse path
 * through days_from_civil.
 */
#include "core/time.h"

#include <cstdio>

namespace corvane::timeutil {

namespace {
// Broken-down UTC time as split returns it; hour, minute and second are within a day, and micros
// is always 0..999999.
struct Parts {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
  std::int64_t micros;
};

Parts split(Micros t) {
  // Floor division rather than truncation toward zero: for t = -1 it gives secs = -((1 + 999999) /
  // 1000000) = -1 and micros = -1 + 1000000 = 999999, so the remainder never goes negative.
  std::int64_t secs = t >= 0 ? t / 1000000 : -((-t + 999999) / 1000000);
  std::int64_t micros = t - secs * 1000000;
  // Same floor for days, keeping rem in 0..86399; secs = -1 gives days = -1 and rem = 86399, which
  // prints as 23:59:59 on 1969-12-31.
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t rem = secs - days * 86400;
  Parts p{};
  civil_from_days(days, p.year, p.month, p.day);
  p.hour = static_cast<unsigned>(rem / 3600);
  p.minute = static_cast<unsigned>(rem / 60 % 60);
  p.second = static_cast<unsigned>(rem % 60);
  p.micros = micros;
  return p;
}

// Reads exactly n ASCII digits starting at pos into out. It fails when the text is too short or
// any character is not a digit, and out may be partly written on failure. Callers pass n of at
// most 4, so out cannot overflow.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}
}  // namespace

// Howard Hinnant's algorithms for the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts January and February as months 11 and 12 of the previous year, so the leap day falls at
  // the very end of a year; the bool subtracts 0 or 1.
  y -= m <= 2;
  // Floor division into 400-year eras, so years below zero land in the right era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year; (153 * mp + 2) / 5 yields the running month lengths 31, 30, 31,
  // 30, 31. For March 1, mp = 0 gives doy 0; for January 1, mp = 10 gives (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant rebases day 0 from 0000-03-01 to the epoch: for 1970-01-01, y = 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifts day 0 to 0000-03-01 and floors into 146097-day eras, so negative day counts map
  // correctly.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days that came before within the era (every 1460, 36524 and 146096 days)
  // before dividing by 365, which gives the year of the era, 0..399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0..11; this maps it back to 1..12, and the next line adds back
  // the year taken away for January and February.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// System clock time truncated to whole microseconds.
Micros now_micros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Years below 1000 are zero-padded to four digits; the 64-byte buffer holds any int64 year.
std::string iso_micros(Micros t) {
  Parts p = split(t);
  char buf[64];
  if (p.micros == 0)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(p.year), p.month,
                  p.day, p.hour, p.minute, p.second);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%06lldZ", static_cast<long long>(p.year),
                  p.month, p.day, p.hour, p.minute, p.second, static_cast<long long>(p.micros));
  return buf;
}

// Since split keeps micros non-negative, dividing by 1000 always rounds down: 999999 µs prints as
// .999.
std::string iso_millis(Micros t) {
  Parts p = split(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03lldZ", static_cast<long long>(p.year), p.month,
                p.day, p.hour, p.minute, p.second, static_cast<long long>(p.micros / 1000));
  return buf;
}

std::string date_digits(Micros t) {
  Parts p = split(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02u", static_cast<long long>(p.year), p.month, p.day);
  return buf;
}

// The first digits() call checks its own length; the size check must come before any s[4] or later
// index, and the short-circuit keeps that order.
std::optional<Micros> parse_iso(std::string_view s) {
  unsigned y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  // Second 60 is refused, so leap seconds do not parse.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t micros = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first fraction digit is worth 100000 µs. After six digits scale reaches 0, and further
    // digits are still consumed but add nothing: ".1234567" gives 123456.
    int scale = 100000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (scale > 0) {
        micros += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    // A point with no digits after it is refused.
    if (pos == start) return std::nullopt;
  }
  std::string_view zone = s.substr(pos);
  // Only "Z", "z" or "+00:00" may follow. Any other offset, trailing text or a missing zone gives
  // nothing.
  if (zone != "Z" && zone != "+00:00" && zone != "z") return std::nullopt;
  std::int64_t days = days_from_civil(y, mo, d);
  // Example: "1970-01-02T00:00:01.5Z" gives days 1, so (86400 + 1) * 1000000 + 500000 =
  // 86401500000.
  return ((days * 86400 + h * 3600 + mi * 60 + se) * 1000000) + micros;
}

}  // namespace corvane::timeutil
