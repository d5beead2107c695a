#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vekt {

// Date-times are days and fractions of a day since 1899-12-30 00:00 local
// time; 0 means "no time at all". In the database they are text
// "YYYY-MM-DD HH:MM:SS.SSS", which sorts and compares like the value.
using DateTime = double;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Builds a date-time; returns false (and leaves `out` alone) for an impossible date or time.
bool TryEncodeDateTime(const DateTimeParts& parts, DateTime& out);
// Like TryEncodeDateTime, but throws std::invalid_argument for an impossible date or time.
DateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(DateTime value);

// The current local time, to the millisecond.
DateTime NowDateTime();
// Local time of a system-clock instant.
DateTime ToDateTime(std::chrono::system_clock::time_point instant);

// "YYYY-MM-DD HH:MM:SS.SSS"; 0 gives "1899-12-30 00:00:00.000".
std::string FormatDbDateTime(DateTime value);
// Reads "YYYY-MM-DD[ HH:MM[:SS[.SSS]]]"; returns false for anything else.
bool ParseDbDateTime(std::string_view text, DateTime& out);
// A stored date-time text as a value; 0 (no time) for text that is none.
DateTime StoredDateTime(std::string_view text);

// Midnight of the day that holds `value`.
DateTime DateOf(DateTime value);

// A snapshot id: the moment formatted "yyyymmddhhmmsszzz" (17 digits).
std::string MakeSid(DateTime moment);

}  // namespace vekt
