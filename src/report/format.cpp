/*
 * Formats numbers and parses and buckets times for the report documents. round_to and fixed both
 * print through fixed_into, so for the same places a rounded value and its shown text agree.
 * round_to reads that text back with from_chars. parse_time checks each field at its fixed
 * position, checks calendar ranges, and keeps the wall-clock time and the optional offset apart.
 * hour_bucket turns the wall-clock time back into a civil date using floor division and writes the
 * offset it carried.
 */
#include "report/format.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/json.h"
#include "core/time.h"

namespace corvane::report {

namespace {

// Largest fixed text: 309 integer digits of DBL_MAX, sign, point and up to 17 places.
constexpr std::size_t FIXED_BUFFER = 360;

std::string_view fixed_into(char* buf, double x, int places) {
  // std::to_chars with a precision works on the exact binary value and rounds ties to even, like a
  // correctly rounded printf, and does not depend on the locale.
  auto r = std::to_chars(buf, buf + FIXED_BUFFER, x, std::chars_format::fixed, places);
  // An error here means the text did not fit in the buffer.
  if (r.ec != std::errc()) throw std::logic_error("cannot format number");
  return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Bytes 0x80 and above count as letters, so UTF-8 sequences stay inside a word and are never
// case-mapped.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80; }

// Reads exactly n digits at pos; a short string or any non-digit fails, and "2024" at 0 with n = 4
// gives 2024.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace

double round_to(double x, int places) {
  if (!std::isfinite(x)) return x;
  char buf[FIXED_BUFFER];
  std::string_view text = fixed_into(buf, x, places);
  double out = 0.0;
  // 0.125 is exact in binary, so with two places the tie goes to the even digit: text "0.12", read
  // back as the double nearest 0.12.
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string fixed(double x, int places) {
  if (!std::isfinite(x)) return json::format_double(x);
  char buf[FIXED_BUFFER];
  return std::string(fixed_into(buf, x, places));
}

std::string shortest(double x) { return json::format_double(x); }

std::string title_words(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  bool in_word = false;
  for (char ch : code) {
    // An underscore becomes a blank, and any non-letter, digits included, ends a word:
    // "ROBOT_ARM2X" gives "Robot Arm2X".
    unsigned char c = static_cast<unsigned char>(ch == '_' ? ' ' : ch);
    if (is_letter(c)) {
      if (c < 0x80) c = static_cast<unsigned char>(in_word ? std::tolower(c) : std::toupper(c));
      in_word = true;
    } else {
      in_word = false;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<IsoTime> parse_time(std::string_view s) {
  int y, mo, d, h, mi, se = 0;
  // Every field before the seconds sits at a fixed offset with a fixed digit count, so
  // "2024-3-05T10:00" is rejected.
  if (s.size() < 16 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi))
    return std::nullopt;
  std::size_t pos = 16;
  std::int64_t micros = 0;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, se)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      std::size_t start = pos;
      // The first fraction digit is worth 100000 microseconds; after six digits scale is 0, so
      // later digits are consumed but add nothing (".5" gives 500000).
      std::int64_t scale = 100000;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        micros += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // A decimal point or comma with no digits after it is rejected.
      if (pos == start) return std::nullopt;
    }
  }
  // Hours and minutes cannot be negative after digits(); second 60 is rejected, as are dates such
  // as February 30.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 59)
    return std::nullopt;

  IsoTime t;
  // Whatever follows the time is the zone; an empty rest leaves offset_seconds unset.
  std::string_view zone = s.substr(pos);
  if (zone == "Z" || zone == "z") {
    t.offset_seconds = 0;
  } else if (!zone.empty()) {
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    int oh = 0, om = 0;
    if (!digits(zone, 1, 2, oh)) return std::nullopt;
    // Three zone forms by length: "+05:30" (6), "+0530" (5) and "+05" (3). "-05:30" gives -19800
    // seconds.
    if (zone.size() == 6 && zone[3] == ':') {
      if (!digits(zone, 4, 2, om)) return std::nullopt;
    } else if (zone.size() == 5) {
      if (!digits(zone, 3, 2, om)) return std::nullopt;
    } else if (zone.size() != 3) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    t.offset_seconds = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  std::int64_t days = timeutil::days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // The offset is not applied here; utc_micros subtracts it when asked.
  t.local_micros = (days * 86400 + h * 3600 + mi * 60 + se) * 1000000 + micros;
  return t;
}

std::string hour_bucket(const IsoTime& t) {
  // Floor division for times before 1970: -1 microsecond is second -1, which is day -1 at hour 23.
  std::int64_t secs = t.local_micros >= 0 ? t.local_micros / 1000000 : -((-t.local_micros + 999999) / 1000000);
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t hour = (secs - days * 86400) / 3600;
  std::int64_t y;
  unsigned m, d;
  timeutil::civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:00:00", static_cast<long long>(y), m, d,
                static_cast<long long>(hour));
  std::string out = buf;
  if (!t.offset_seconds) return out;
  int off = *t.offset_seconds;
  if (off == 0) return out + "Z";
  int a = off < 0 ? -off : off;
  // The absolute offset is split into hours and minutes: -19800 gives -05:30.
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return out + buf;
}

}  // namespace corvane::report
