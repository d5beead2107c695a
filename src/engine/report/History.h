#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/ItemDefaults.h"

namespace vekt {

class ReportStore;

// One snapshot of a seller, totals over its distinct items (lowest-ID row of
// each). `complete` is false for a snapshot whose run did not read the shop
// to the end; a snapshot from before run records counts as complete.
struct ShopHistoryPoint {
    std::string sid, added;  // added: the stored AddTime text
    std::int64_t itemCount = 0, sales30dTotal = 0;
    double salesAmountTotal = 0;
    std::optional<double> avgPrice;  // none without items
    bool complete = true;
    // Items the run tried and could not read (failed or blocked): a complete
    // run with any of them has a gap, and its totals miss those items.
    std::int64_t itemsNotRead = 0;
    // Items whose 30-day sales, sales amount or price a `partial` issue names
    // as not read (stored as 0): left out of those totals and of the average.
    std::int64_t itemsWithFiguresNotRead{};
};

// One snapshot of a seller that holds the item.
struct ItemHistoryPoint {
    std::string sid, added;
    double price = 0;
    std::int64_t sales30d = 0, stock = 0, reviews = 0, views = 0, favourites = 0;
    bool complete = true;
    std::int64_t itemsNotRead = 0;  // of the snapshot's run, as above
    // The figures a `partial` issue of the item names as not read there:
    // their values above are the stored 0, never to be shown as a number.
    FigureSet notRead{};
};

// Every snapshot of the seller (by WWName), by harvest time.
std::vector<ShopHistoryPoint> SellerHistory(ReportStore& store, const std::string& seller);
// Every snapshot of the seller that holds the item, by harvest time.
std::vector<ItemHistoryPoint> ItemHistory(ReportStore& store, const std::string& seller,
                                          const std::string& itemId);

}  // namespace vekt
