#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/DateTime.h"

namespace vekt {

// When a watched shop is harvested: every N hours, or daily at HH:MM local time.
struct WatchSchedule {
    enum class Kind { EveryHours, Daily };
    Kind kind = Kind::EveryHours;
    int hours = 24;            // EveryHours: 1..kMaxEveryHours
    int hour = 0, minute = 0;  // Daily

    static constexpr int kMaxEveryHours = 24 * 30;

    // "every 6 hours" (or "every 1 hour"), "daily 08:30": the stored form, read back by
    // ParseSchedule.
    std::string Text() const;
    // The time between two runs, in days (a day for Daily).
    double IntervalDays() const;
    // The next run after a run that started at `start` and ended at `end`:
    // EveryHours: start + N hours, or `end` when the run took longer;
    // Daily: the first HH:MM after `end`.
    DateTime NextRun(DateTime start, DateTime end) const;
    // When a new entry first falls due: at once for EveryHours (the first
    // snapshot is the baseline of every later comparison), at the next HH:MM for Daily.
    DateTime FirstRun(DateTime now) const;

    friend bool operator==(const WatchSchedule&, const WatchSchedule&) = default;
};

// A schedule, or why the text is not one (UTF-8, one line).
struct ScheduleParse {
    std::optional<WatchSchedule> schedule;
    std::string error;
};

// Reads "every N hours" / "every N hour" / "daily HH:MM" (spaces around and
// letter case do not matter).
ScheduleParse ParseSchedule(std::string_view text);
// A schedule as a person writes it in a list of shops: the stored forms, and
// "every 6h", "6h", "6 hours", "6", "每6小时", "daily 8:30", "08:30",
// "每天 08:30", with the full-width digits and colon of a Chinese input method.
ScheduleParse ParseScheduleAsTyped(std::string_view text);
// The value of --every HOURS: a whole number 1..kMaxEveryHours.
ScheduleParse EveryHoursSchedule(std::string_view hours);
// The value of --daily HH:MM: 00:00..23:59.
ScheduleParse DailySchedule(std::string_view hhmm);

// The next run of an entry whose schedule became `schedule`: counted from
// its last run (stored text); a shop never run keeps `nextRunAt`, or, on a
// daily schedule, goes at the next HH:MM after `now`.
std::string NextRunAfterNewSchedule(const WatchSchedule& schedule, const std::string& lastRunAt,
                                    const std::string& nextRunAt, DateTime now);

// When a run that failed or ended blocked is tried again: after
// min(interval, 30 min x 2^failuresBefore), where failuresBefore counts the
// failed runs in a row before this one (so the first retry comes after 30 minutes).
DateTime RetryAfterFailure(const WatchSchedule& schedule, int failuresBefore, DateTime now);

// True when a stored next run lies further ahead of `now` than one interval
// (and a minute): the clock went back since it was set.
bool ClockWentBack(const WatchSchedule& schedule, DateTime nextRun, DateTime now);

}  // namespace vekt
