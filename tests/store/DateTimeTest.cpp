#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "store/DateTime.h"

using namespace vekt;

TEST(DateTimeTest, DayZeroAndKnownDates) {
    EXPECT_EQ(FormatDbDateTime(0), "1899-12-30 00:00:00.000");
    EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1}), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({2012, 6, 26}), 41086.0);
    EXPECT_EQ(FormatDbDateTime(EncodeDateTime({2026, 12, 15, 23, 59, 59, 999})),
              "2026-12-15 23:59:59.999");
    EXPECT_EQ(MakeSid(EncodeDateTime({2026, 1, 2, 3, 4, 5, 6})), "20260102030405006");
    EXPECT_DOUBLE_EQ(DateOf(EncodeDateTime({2026, 3, 1, 18, 30})), EncodeDateTime({2026, 3, 1}));
}

TEST(DateTimeTest, ImpossibleDatesAreRefused) {
    DateTime out = 7;
    EXPECT_FALSE(TryEncodeDateTime({2026, 2, 29}, out));
    EXPECT_TRUE(TryEncodeDateTime({2024, 2, 29}, out));
    EXPECT_FALSE(TryEncodeDateTime({2026, 13, 1}, out));
    EXPECT_FALSE(TryEncodeDateTime({2026, 1, 1, 24}, out));
    EXPECT_THROW(EncodeDateTime({2026, 4, 31}), std::invalid_argument);
}

TEST(DateTimeTest, ParsesWhatItFormatsAndShorterForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
    } cases[] = {
        {"2026-12-15 08:09:10.123", true, "2026-12-15 08:09:10.123"},
        {"2026-12-15 08:09:10", true, "2026-12-15 08:09:10.000"},
        {"2026-12-15 08:09", true, "2026-12-15 08:09:00.000"},
        {"2026-12-15", true, "2026-12-15 00:00:00.000"},
        {"2026-12-15 08:09:10.5", true, "2026-12-15 08:09:10.500"},
        {"2026-02-30", false, ""},
        {"garbage", false, ""},
        {"2026-12-15 8:09", false, ""},
    };
    for (const Case& c : cases) {
        DateTime value = 0;
        EXPECT_EQ(ParseDbDateTime(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(FormatDbDateTime(value), c.formatted) << c.text;
        }
    }
}

namespace vekt {
namespace {

// Times are written digit by digit where every field fits its width, by
// printf otherwise: both give what printf gives, over days of many years
// and times of day down to the millisecond, and far outside them.
TEST(DateTimeText, WrittenAsPrintfWritesIt) {
    std::vector<DateTime> values = {0, -1, -0.5, 1e-9, 2958465.99999999, 2958466, 3e6, -7e5, 1e9};
    for (DateTime day = -700000; day < 3000000; day += 997.37) values.push_back(day);
    for (int ms = 0; ms < 86400000; ms += 86399) values.push_back(45000 + ms / 86400000.0);
    for (const DateTime value : values) {
        const DateTimeParts p = DecodeDateTime(value);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year,
                      p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
        EXPECT_EQ(FormatDbDateTime(value), expected) << value;
    }
}

}  // namespace
}  // namespace vekt
