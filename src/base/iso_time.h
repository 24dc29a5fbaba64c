// ISO 8601 date-times as Kaggle writes them ("2025-01-06T08:30:05.123456789Z"), read once here
// for every place that shows or compares one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

/// A date and time as written, with no zone conversion.
struct IsoTime {
  enum class Zone { None, Z, Offset };

  int year = 1, month = 1, day = 1;
  bool has_time = false;  ///< false for a date alone (midnight)
  int hour = 0, minute = 0, second = 0;
  int nanosecond = 0;  ///< the fraction's first nine digits; later ones are cut
  Zone zone = Zone::None;
  char offset_sign = '+';  ///< with Zone::Offset, as written ("-00:00" stays "-")
  int offset_minutes = 0;  ///< with Zone::Offset, 0 to 23:59

  bool operator==(const IsoTime&) const = default;
};

/// Reads "YYYY-MM-DD", optionally followed by "T", "t" or a blank and "HH:MM", ":SS" and a
/// fraction of any length after "." or ",", then optionally "Z", "z", "+HH", "+HHMM" or
/// "+HH:MM" (or "-"). Blanks around the text are ignored. Nothing for any other text or for a
/// date or time that does not exist (February 30th, hour 24, second 60).
std::optional<IsoTime> iso8601(std::string_view text);

/// Seconds since the Unix epoch, the fraction included; a time without a zone counts as UTC.
double epoch_seconds(const IsoTime& t);

/// Python's datetime.isoformat(sep): "YYYY-MM-DD{sep}HH:MM:SS", ".ffffff" when the microseconds
/// are not zero, "+00:00" for "Z" and "+HH:MM" for an offset.
std::string isoformat(const IsoTime& t, char sep = 'T');

}  // namespace base
