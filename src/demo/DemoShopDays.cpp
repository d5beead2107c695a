// The demo shop some days on: each day, from the seed alone, a few prices
// move, items sell (deal records dated that day, stock down, sales and views
// up), some orders bring a review, one item in two hundred is taken down and a
// new one is listed.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/DemoRandom.h"
#include "demo/DemoShop.h"

namespace vekt::demo {

namespace {

constexpr std::int64_t kDaySeconds = std::int64_t{24} * 60 * 60;
constexpr std::uint64_t kDayStream = 100;      // per item and day
constexpr std::uint64_t kShopDayStream = 101;  // per day: take-downs and new items

std::string CentsText(int cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d", cents / 100, cents % 100);
    return buf;
}

// A price one step (a tenth) up or down, in whole ten-cent units, never below 1.00.
int MovedPrice(int cents, bool up) {
    const int moved = up ? cents * 11 / 10 : cents * 9 / 10;
    return std::max(100, moved / 10 * 10);
}

}  // namespace

void DemoShop::PassDays() {
    for (int day = 1; day <= options_.day; ++day) PassDay(day);
    for (DemoItem& item : items_) {
        item.dealCount = item.dayZeroDealCount + static_cast<int>(item.laterOrders.size());
        const int fresh = static_cast<int>(item.laterReviews.size());
        item.reviewCount += item.dayZeroReviewListCount + fresh - item.reviewListCount;
        item.reviewListCount = item.dayZeroReviewListCount + fresh;
    }
}

void DemoShop::PassDay(int day) {
    const std::int64_t dayStart = dayZeroNow_ + static_cast<std::int64_t>(day - 1) * kDaySeconds;
    for (DemoItem& item : items_) {
        DemoRandom rng(options_.seed, kDayStream, static_cast<std::uint64_t>(item.index),
                       static_cast<std::uint64_t>(day));
        int cents = static_cast<int>(std::lround(item.price * 100));
        if (rng.Below(30) == 0) {
            cents = MovedPrice(cents, rng.Below(2) == 0);
            item.price = cents / 100.0;
            item.priceText = CentsText(cents);
        }
        const int orders = rng.Below(3) == 0 ? rng.Between(1, 3) : 0;
        std::vector<std::int64_t> times;
        times.reserve(static_cast<std::size_t>(orders));
        for (int k = 0; k < orders; ++k)
            times.push_back(dayStart + 1 +
                            static_cast<std::int64_t>(rng.Real() * (kDaySeconds - 2)));
        std::sort(times.begin(), times.end());
        int units = 0;
        for (std::int64_t time : times) {
            DemoLaterOrder order;
            order.time = time;
            order.amount = rng.Below(5) == 0 ? rng.Between(2, 3) : 1;
            order.cents = cents;
            order.serial = static_cast<int>(item.laterOrders.size());
            item.laterOrders.push_back(order);
            units += order.amount;
            if (rng.Below(2) == 0) {
                // The review comes within the hour, still on the same day.
                const std::int64_t at =
                    std::min(time + rng.Between(60, 3600), dayStart + kDaySeconds - 1);
                item.laterReviews.push_back({at, static_cast<int>(item.laterReviews.size())});
            }
        }
        // Reviews come in any order of their orders; the list stays oldest first.
        std::sort(item.laterReviews.begin(), item.laterReviews.end(),
                  [](const DemoLaterReview& a, const DemoLaterReview& b) {
                      return a.time != b.time ? a.time < b.time : a.serial < b.serial;
                  });
        for (std::size_t k = 0; k < item.laterReviews.size(); ++k)
            item.laterReviews[k].serial = int(k);
        item.sales += units;
        item.stock = std::max(0, item.stock - units);
        item.pageViews += units * rng.Between(3, 20) + rng.Below(30);
        item.favourites += rng.Below(3);
    }

    DemoRandom shopRng(options_.seed, kShopDayStream, static_cast<std::uint64_t>(day));
    const int takeDowns =
        items_.size() >= 20 ? std::max(1, static_cast<int>(items_.size()) / 200) : 0;
    for (int k = 0; k < takeDowns; ++k)
        items_.erase(items_.begin() + shopRng.Below(static_cast<int>(items_.size())));
    const int additions = std::max(1, options_.items / 150);
    for (int k = 0; k < additions && static_cast<int>(items_.size()) < kMaxItems; ++k) {
        DemoItem item = MakeItem(nextIndex_++);
        // Newly listed: nothing sold, reviewed or seen yet.
        item.sales = 0;
        item.pageViews = shopRng.Below(50);
        item.favourites = 0;
        item.shares = 0;
        item.dealCount = item.dayZeroDealCount = 0;
        item.reviewListCount = item.dayZeroReviewListCount = 0;
        item.reviewCount = 0;
        items_.push_back(std::move(item));
    }
}

}  // namespace vekt::demo
