// Schedules: what parses and what is refused, when the next run falls, the
// wait after failed runs, and a clock that went back.

#include <gtest/gtest.h>

#include "store/DateTime.h"
#include "watch/WatchSchedule.h"

namespace vekt::testing {
namespace {

DateTime At(int day, int hour, int minute = 0) {
    return EncodeDateTime({2026, 12, day, hour, minute, 0, 0});
}

std::string Text(DateTime value) {
    return FormatDbDateTime(value);
}

TEST(WatchSchedule, ParsesTheTwoFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    const Case cases[] = {
        {"every 6 hours", "every 6 hours"},
        {"  Every 1 Hour ", "every 1 hour"},
        {"every 720 hours", "every 720 hours"},
        {"daily 08:30", "daily 08:30"},
        {"DAILY 7:05", "daily 07:05"},
        {"daily 00:00", "daily 00:00"},
        {"daily 23:59", "daily 23:59"},
        {"every 0 hours", nullptr},
        {"every -2 hours", nullptr},
        {"every 721 hours", nullptr},
        {"every 1.5 hours", nullptr},
        {"every 99999999999999 hours", nullptr},
        {"daily 25:00", nullptr},
        {"daily 12:60", nullptr},
        {"daily 8", nullptr},
        {"weekly", nullptr},
        {"", nullptr},
        {"every six hours", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ScheduleParse parsed = ParseSchedule(c.text);
        if (c.stored) {
            ASSERT_TRUE(parsed.schedule) << parsed.error;
            EXPECT_EQ(parsed.schedule->Text(), c.stored);
            EXPECT_EQ(ParseSchedule(parsed.schedule->Text()).schedule, parsed.schedule);
        } else {
            EXPECT_FALSE(parsed.schedule);
            EXPECT_FALSE(parsed.error.empty());
        }
    }
    EXPECT_FALSE(EveryHoursSchedule("0").schedule);
    EXPECT_FALSE(DailySchedule("25:00").schedule);
    EXPECT_EQ(DailySchedule("06:00").schedule->Text(), "daily 06:00");
}

TEST(WatchSchedule, ReadsWhatPeopleWriteInAListOfShops) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    const Case cases[] = {
        {"every 24 hours", "every 24 hours"},
        {"daily 08:30", "daily 08:30"},
        {"every 6h", "every 6 hours"},
        {"6h", "every 6 hours"},
        {"12 hours", "every 12 hours"},
        {"24", "every 24 hours"},
        {"每6小时", "every 6 hours"},
        {"每 2 个小时", "every 2 hours"},
        {"8:30", "daily 08:30"},
        {"每天 08:30", "daily 08:30"},
        {"每日7:05", "daily 07:05"},
        {"每天 ０８：３０", "daily 08:30"},
        {"0h", nullptr},
        {"每天 24:00", nullptr},
        {"weekly", nullptr},
        {"every -6h", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ScheduleParse parsed = ParseScheduleAsTyped(c.text);
        if (c.stored) {
            ASSERT_TRUE(parsed.schedule) << parsed.error;
            EXPECT_EQ(parsed.schedule->Text(), c.stored);
        } else {
            EXPECT_FALSE(parsed.schedule);
            EXPECT_FALSE(parsed.error.empty());
        }
    }
}

TEST(WatchSchedule, NextRunFollowsTheScheduleFromTheRun) {
    const WatchSchedule every6 = *ParseSchedule("every 6 hours").schedule;
    const WatchSchedule daily830 = *ParseSchedule("daily 08:30").schedule;
    struct Case {
        const char* name;
        const WatchSchedule& schedule;
        DateTime start, end, expected;
    };
    const Case cases[] = {
        // From the run's start, so the time a run takes does not creep in...
        {"every: start + interval", every6, At(16, 10), At(16, 10, 20), At(16, 16)},
        // ...unless the run took longer than the interval.
        {"every: long run", every6, At(16, 10), At(16, 17), At(16, 17)},
        {"daily: later today", daily830, At(16, 6), At(16, 6, 10), At(16, 8, 30)},
        {"daily: tomorrow", daily830, At(16, 8, 30), At(16, 8, 45), At(17, 8, 30)},
        {"daily: ended on the minute", daily830, At(16, 8), At(16, 8, 30), At(17, 8, 30)},
        {"daily: past the month's end", daily830, At(31, 9), At(31, 9, 5),
         EncodeDateTime({2027, 1, 1, 8, 30, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.schedule.NextRun(c.start, c.end)), Text(c.expected));
    }
    EXPECT_EQ(Text(every6.FirstRun(At(16, 10))), Text(At(16, 10)));
    EXPECT_EQ(Text(daily830.FirstRun(At(16, 10))), Text(At(17, 8, 30)));
}

TEST(WatchSchedule, FailedRunsWaitLongerEachTimeUpToTheInterval) {
    const WatchSchedule every6 = *ParseSchedule("every 6 hours").schedule;
    const WatchSchedule every1 = *ParseSchedule("every 1 hour").schedule;
    const WatchSchedule daily = *ParseSchedule("daily 03:00").schedule;
    const DateTime now = At(16, 12);
    struct Case {
        const WatchSchedule& schedule;
        int failuresBefore;
        int minutes;
    };
    const Case cases[] = {
        {every6, 0, 30},  {every6, 1, 60},   {every6, 2, 120}, {every6, 3, 240},
        {every6, 4, 360}, {every6, 40, 360}, {every1, 0, 30},  {every1, 1, 60},
        {every1, 5, 60},  {daily, 5, 960},   {daily, 6, 1440}, {daily, 1000, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule.Text() + " after " + std::to_string(c.failuresBefore));
        EXPECT_EQ(Text(RetryAfterFailure(c.schedule, c.failuresBefore, now)),
                  Text(now + c.minutes / 1440.0));
    }
}

TEST(WatchSchedule, TellsWhenTheClockWentBack) {
    const WatchSchedule every6 = *ParseSchedule("every 6 hours").schedule;
    const WatchSchedule daily = *ParseSchedule("daily 03:00").schedule;
    const DateTime now = At(16, 12);
    EXPECT_FALSE(ClockWentBack(every6, At(16, 18), now));
    EXPECT_FALSE(ClockWentBack(every6, At(16, 1), now));  // overdue is no jump
    EXPECT_TRUE(ClockWentBack(every6, At(16, 19), now));
    EXPECT_FALSE(ClockWentBack(daily, At(17, 3), now));
    EXPECT_TRUE(ClockWentBack(daily, At(20, 3), now));
}

}  // namespace
}  // namespace vekt::testing
