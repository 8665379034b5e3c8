// Number and time forms used by the report documents.
//
// Rounding to n places gives the n-place decimal nearest to the exact binary value of the double (exact ties
// go to the even digit), read back as a double: 2.675 rounds to 2.67 because the double nearest 2.675 lies
// just below it. Texts that show a stated number of places use the same rounding; texts without stated
// places use the shortest round-trip form with ".0" for whole values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::report {

// `x` rounded to `places` decimal places (0 to 17), as a double.
double round_to(double x, int places);

// `x` written with exactly `places` decimals ("0.60", "14", "2.4"); no point when `places` is 0.
std::string fixed(double x, int places);

// Shortest text that reads back as `x`, with ".0" on whole values ("87.1", "60.0", "0.0").
std::string shortest(double x);

// Codes shown as words: underscores become blanks and each run of letters starts upper case with the rest
// lower case ("CUSTOM_EVENT" gives "Custom Event", "AUDIO_EVENT" gives "Audio Event").
std::string title_words(std::string_view code);

// An ISO 8601 date-time as read by the report: "YYYY-MM-DD", "T" (or a blank), "HH:MM[:SS[.fraction]]" and
// an optional zone ("Z", "+HH:MM", "+HHMM" or "+HH", or "-" forms). Fractions beyond microseconds are
// truncated.
struct IsoTime {
  std::int64_t local_micros = 0;          // wall-clock time as written, in microseconds since 1970
  std::optional<int> offset_seconds;      // nothing when the text names no zone
  // The instant in microseconds since 1970 UTC (a time without a zone is taken as UTC).
  std::int64_t utc_micros() const { return local_micros - static_cast<std::int64_t>(offset_seconds.value_or(0)) * 1000000; }
};
std::optional<IsoTime> parse_time(std::string_view text);

// The start of the hour holding `t`, written "YYYY-MM-DDTHH:00:00" followed by "Z" for a zero offset, the
// offset as "+HH:MM" for any other one, and nothing for a time without a zone.
std::string hour_bucket(const IsoTime& t);

}  // namespace corvane::report
