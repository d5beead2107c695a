#include <gtest/gtest.h>

#include "itemlist/ItemFixture.h"
#include "report/ItemPeriod.h"

namespace vekt {
namespace {

using testing::At;

struct BoundsCase {
    const char* name;
    PeriodKind kind;
    DateTime now;
    std::optional<DateTime> lower;
    std::optional<DateTime> upper;
};

TEST(ItemPeriod, ItemBoundsOfEveryKind) {
    const DateTime chosen = At(2012, 6, 26, 15, 0);
    const BoundsCase cases[] = {
        {"all", PeriodKind::All, At(2024, 5, 15, 10, 30), std::nullopt, std::nullopt},
        {"week", PeriodKind::LastWeek, At(2024, 5, 15, 10, 30), At(2024, 5, 8), std::nullopt},
        {"week over a year end", PeriodKind::LastWeek, At(2024, 1, 3, 23, 59), At(2023, 12, 27),
         std::nullopt},
        {"month", PeriodKind::LastMonth, At(2024, 5, 15, 10, 30), At(2024, 4, 15), std::nullopt},
        {"month over February", PeriodKind::LastMonth, At(2024, 3, 1, 0, 0), At(2024, 1, 31),
         std::nullopt},
        {"this week, Wednesday", PeriodKind::ThisWeek, At(2024, 5, 15, 10, 30), At(2024, 5, 13),
         std::nullopt},
        {"this week, Monday", PeriodKind::ThisWeek, At(2024, 5, 13, 0, 0, 1), At(2024, 5, 13),
         std::nullopt},
        {"this week, Sunday", PeriodKind::ThisWeek, At(2024, 5, 19, 23, 0), At(2024, 5, 13),
         std::nullopt},
        {"this week across months", PeriodKind::ThisWeek, At(2024, 6, 1, 8, 0), At(2024, 5, 27),
         std::nullopt},
        {"this month", PeriodKind::ThisMonth, At(2024, 5, 15, 10, 30), At(2024, 5, 1),
         std::nullopt},
        {"this month, the first", PeriodKind::ThisMonth, At(2024, 5, 1, 9, 0), At(2024, 5, 1),
         std::nullopt},
        {"this month, January", PeriodKind::ThisMonth, At(2025, 1, 31, 9, 0), At(2025, 1, 1),
         std::nullopt},
        {"day", PeriodKind::Day, At(2024, 5, 15, 10, 30), At(2012, 6, 26), At(2012, 6, 27)},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodBounds b = ItemBounds(c.kind, c.now, chosen);
        EXPECT_EQ(b.lower, c.lower);
        EXPECT_EQ(b.upper, c.upper);
    }
}

TEST(ItemPeriod, DetailBoundsFollowTheKindButNotTheChosenDay) {
    const DateTime now = At(2024, 5, 13, 7, 0);  // a Monday
    EXPECT_EQ(DetailBounds(PeriodKind::ThisWeek, now).lower, At(2024, 5, 13));
    EXPECT_EQ(DetailBounds(PeriodKind::LastWeek, now).lower, At(2024, 5, 6));
    EXPECT_EQ(DetailBounds(PeriodKind::ThisMonth, now).lower, At(2024, 5, 1));
    for (PeriodKind unlimited : {PeriodKind::All, PeriodKind::Day}) {
        PeriodBounds b = DetailBounds(unlimited, now);
        EXPECT_FALSE(b.lower);
        EXPECT_FALSE(b.upper);
    }
}

TEST(ItemPeriod, NeverSoldIsOutsideEveryLimitedPeriod) {
    const DateTime now = At(2024, 5, 15, 10, 30);
    EXPECT_TRUE(ItemBounds(PeriodKind::All, now, now).Contains(0));
    for (PeriodKind kind : {PeriodKind::LastWeek, PeriodKind::LastMonth, PeriodKind::ThisWeek,
                            PeriodKind::ThisMonth, PeriodKind::Day})
        EXPECT_FALSE(ItemBounds(kind, now, now).Contains(0)) << static_cast<int>(kind);
}

}  // namespace
}  // namespace vekt
