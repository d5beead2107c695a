// The demo shop some days on (--day N): the same seller and item ids, moved
// prices, sold stock, new deal records and reviews dated within those days,
// items added and taken down; day 0 is the shop unchanged.

#include <gtest/gtest.h>

#include <map>

#include "demo/DemoShop.h"

namespace vekt::demo {
namespace {

constexpr std::int64_t kNow = 1765900800;  // a fixed reference moment
constexpr std::int64_t kDay = 24 * 60 * 60;

DemoShop Shop(int day, int items = 300) {
    DemoShopOptions o;
    o.seed = 7;
    o.items = items;
    o.now = kNow;
    o.day = day;
    return DemoShop(o);
}

std::string RecordKey(const DemoDealRecord& d) {
    return d.buyer + "|" + d.priceText + "|" + std::to_string(d.amount) + "|" + d.buyTimeText +
           "|" + d.sku;
}

TEST(DemoDayTest, DayZeroIsTheShopUnchanged) {
    DemoShopOptions o;
    o.seed = 7;
    o.items = 50;
    o.now = kNow;
    const DemoShop plain(o);
    const DemoShop day0 = Shop(0, 50);
    ASSERT_EQ(plain.Items().size(), day0.Items().size());
    EXPECT_EQ(day0.Now(), kNow);
    for (std::size_t i = 0; i < plain.Items().size(); ++i) {
        const DemoItem &a = plain.Items()[i], &b = day0.Items()[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.priceText, b.priceText);
        EXPECT_EQ(a.dealCount, b.dealCount);
        const auto ra = plain.DealRecords(a), rb = day0.DealRecords(b);
        for (std::size_t k = 0; k < ra.size(); ++k) EXPECT_EQ(RecordKey(ra[k]), RecordKey(rb[k]));
    }
}

TEST(DemoDayTest, ThreeDaysOnTheSameShopHasMovedOn) {
    const DemoShop before = Shop(0), after = Shop(3);
    EXPECT_EQ(before.Nick(), after.Nick());
    EXPECT_EQ(before.UserId(), after.UserId());
    EXPECT_EQ(after.Now(), kNow + 3 * kDay);

    int kept = 0, priceMoves = 0, removed = 0, sold = 0, reviewed = 0;
    for (const DemoItem& old : before.Items()) {
        const DemoItem* now = after.FindItem(old.id);
        if (!now) {
            ++removed;
            continue;
        }
        ++kept;
        EXPECT_EQ(now->title, old.title);
        if (now->priceText != old.priceText) ++priceMoves;
        EXPECT_LE(now->stock, old.stock);
        EXPECT_GE(now->sales, old.sales);
        EXPECT_GE(now->pageViews, old.pageViews);
        EXPECT_GE(now->reviewCount - now->reviewListCount, old.reviewCount - old.reviewListCount);
        // The records of day 0 stay, after the new ones, which fall within the three days.
        const auto oldRecords = before.DealRecords(old);
        const auto newRecords = after.DealRecords(*now);
        ASSERT_GE(newRecords.size(), oldRecords.size());
        const std::size_t fresh = newRecords.size() - oldRecords.size();
        int units = 0;
        for (std::size_t k = 0; k < newRecords.size(); ++k) {
            if (k < fresh) {
                EXPECT_GT(newRecords[k].buyTime, kNow);
                EXPECT_LE(newRecords[k].buyTime, kNow + 3 * kDay);
                units += newRecords[k].amount;
            } else {
                EXPECT_EQ(RecordKey(newRecords[k]), RecordKey(oldRecords[k - fresh]));
            }
            if (k > 0) {
                EXPECT_GE(newRecords[k - 1].buyTime, newRecords[k].buyTime);
            }
        }
        EXPECT_EQ(now->sales - old.sales, units) << "sales grow by the units sold";
        EXPECT_EQ(old.stock - now->stock, std::min(old.stock, units));
        if (fresh > 0) ++sold;
        const auto reviews = after.Reviews(*now);
        const std::size_t freshReviews = reviews.size() - before.Reviews(old).size();
        for (std::size_t k = 0; k < freshReviews; ++k) EXPECT_GT(reviews[k].date, kNow);
        if (freshReviews > 0) ++reviewed;
    }
    int added = 0;
    for (const DemoItem& item : after.Items())
        if (!before.FindItem(item.id)) ++added;
    EXPECT_GT(priceMoves, 0);
    EXPECT_LT(priceMoves, kept / 5) << "a few prices, not most";
    EXPECT_GT(sold, kept / 4);
    EXPECT_GT(reviewed, 0);
    EXPECT_GE(removed, 1);
    EXPECT_LE(removed, 10);
    EXPECT_GE(added, 1);
    EXPECT_LE(added, 10);
    // Ids still grow along the list, so a lookup finds every item.
    for (std::size_t i = 1; i < after.Items().size(); ++i) {
        const DemoItem& item = after.Items()[i];
        EXPECT_EQ(after.FindItem(item.id), &item);
    }
}

TEST(DemoDayTest, TheSeedAloneDecidesAndLaterDaysExtendEarlierOnes) {
    const DemoShop a = Shop(3), b = Shop(3), c = Shop(5);
    ASSERT_EQ(a.Items().size(), b.Items().size());
    std::map<std::string, std::vector<std::string>> onDay3;
    for (std::size_t i = 0; i < a.Items().size(); ++i) {
        const auto ra = a.DealRecords(a.Items()[i]), rb = b.DealRecords(b.Items()[i]);
        ASSERT_EQ(ra.size(), rb.size());
        for (std::size_t k = 0; k < ra.size(); ++k) EXPECT_EQ(RecordKey(ra[k]), RecordKey(rb[k]));
    }
    // An item's records on day 5 end with those it held on day 3.
    int compared = 0;
    for (const DemoItem& item : a.Items()) {
        const DemoItem* later = c.FindItem(item.id);
        if (!later) continue;
        const auto r3 = a.DealRecords(item), r5 = c.DealRecords(*later);
        ASSERT_GE(r5.size(), r3.size());
        for (std::size_t k = 0; k < r3.size(); ++k)
            EXPECT_EQ(RecordKey(r5[r5.size() - r3.size() + k]), RecordKey(r3[k]));
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

TEST(DemoDayTest, DaysOutsideTheRangeAreRefused) {
    EXPECT_THROW(Shop(-1), std::invalid_argument);
    EXPECT_THROW(Shop(DemoShop::kMaxDay + 1), std::invalid_argument);
    EXPECT_NO_THROW(Shop(DemoShop::kMaxDay, 20));
}

}  // namespace
}  // namespace vekt::demo
