#pragma once

#include "store/DateTime.h"
#include "store/PeriodBounds.h"

namespace vekt {

// The period kinds of the item list. The numbers are the kinds' own numbers.
enum class PeriodKind : int {
    All = 0,        // "所有数据" and every click on a snapshot
    LastWeek = 1,   // "最近一周": today minus 7 days
    LastMonth = 2,  // "最近一月": today minus 30 days
    ThisWeek = 4,   // "本周数据": from the Monday of the current week
    ThisMonth = 5,  // "本月数据": from the first day of the current month
    Day = 11,       // "本天数据": the day chosen in the day picker
};

// The bounds on an item's last sale for `kind`, as of `now`; `chosenDay` is
// the day picker's date (used by kind 11 only). Every bound is a midnight.
PeriodBounds ItemBounds(PeriodKind kind, DateTime now, DateTime chosenDay);

// The bounds on the deal records' and reviews' times for `kind`, as of
// `now`. Kind 11 limits only the items, not their details.
PeriodBounds DetailBounds(PeriodKind kind, DateTime now);

// Midnight of the Monday of the week that holds `value`.
DateTime MondayOf(DateTime value);
// Midnight of the first day of the month that holds `value`.
DateTime FirstOfMonth(DateTime value);

}  // namespace vekt
