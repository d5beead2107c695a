#include "report/BestSellers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "report/ItemDefaults.h"

namespace vekt {

namespace {

double RoundTo2(double value) {
    return std::round(value * 100.0) / 100.0;
}

// Amounts equal to the cent tie: float sums of the same prices may differ in
// their last bits.
bool SameAmount(double a, double b) {
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

SalesClass ClassAfter(double shareBefore) {
    if (shareBefore < 70.0) return SalesClass::A;
    if (shareBefore < 90.0) return SalesClass::B;
    return SalesClass::C;
}

// Sales or sales amount not read leave the item without a revenue.
bool RevenueNotRead(FigureSet notRead) {
    return notRead.Has(ItemFigure::SalesAmount) || notRead.Has(ItemFigure::Sales30d);
}

// The lowest-ID row of each item of rows given by ItemID.
std::vector<const TItem*> LowestRows(const std::vector<TItem>& rows) {
    std::vector<const TItem*> out;
    out.reserve(rows.size());
    for (const TItem& row : rows) {
        if (!out.empty() && out.back()->ItemID == row.ItemID) {
            if (row.ID < out.back()->ID) out.back() = &row;
            continue;
        }
        out.push_back(&row);
    }
    // Stored order, as the items list shows them.
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->ID < b->ID; });
    return out;
}

// Ranks of the previous snapshot's items, for rank_prev.
std::unordered_map<std::string, std::int64_t> RanksOf(ReportStore& store, const std::string& sid) {
    const std::vector<TItem> rows = store.ItemFigures(sid);
    const std::vector<const TItem*> items = LowestRows(rows);
    const ItemDefaults notRead = DefaultsByItem(store.Issues(sid));
    std::vector<std::optional<double>> revenues;
    revenues.reserve(items.size());
    for (const TItem* item : items) {
        auto found = notRead.find(item->ItemID);
        if (found != notRead.end() && RevenueNotRead(found->second))
            revenues.emplace_back();
        else
            revenues.emplace_back(item->SellAmount);
    }
    const RevenueRanking ranking = RankByRevenue(revenues);
    std::unordered_map<std::string, std::int64_t> ranks;
    ranks.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (ranking.items[i].rank) ranks.emplace(items[i]->ItemID, *ranking.items[i].rank);
    return ranks;
}

}  // namespace

std::unordered_map<std::string, std::int64_t> RanksOfSide(const SnapshotDiff& diff, bool newer) {
    std::vector<std::optional<double>> revenues;
    revenues.reserve(diff.rows.size());
    for (const DiffRow& row : diff.rows) {
        const std::optional<TItem>& item = newer ? row.newer : row.older;
        const FigureSet notRead = newer ? row.newerDefaults : row.olderDefaults;
        if (!item || RevenueNotRead(notRead))
            revenues.emplace_back();
        else
            revenues.emplace_back(item->SellAmount);
    }
    const RevenueRanking ranking = RankByRevenue(revenues);
    std::unordered_map<std::string, std::int64_t> ranks;
    ranks.reserve(diff.rows.size());
    for (std::size_t i = 0; i < diff.rows.size(); ++i)
        if (const auto& rank = ranking.items[i].rank) ranks.emplace(diff.rows[i].itemId, *rank);
    return ranks;
}

const char* SalesClassName(SalesClass salesClass) {
    switch (salesClass) {
        case SalesClass::A:
            return "A";
        case SalesClass::B:
            return "B";
        case SalesClass::C:
            return "C";
    }
    return "";
}

bool IsCompleteSnapshot(const StoredSnapshot& snapshot) {
    return !snapshot.run || snapshot.run->status == RunStatus::Complete;
}

std::optional<StoredSnapshot> PreviousComplete(const std::vector<StoredSnapshot>& sellerSnapshots,
                                               const StoredSnapshot& snapshot) {
    // The list is by harvest time (then ID): the complete one just before.
    std::optional<StoredSnapshot> previous;
    for (const StoredSnapshot& s : sellerSnapshots) {
        if (s.sid == snapshot.sid) break;
        if (IsCompleteSnapshot(s)) previous = s;
    }
    return previous;
}

RevenueRanking RankByRevenue(const std::vector<std::optional<double>>& revenues) {
    RevenueRanking out;
    out.items.resize(revenues.size());
    std::vector<std::size_t> ranked, unranked;
    for (std::size_t i = 0; i < revenues.size(); ++i) {
        if (revenues[i]) {
            ranked.push_back(i);
            out.revenue += *revenues[i];
        } else {
            unranked.push_back(i);
        }
    }
    out.notRanked = static_cast<std::int64_t>(unranked.size());
    // Highest revenue first; equal ones keep their stored order.
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
        return !SameAmount(*revenues[a], *revenues[b]) && *revenues[a] > *revenues[b];
    });
    const bool shares = out.revenue > 0 && !SameAmount(out.revenue, 0);
    double running = 0;
    std::int64_t rank = 0;
    std::optional<SalesClass> tieClass;
    for (std::size_t place = 0; place < ranked.size(); ++place) {
        const std::size_t i = ranked[place];
        RankedRevenue& r = out.items[i];
        const bool tiesPrevious =
            place > 0 && SameAmount(*revenues[i], *revenues[ranked[place - 1]]);
        if (!tiesPrevious) rank = static_cast<std::int64_t>(place) + 1;
        r.rank = rank;
        if (shares) {
            const double before = running / out.revenue * 100.0;
            if (!tiesPrevious) tieClass = ClassAfter(before);
            r.salesClass = tieClass;
            running += *revenues[i];
            r.share = RoundTo2(*revenues[i] / out.revenue * 100.0);
            r.cumulativeShare = RoundTo2(running / out.revenue * 100.0);
        }
    }
    out.order = std::move(ranked);
    if (shares && !out.order.empty()) {
        // The item that ends the top 10% of the ranked items, at least the first.
        const std::size_t n = out.order.size();
        const std::size_t top = std::max<std::size_t>(1, (n + 9) / 10);
        out.top10Share = out.items[out.order[top - 1]].cumulativeShare;
    }
    out.order.insert(out.order.end(), unranked.begin(), unranked.end());
    return out;
}

BestSellerList RankItems(const std::vector<TItem>& stored, const ItemDefaults& notRead,
                         std::optional<std::int64_t> top) {
    BestSellerList list;
    // The lowest-ID row of each item (stored order is by ID), with its figures not read.
    std::vector<const TItem*> items;
    std::vector<FigureSet> itemNotRead;
    std::vector<std::optional<double>> revenues;
    {
        std::unordered_map<std::string_view, bool> seen;
        seen.reserve(stored.size());
        for (const TItem& item : stored) {
            if (!seen.emplace(item.ItemID, true).second) continue;
            auto found = notRead.find(item.ItemID);
            const FigureSet figures = found == notRead.end() ? FigureSet{} : found->second;
            items.push_back(&item);
            itemNotRead.push_back(figures);
            if (RevenueNotRead(figures))
                revenues.emplace_back();
            else
                revenues.emplace_back(item.SellAmount);
        }
    }
    const RevenueRanking ranking = RankByRevenue(revenues);
    list.revenue = RoundTo2(ranking.revenue);
    list.itemsNotRanked = ranking.notRanked;
    list.top10Share = ranking.top10Share;

    const std::size_t keep =
        top ? std::min<std::size_t>(ranking.order.size(), static_cast<std::size_t>(*top))
            : ranking.order.size();
    list.rows.reserve(keep);
    for (std::size_t place = 0; place < keep; ++place) {
        const std::size_t i = ranking.order[place];
        const TItem& item = *items[i];
        const FigureSet figures = itemNotRead[i];
        // With a top N only ranked items count as best sellers.
        if (top && !ranking.items[i].rank) break;
        BestSellerRow row;
        row.rank = ranking.items[i].rank;
        row.itemId = item.ItemID;
        row.title = item.Title;
        if (!figures.Has(ItemFigure::Price)) row.price = item.Price;
        if (!figures.Has(ItemFigure::Sales30d)) row.sales30d = item.SellCount;
        if (revenues[i]) row.salesAmount = item.SellAmount;
        row.share = ranking.items[i].share;
        row.cumulativeShare = ranking.items[i].cumulativeShare;
        row.salesClass = ranking.items[i].salesClass;
        list.rows.push_back(std::move(row));
    }
    return list;
}

std::optional<BestSellerList> BestSellers(ReportStore& store, const std::string& sid,
                                          std::optional<std::int64_t> top) {
    std::optional<StoredSnapshot> snapshot = store.Snapshot(sid);
    if (!snapshot) return std::nullopt;
    BestSellerList list = RankItems(store.Items(sid), DefaultsByItem(store.Issues(sid)), top);
    list.snapshot = std::move(*snapshot);
    const std::vector<StoredSnapshot> history = store.Snapshots(list.snapshot.seller);
    if (auto previous = PreviousComplete(history, list.snapshot)) {
        list.prevSid = previous->sid;
        const std::unordered_map<std::string, std::int64_t> ranksBefore =
            RanksOf(store, previous->sid);
        for (BestSellerRow& row : list.rows)
            if (auto found = ranksBefore.find(row.itemId); found != ranksBefore.end())
                row.rankPrev = found->second;
    }
    return list;
}

}  // namespace vekt
