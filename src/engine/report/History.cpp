#include "report/History.h"

#include <cmath>

#include "store/ReportStore.h"

namespace vekt {

namespace {

bool Complete(const std::optional<RunStatus>& status) {
    return !status || *status == RunStatus::Complete;
}

}  // namespace

std::vector<ShopHistoryPoint> SellerHistory(ReportStore& store, const std::string& seller) {
    std::vector<ShopHistoryPoint> out;
    for (StoredShopTotals& t : store.ShopTotals(seller)) {
        ShopHistoryPoint p;
        p.sid = std::move(t.sid);
        p.added = std::move(t.added);
        p.itemCount = t.itemCount;
        p.sales30dTotal = t.sales30dTotal;
        p.salesAmountTotal = std::round(t.salesAmountTotal * 100.0) / 100.0;
        if (t.avgPrice) p.avgPrice = std::round(*t.avgPrice * 100.0) / 100.0;
        p.complete = Complete(t.status);
        p.itemsNotRead = t.itemsNotRead;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<ItemHistoryPoint> ItemHistory(ReportStore& store, const std::string& seller,
                                          const std::string& itemId) {
    std::vector<ItemHistoryPoint> out;
    for (auto& row : store.ItemHistory(seller, itemId)) {
        ItemHistoryPoint p;
        p.sid = std::move(row.sid);
        p.added = std::move(row.added);
        p.price = row.item.price;
        p.sales30d = row.item.sales30d;
        p.stock = row.item.stock;
        p.reviews = row.item.reviews;
        p.views = row.item.views;
        p.favourites = row.item.favourites;
        p.complete = Complete(row.status);
        p.itemsNotRead = row.itemsNotRead;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vekt
