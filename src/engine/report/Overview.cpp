#include "report/Overview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "report/BestSellers.h"
#include "report/ItemDefaults.h"
#include "report/SnapshotDiff.h"

namespace vekt {

namespace {

double RoundTo2(double value) {
    return std::round(value * 100.0) / 100.0;
}

// A seller's snapshots by harvest time, and its watch entry.
struct SellerSnapshots {
    std::vector<const StoredSnapshot*> snapshots;
    std::optional<StoredWatchedShop> watched;
};

// The 30-day totals of one side, over the items whose figure was read.
struct SideTotals {
    std::int64_t sales30d = 0;
    double revenue = 0;
    std::int64_t leftOut = 0;  // items with sales or amount not read
    void Add(const TItem& item, FigureSet notRead) {
        const bool salesRead = !notRead.Has(ItemFigure::Sales30d);
        const bool amountRead = !notRead.Has(ItemFigure::SalesAmount);
        if (salesRead) sales30d += item.SellCount;
        if (amountRead) revenue += item.SellAmount;
        if (!salesRead || !amountRead) ++leftOut;
    }
};

std::optional<double> Revenue(const TItem& item, FigureSet notRead) {
    if (notRead.Has(ItemFigure::SalesAmount) || notRead.Has(ItemFigure::Sales30d))
        return std::nullopt;
    return item.SellAmount;
}

void FillState(OverviewRow& row, const StoredSnapshot& lastRun) {
    if (!lastRun.run) return;
    row.status = lastRun.run->status;
    row.statusNote = lastRun.run->note;
    row.itemsNotRead = lastRun.run->ItemsNotStored();
}

// The figures of `last` alone: a seller with one complete snapshot.
void FillSingle(ReportStore& store, OverviewRow& row, const StoredSnapshot& last) {
    const std::vector<TItem> items = store.Items(last.sid);
    const ItemDefaults notRead = DefaultsByItem(store.Issues(last.sid));
    std::unordered_set<std::string_view> seen;
    SideTotals totals;
    std::vector<std::optional<double>> revenues;
    for (const TItem& item : items) {
        if (!seen.insert(item.ItemID).second) continue;
        auto found = notRead.find(item.ItemID);
        const FigureSet figures = found == notRead.end() ? FigureSet{} : found->second;
        totals.Add(item, figures);
        revenues.push_back(Revenue(item, figures));
    }
    row.items = static_cast<std::int64_t>(seen.size());
    row.sales30d = totals.sales30d;
    row.revenue30d = RoundTo2(totals.revenue);
    row.itemsLeftOut = totals.leftOut;
    row.top10Share = RankByRevenue(revenues).top10Share;
}

// The figures of `last` against `prev`, by the comparison.
void FillCompared(ReportStore& store, OverviewRow& row, const StoredSnapshot& prev,
                  const StoredSnapshot& last) {
    DiffResult result = DiffSnapshots(store, prev.sid, last.sid);
    if (!result.diff) return;  // deleted meanwhile
    const SnapshotDiff& diff = *result.diff;
    const DiffSummary& s = diff.summary;
    SideTotals newer, older;
    std::vector<std::optional<double>> revenues;
    std::int64_t soldOut = 0;
    for (const DiffRow& r : diff.rows) {
        if (r.newer) {
            newer.Add(*r.newer, r.newerDefaults);
            revenues.push_back(Revenue(*r.newer, r.newerDefaults));
        }
        if (r.older) older.Add(*r.older, r.olderDefaults);
        if (r.stockOld && r.stockNew && *r.stockOld > 0 && *r.stockNew == 0 &&
            r.change != DiffChange::Unread)
            ++soldOut;
    }
    row.items = s.itemsNew;
    row.newItems = s.newItems;
    row.removedItems = s.removedItems;
    row.priceUp = s.priceUp;
    row.priceDown = s.priceDown;
    row.soldOut = soldOut;
    row.sales30d = newer.sales30d;
    row.sales30dDelta = newer.sales30d - older.sales30d;
    row.revenue30d = RoundTo2(newer.revenue);
    row.revenue30dDelta = RoundTo2(newer.revenue - older.revenue);
    row.itemsLeftOut = std::max(newer.leftOut, older.leftOut);
    row.unitsBetween = s.unitsBetween;
    row.amountBetween = s.amountBetween;
    row.betweenComplete = s.betweenComplete;
    row.top10Share = RankByRevenue(revenues).top10Share;
}

template <typename T>
void AddTo(T& total, const std::optional<T>& value) {
    if (value) total += *value;
}

OverviewTotals TotalsOf(const std::vector<OverviewRow>& rows) {
    OverviewTotals t;
    t.sellers = static_cast<std::int64_t>(rows.size());
    for (const OverviewRow& r : rows) {
        if (!r.lastSid)
            ++t.sellersWithoutComplete;
        else if (!r.prevSid)
            ++t.sellersWithoutPrev;
        const bool clean = r.status.value_or(RunStatus::Complete) == RunStatus::Complete &&
                           r.itemsNotRead.value_or(0) == 0;
        if (!clean) ++t.sellersNotClean;
        AddTo(t.items, r.items);
        AddTo(t.newItems, r.newItems);
        AddTo(t.removedItems, r.removedItems);
        AddTo(t.priceUp, r.priceUp);
        AddTo(t.priceDown, r.priceDown);
        AddTo(t.soldOut, r.soldOut);
        AddTo(t.itemsNotRead, r.itemsNotRead);
        AddTo(t.sales30d, r.sales30d);
        AddTo(t.sales30dDelta, r.sales30dDelta);
        AddTo(t.revenue30d, r.revenue30d);
        AddTo(t.revenue30dDelta, r.revenue30dDelta);
        AddTo(t.unitsBetween, r.unitsBetween);
        AddTo(t.amountBetween, r.amountBetween);
    }
    t.revenue30d = RoundTo2(t.revenue30d);
    t.revenue30dDelta = RoundTo2(t.revenue30dDelta);
    t.amountBetween = RoundTo2(t.amountBetween);
    return t;
}

}  // namespace

OverviewRow SellerOverviewRow(ReportStore& store, const std::string& seller,
                              const std::string& group, const StoredSnapshot* lastRun,
                              const StoredSnapshot* prev, const StoredSnapshot* last) {
    OverviewRow row;
    row.seller = seller;
    row.group = group;
    if (lastRun) FillState(row, *lastRun);
    if (!last) return row;
    row.lastSid = last->sid;
    row.lastAdded = last->added;
    if (prev) {
        row.prevSid = prev->sid;
        row.prevAdded = prev->added;
        FillCompared(store, row, *prev, *last);
    } else {
        FillSingle(store, row, *last);
    }
    return row;
}

Overview MorningOverview(ReportStore& store, const std::optional<std::string>& group) {
    const std::vector<StoredSnapshot> snapshots = store.Snapshots(std::nullopt);
    std::map<std::string, SellerSnapshots> sellers;  // by name
    for (const StoredSnapshot& s : snapshots) sellers[s.seller].snapshots.push_back(&s);
    for (StoredWatchedShop& shop : store.WatchedShops()) {
        if (shop.seller.empty()) continue;  // never run: no seller known yet
        auto& entry = sellers[shop.seller];
        if (!entry.watched) entry.watched = std::move(shop);
    }

    Overview overview;
    for (const auto& [seller, entry] : sellers) {
        const std::string groupName = entry.watched ? entry.watched->group : std::string();
        if (group && groupName != *group) continue;
        const StoredSnapshot* last = nullptr;
        const StoredSnapshot* prev = nullptr;
        for (const StoredSnapshot* s : entry.snapshots) {
            if (!IsCompleteSnapshot(*s)) continue;
            prev = last;
            last = s;
        }
        if (!last && !entry.watched) continue;
        OverviewRow row = SellerOverviewRow(
            store, seller, groupName, entry.snapshots.empty() ? nullptr : entry.snapshots.back(),
            prev, last);
        if (entry.snapshots.empty() && !entry.watched->lastStatus.empty())
            row.status = RunStatusFromName(entry.watched->lastStatus);
        overview.rows.push_back(std::move(row));
    }
    overview.totals = TotalsOf(overview.rows);
    return overview;
}

}  // namespace vekt
