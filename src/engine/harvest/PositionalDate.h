#pragma once

#include <string_view>

#include "store/DateTime.h"

namespace vekt {

// The marketplace's time texts ("2013-04-05 18:07:09") read by character
// positions, counted from 1: year 1-4 (default 1900), month 6-7 and day 9-10
// (default 1), hour 12-13, minute 15-16, second 18-19 (default 0). A field
// that is missing or not a number takes its default. Throws
// std::invalid_argument when the fields make no valid date and time.
DateTime DateTimeFromPositions(std::string_view text);

}  // namespace vekt
