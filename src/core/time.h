// UTC times as ISO 8601 text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::timeutil {

using Micros = std::int64_t;  // microseconds since 1970-01-01T00:00:00Z

Micros now_micros();

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// "2026-07-15T14:32:40.123456Z"; the fraction and its point are left out when it is exactly zero.
std::string iso_micros(Micros t);
inline std::string utc_now_iso() { return iso_micros(now_micros()); }

// "2026-07-15T14:32:05.000Z": exactly three fraction digits, truncated to the millisecond.
std::string iso_millis(Micros t);

// "20260715": the UTC calendar date as eight digits.
std::string date_digits(Micros t);

// Parses an ISO 8601 UTC time ("YYYY-MM-DDTHH:MM:SS[.fraction](Z|+00:00)"), exact to the microsecond
// (further fraction digits are truncated). Nothing when the text is not such a time.
std::optional<Micros> parse_iso(std::string_view text);

}  // namespace corvane::timeutil
