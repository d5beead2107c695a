#include "report/ItemPeriod.h"

#include <cmath>

namespace vekt {

DateTime MondayOf(DateTime value) {
    DateTime day = DateOf(value);
    // Day 2 of the scale, 1900-01-01, was a Monday.
    long n = static_cast<long>(std::floor(day));
    long sinceMonday = ((n - 2) % 7 + 7) % 7;
    return day - static_cast<double>(sinceMonday);
}

DateTime FirstOfMonth(DateTime value) {
    DateTimeParts parts = DecodeDateTime(value);
    DateTimeParts first;
    first.year = parts.year;
    first.month = parts.month;
    first.day = 1;
    return EncodeDateTime(first);
}

namespace {

// The lower bound that kinds 1, 2, 4 and 5 share for items and details.
std::optional<DateTime> SinceBound(PeriodKind kind, DateTime now) {
    switch (kind) {
        case PeriodKind::LastWeek:
            return DateOf(now) - 7;
        case PeriodKind::LastMonth:
            return DateOf(now) - 30;
        case PeriodKind::ThisWeek:
            return MondayOf(now);
        case PeriodKind::ThisMonth:
            return FirstOfMonth(now);
        case PeriodKind::All:
        case PeriodKind::Day:
            break;
    }
    return std::nullopt;
}

}  // namespace

PeriodBounds ItemBounds(PeriodKind kind, DateTime now, DateTime chosenDay) {
    if (kind == PeriodKind::Day) {
        DateTime day = DateOf(chosenDay);
        return {day, day + 1};
    }
    return {SinceBound(kind, now), std::nullopt};
}

PeriodBounds DetailBounds(PeriodKind kind, DateTime now) {
    return {SinceBound(kind, now), std::nullopt};
}

}  // namespace vekt
