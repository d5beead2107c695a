#include "report/History.h"

#include <cmath>
#include <unordered_map>

#include "store/ReportStore.h"

namespace vekt {

namespace {

bool Complete(const std::optional<RunStatus>& status) {
    return !status || *status == RunStatus::Complete;
}

// What the partial items of one snapshot take out of its totals.
struct LeftOut {
    std::int64_t items = 0, sales30d = 0, priced = 0;
    double salesAmount = 0, priceSum = 0;
};

std::unordered_map<std::string, LeftOut> LeftOutBySnapshot(ReportStore& store,
                                                           const std::string& seller) {
    // An item may hold several partial issues: their figures add up.
    std::unordered_map<std::string,
                       std::unordered_map<std::string, std::pair<FigureSet, StoredPartialItem>>>
        items;
    for (StoredPartialItem& item : store.PartialItemsOfSeller(seller)) {
        auto& entry = items[item.sid][item.itemId];
        entry.first |= DefaultFields(item.detail);
        entry.second = std::move(item);
    }
    std::unordered_map<std::string, LeftOut> out;
    for (const auto& [sid, ofSnapshot] : items) {
        for (const auto& [itemId, entry] : ofSnapshot) {
            const FigureSet& fields = entry.first;
            const StoredPartialItem& item = entry.second;
            const bool sales = fields.Has(ItemFigure::Sales30d);
            const bool amount = fields.Has(ItemFigure::SalesAmount);
            const bool price = fields.Has(ItemFigure::Price);
            if (!sales && !amount && !price) continue;
            LeftOut& left = out[sid];
            ++left.items;
            if (sales) left.sales30d += item.sales30d;
            if (amount) left.salesAmount += item.salesAmount;
            if (price) {
                ++left.priced;
                left.priceSum += item.price;
            }
        }
    }
    return out;
}

}  // namespace

std::vector<ShopHistoryPoint> SellerHistory(ReportStore& store, const std::string& seller) {
    std::vector<ShopHistoryPoint> out;
    const std::unordered_map<std::string, LeftOut> leftOut = LeftOutBySnapshot(store, seller);
    for (StoredShopTotals& t : store.ShopTotals(seller)) {
        ShopHistoryPoint p;
        // A figure not read was stored as 0: it is taken out of the sums
        // (where it added nothing) and of the average's count (where it did).
        LeftOut left;
        if (auto found = leftOut.find(t.sid); found != leftOut.end()) left = found->second;
        p.sid = std::move(t.sid);
        p.added = std::move(t.added);
        p.itemCount = t.itemCount;
        p.sales30dTotal = t.sales30dTotal - left.sales30d;
        p.salesAmountTotal = std::round((t.salesAmountTotal - left.salesAmount) * 100.0) / 100.0;
        const std::int64_t priced = t.itemCount - left.priced;
        if (t.avgPrice && left.priced == 0) {
            p.avgPrice = std::round(*t.avgPrice * 100.0) / 100.0;
        } else if (priced > 0) {
            p.avgPrice =
                std::round((t.priceSum - left.priceSum) / static_cast<double>(priced) * 100.0) /
                100.0;
        }
        p.itemsWithFiguresNotRead = left.items;
        p.complete = Complete(t.status);
        p.itemsNotRead = t.itemsNotRead;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<ItemHistoryPoint> ItemHistory(ReportStore& store, const std::string& seller,
                                          const std::string& itemId) {
    std::vector<ItemHistoryPoint> out;
    std::unordered_map<std::string, FigureSet> notRead;
    for (const StoredPartialItem& issue : store.PartialIssuesOfItem(seller, itemId))
        notRead[issue.sid] |= DefaultFields(issue.detail);
    for (auto& row : store.ItemHistory(seller, itemId)) {
        ItemHistoryPoint p;
        p.sid = std::move(row.sid);
        p.added = std::move(row.added);
        p.price = row.item.Price;
        p.sales30d = row.item.SellCount;
        p.stock = row.item.AllowQuantity;
        p.reviews = row.item.CommentCount;
        p.views = row.item.PV;
        p.favourites = row.item.FavCount;
        p.complete = Complete(row.status);
        p.itemsNotRead = row.itemsNotRead;
        if (auto found = notRead.find(p.sid); found != notRead.end()) p.notRead = found->second;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vekt
