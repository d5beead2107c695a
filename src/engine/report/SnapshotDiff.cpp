#include "report/SnapshotDiff.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "report/ThinnedBetween.h"

namespace vekt {

namespace {

// What one side knows about an item's issues.
struct IssueState {
    bool unread = false;  // an issue other than partial
    bool partial = false;
    FigureSet fields;  // figures named as defaults by partial issues
};

using IssueMap = std::unordered_map<std::string, IssueState>;

IssueMap IssuesByItem(const std::vector<StoredIssue>& issues) {
    IssueMap map;
    for (const StoredIssue& issue : issues) {
        IssueState& state = map[issue.itemId];
        if (issue.kind == IssueKind::Partial) {
            state.partial = true;
            state.fields |= DefaultFields(issue.detail);
        } else {
            state.unread = true;
        }
    }
    return map;
}

// The lowest-ID row of each item, in stored order.
struct DistinctItems {
    std::vector<const TItem*> ordered;
    std::unordered_map<std::string, const TItem*> byId;
};

DistinctItems Distinct(const std::vector<TItem>& items) {
    DistinctItems d;
    d.byId.reserve(items.size());
    d.ordered.reserve(items.size());
    for (const TItem& item : items) {
        auto [it, inserted] = d.byId.emplace(item.ItemID, &item);
        if (!inserted) {
            // Stored order is by ID already; this guards callers that pass another order.
            if (item.ID < it->second->ID) {
                for (auto& p : d.ordered)
                    if (p == it->second) p = &item;
                it->second = &item;
            }
            continue;
        }
        d.ordered.push_back(&item);
    }
    return d;
}

double RoundTo2(double value) {
    return std::round(value * 100.0) / 100.0;
}

bool SamePrice(double a, double b) {
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

// A stored row for a DiffRow: moved out of a side that the caller gave
// away (the rvalue CompareSnapshots, whose sides are not const objects),
// else copied. Moving saves copying every title and time of both snapshots.
TItem Take(const TItem& item, bool take) {
    if (take) return std::move(const_cast<TItem&>(item));
    return item;
}

// A figure of one side, none where that side's issue names it as a default.
template <typename T>
std::optional<T> ReadFigure(T value, FigureSet defaults, ItemFigure figure) {
    if (defaults.Has(figure)) return std::nullopt;
    return value;
}

void FillOld(DiffRow& row, TItem item, FigureSet defaults) {
    row.oldTitle = item.Title;
    row.priceOld = ReadFigure(item.Price, defaults, ItemFigure::Price);
    row.sales30dOld = ReadFigure(item.SellCount, defaults, ItemFigure::Sales30d);
    row.stockOld = ReadFigure(item.AllowQuantity, defaults, ItemFigure::Stock);
    row.reviewsOld = ReadFigure(item.CommentCount, defaults, ItemFigure::Reviews);
    row.olderDefaults = defaults;
    row.older = std::move(item);
}

void FillNew(DiffRow& row, TItem item, FigureSet defaults) {
    row.title = item.Title;
    row.priceNew = ReadFigure(item.Price, defaults, ItemFigure::Price);
    row.sales30dNew = ReadFigure(item.SellCount, defaults, ItemFigure::Sales30d);
    row.stockNew = ReadFigure(item.AllowQuantity, defaults, ItemFigure::Stock);
    row.reviewsNew = ReadFigure(item.CommentCount, defaults, ItemFigure::Reviews);
    row.newerDefaults = defaults;
    row.newer = std::move(item);
}

// Deltas of a compared item, leaving out the fields a partial issue names.
void FillDeltas(DiffRow& row, const TItem& o, const TItem& n, FigureSet defaults) {
    const auto read = [&](ItemFigure figure) { return !defaults.Has(figure); };
    if (read(ItemFigure::Price)) {
        row.priceDelta = RoundTo2(n.Price - o.Price);
        if (o.Price != 0) row.pricePct = RoundTo2((n.Price - o.Price) / o.Price * 100.0);
    }
    if (read(ItemFigure::Sales30d)) row.sales30dDelta = n.SellCount - o.SellCount;
    if (read(ItemFigure::Stock)) row.stockDelta = n.AllowQuantity - o.AllowQuantity;
    if (read(ItemFigure::Reviews)) row.reviewsDelta = n.CommentCount - o.CommentCount;
    if (read(ItemFigure::Views)) row.viewsDelta = n.PV - o.PV;
    if (read(ItemFigure::Favourites)) row.favouritesDelta = n.FavCount - o.FavCount;
    const bool priceMoved = read(ItemFigure::Price) && !SamePrice(o.Price, n.Price);
    const bool titleMoved = read(ItemFigure::Title) && o.Title != n.Title;
    row.change = priceMoved || titleMoved ? DiffChange::Changed : DiffChange::Same;
}

// The sum is exact when the newer harvest read a record dated at or before
// the older harvest (records come newest first), or read the item's whole
// record list: no limit, or fewer records than the limit, and nothing cut.
bool BetweenComplete(const DealSplit& split, const TItem& newer,
                     const std::optional<StoredRun>& newerRun, bool newerPartial) {
    if (split.exact) return *split.exact;  // from ItemSales, which decided it
    if (split.recordAtOrBefore) return true;
    if (!newerRun) return false;  // limits unknown
    const bool wholeList = newerRun->maxBuyers == 0 || newer.BuyerCount < newerRun->maxBuyers;
    return wholeList && !newerPartial;
}

void FillBetween(DiffRow& row, const TItem& newer,
                 const std::unordered_map<std::string, DealSplit>& deals,
                 const std::optional<StoredRun>& newerRun, bool newerPartial) {
    DealSplit split;
    if (auto found = deals.find(newer.ItemID); found != deals.end()) split = found->second;
    row.unitsBetween = split.unitsAfter;
    row.amountBetween = RoundTo2(split.amountAfter);
    row.betweenComplete = BetweenComplete(split, newer, newerRun, newerPartial);
}

// The deal-record count from which a record at or before the older harvest
// can decide `betweenComplete` (see BetweenComplete): every item when the
// newer run's limits are unknown or an item was read in part, else the
// items that reached the run's limit, and none without a limit.
std::int64_t LookFrom(const DiffSide& newer) {
    constexpr std::int64_t kEvery = std::numeric_limits<std::int64_t>::min();
    if (!newer.snapshot.run) return kEvery;
    for (const StoredIssue& issue : newer.issues)
        if (issue.kind == IssueKind::Partial) return kEvery;
    return newer.snapshot.run->maxBuyers == 0 ? std::numeric_limits<std::int64_t>::max()
                                              : newer.snapshot.run->maxBuyers;
}

bool NewerReadWholeList(const StoredSnapshot& newer) {
    return !newer.run || newer.run->status == RunStatus::Complete;
}

}  // namespace

const char* DiffChangeName(DiffChange change) {
    switch (change) {
        case DiffChange::New:
            return "new";
        case DiffChange::Removed:
            return "removed";
        case DiffChange::Changed:
            return "changed";
        case DiffChange::Same:
            return "same";
        case DiffChange::Unread:
            return "unread";
    }
    return "";
}

namespace {

SnapshotDiff Compare(const DiffSide& older, const DiffSide& newer,
                     const std::unordered_map<std::string, DealSplit>& dealsOfNewer, bool take) {
    const DistinctItems oldItems = Distinct(older.items);
    const DistinctItems newItems = Distinct(newer.items);
    const IssueMap oldIssues = IssuesByItem(older.issues);
    const IssueMap newIssues = IssuesByItem(newer.issues);
    const auto issueOf = [](const IssueMap& map, const std::string& id) {
        auto found = map.find(id);
        return found == map.end() ? IssueState{} : found->second;
    };

    SnapshotDiff diff;
    DiffSummary& s = diff.summary;
    s.oldSid = older.snapshot.sid;
    s.newSid = newer.snapshot.sid;
    s.oldAdded = older.snapshot.added;
    s.newAdded = newer.snapshot.added;
    s.itemsOld = static_cast<std::int64_t>(oldItems.ordered.size());
    s.itemsNew = static_cast<std::int64_t>(newItems.ordered.size());
    diff.rows.reserve(newItems.ordered.size() + oldItems.ordered.size() / 16);

    // The older rows that the newer snapshot holds, by their place in
    // older.items (a row taken into the diff can no longer be read).
    std::vector<bool> matched(older.items.size(), false);
    // Rows are filled in place: a DiffRow is large, and moving 20,000 of them
    // into the vector cost a tenth of the comparison.
    for (const TItem* n : newItems.ordered) {
        DiffRow& row = diff.rows.emplace_back();
        row.itemId = n->ItemID;
        const IssueState oldIssue = issueOf(oldIssues, n->ItemID);
        const IssueState newIssue = issueOf(newIssues, n->ItemID);
        auto found = oldItems.byId.find(n->ItemID);
        const TItem* o = found == oldItems.byId.end() ? nullptr : found->second;
        FillNew(row, Take(*n, take), newIssue.fields);
        if (o) {
            matched[static_cast<std::size_t>(o - older.items.data())] = true;
            FillOld(row, Take(*o, take), oldIssue.fields);
        }
        if (oldIssue.unread || newIssue.unread) {
            row.change = DiffChange::Unread;
        } else if (!o) {
            row.change = DiffChange::New;
            FillBetween(row, *row.newer, dealsOfNewer, newer.snapshot.run, newIssue.partial);
        } else {
            FigureSet defaults = oldIssue.fields;
            defaults |= newIssue.fields;
            FillDeltas(row, *row.older, *row.newer, defaults);
            FillBetween(row, *row.newer, dealsOfNewer, newer.snapshot.run, newIssue.partial);
        }
    }

    const bool wholeList = NewerReadWholeList(newer.snapshot);
    for (const TItem* o : oldItems.ordered) {
        if (matched[static_cast<std::size_t>(o - older.items.data())]) continue;
        DiffRow& row = diff.rows.emplace_back();
        row.itemId = o->ItemID;
        const bool newerHasIssue = newIssues.count(o->ItemID) > 0;
        const IssueState oldIssue = issueOf(oldIssues, o->ItemID);
        const bool olderUnread = oldIssue.unread;
        FillOld(row, Take(*o, take), oldIssue.fields);
        row.title = *row.oldTitle;
        row.change =
            wholeList && !newerHasIssue && !olderUnread ? DiffChange::Removed : DiffChange::Unread;
    }

    for (const DiffRow& row : diff.rows) {
        switch (row.change) {
            case DiffChange::New:
                ++s.newItems;
                break;
            case DiffChange::Removed:
                ++s.removedItems;
                break;
            case DiffChange::Unread:
                ++s.unreadItems;
                break;
            default:
                break;
        }
        if (row.priceDelta && *row.priceDelta > 0) ++s.priceUp;
        if (row.priceDelta && *row.priceDelta < 0) ++s.priceDown;
        if (row.unitsBetween) s.unitsBetween += *row.unitsBetween;
        if (row.amountBetween) s.amountBetween += *row.amountBetween;
        if (row.betweenComplete && !*row.betweenComplete) s.betweenComplete = false;
    }
    s.amountBetween = RoundTo2(s.amountBetween);
    return diff;
}

}  // namespace

SnapshotDiff CompareSnapshots(const DiffSide& older, const DiffSide& newer,
                              const std::unordered_map<std::string, DealSplit>& dealsOfNewer) {
    return Compare(older, newer, dealsOfNewer, false);
}

SnapshotDiff CompareSnapshots(DiffSide&& older, DiffSide&& newer,
                              const std::unordered_map<std::string, DealSplit>& dealsOfNewer) {
    return Compare(older, newer, dealsOfNewer, true);
}

DiffResult DiffSnapshots(ReportStore& store, const std::string& oldSid, const std::string& newSid) {
    DiffResult result;
    auto oldSnapshot = store.Snapshot(oldSid);
    if (!oldSnapshot) {
        result.unknown = UnknownSnapshot{oldSid};
        return result;
    }
    auto newSnapshot = store.Snapshot(newSid);
    if (!newSnapshot) {
        result.unknown = UnknownSnapshot{newSid};
        return result;
    }
    DiffSide older{std::move(*oldSnapshot), store.Items(oldSid), store.Issues(oldSid)};
    DiffSide newer{std::move(*newSnapshot), store.Items(newSid), store.Issues(newSid)};
    // A thinned newer snapshot holds no deal records: its sales per day stand in.
    const bool thinned = newer.snapshot.run && !newer.snapshot.run->detailsRemovedAt.empty();
    const auto deals =
        thinned ? BetweenFromDailySales(
                      older, newer,
                      store.SellerDays(newer.snapshot.seller, DayOfStoredTime(older.snapshot.added),
                                       LastDayRead(newer.snapshot), newSid),
                      store.ItemsWithDaysBefore(newSid, DayOfStoredTime(older.snapshot.added)))
                : store.DealsAround(newSid, older.snapshot.added, LookFrom(newer));
    result.diff = CompareSnapshots(std::move(older), std::move(newer), deals);
    return result;
}

}  // namespace vekt
