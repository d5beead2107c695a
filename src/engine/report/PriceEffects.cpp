#include "report/PriceEffects.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "report/BestSellers.h"
#include "report/ItemDefaults.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"

namespace vekt {

namespace {

double RoundTo2(double value) {
    return std::round(value * 100.0) / 100.0;
}

bool SamePrice(double a, double b) {
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

// The day `offset` days from `day` ("YYYY-MM-DD"); empty for a day that does not read.
std::string AddDays(const std::string& day, int offset) {
    DateTime parsed = 0;
    if (day.empty() || !ParseDbDateTime(day, parsed)) return {};
    return FormatDbDateTime(parsed + offset).substr(0, 10);
}

// The prices read of one snapshot's items (lowest-ID row of each), by ItemID.
using PriceList = std::vector<std::pair<std::string, double>>;

PriceList PricesOf(ReportStore& store, const std::string& sid) {
    std::vector<StoredItemFigures> rows = store.ItemFigures(sid);
    // Items not read (an issue other than partial) or whose price is a default
    // have no price here.
    std::unordered_map<std::string, bool> unread;
    for (const StoredIssue& issue : store.Issues(sid))
        if (issue.kind != IssueKind::Partial || DefaultFields(issue.detail).Has(ItemFigure::Price))
            unread[issue.itemId] = true;
    PriceList prices;
    prices.reserve(rows.size());
    std::int64_t lowestRow = 0;
    for (StoredItemFigures& row : rows) {
        if (!prices.empty() && prices.back().first == row.itemId) {
            if (row.rowId < lowestRow) {
                lowestRow = row.rowId;
                prices.back().second = row.price;
            }
            continue;
        }
        lowestRow = row.rowId;
        prices.emplace_back(std::move(row.itemId), row.price);
    }
    if (!unread.empty())
        std::erase_if(prices, [&](const auto& p) { return unread.count(p.first) > 0; });
    return prices;
}

// The one item's price in each snapshot, from its history.
PriceList PriceOfItem(const std::vector<ReportStore::ItemInSnapshot>& history,
                      const std::vector<StoredPartialItem>& partial, const std::string& sid) {
    for (const StoredPartialItem& p : partial)
        if (p.sid == sid && DefaultFields(p.detail).Has(ItemFigure::Price)) return {};
    for (const auto& h : history)
        if (h.sid == sid) return {{h.item.itemId, h.item.price}};
    return {};
}

struct Change {
    std::string itemId;
    std::size_t older = 0, newer = 0;  // places in the complete snapshots
    double priceOld = 0, priceNew = 0;
};

// The changes between two consecutive price lists (both by ItemID).
void ChangesBetween(const PriceList& a, const PriceList& b, std::size_t older,
                    std::vector<Change>& out) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first < b[j].first) {
            ++i;
        } else if (b[j].first < a[i].first) {
            ++j;
        } else {
            if (!SamePrice(a[i].second, b[j].second))
                out.push_back({a[i].first, older, older + 1, a[i].second, b[j].second});
            ++i;
            ++j;
        }
    }
}

// Complete days in [from, to] and their units: a complete row counts; a day
// without a row counts as 0 when a complete row of an earlier day came from a
// snapshot harvested after it.
struct DayCount {
    std::int64_t days = 0, units = 0;
};

DayCount CountDays(const std::vector<DaySalesRow>& rows, const std::string& from,
                   const std::string& to,
                   const std::unordered_map<std::string, std::string>& harvestDay) {
    DayCount count;
    if (from.empty() || to.empty() || from > to) return count;
    std::string reachedPast;  // the latest harvest day of a complete row so far
    std::size_t next = 0;
    for (std::string day = from; !day.empty() && day <= to; day = AddDays(day, 1)) {
        // Rows before this day give the evidence for days without one.
        for (; next < rows.size() && rows[next].day < day; ++next) {
            if (!rows[next].complete) continue;
            auto found = harvestDay.find(rows[next].sid);
            if (found != harvestDay.end() && found->second > reachedPast)
                reachedPast = found->second;
        }
        if (next < rows.size() && rows[next].day == day) {
            if (rows[next].complete) {
                ++count.days;
                count.units += rows[next].units;
            }
        } else if (!reachedPast.empty() && reachedPast > day) {
            ++count.days;
        }
    }
    return count;
}

std::optional<double> PerDay(const DayCount& c) {
    if (c.days == 0) return std::nullopt;
    return RoundTo2(static_cast<double>(c.units) / static_cast<double>(c.days));
}

}  // namespace

std::vector<PriceEffectRow> PriceEffects(ReportStore& store, const std::string& seller,
                                         const std::optional<std::string>& itemId, int days) {
    days = std::max(days, 1);
    const std::vector<StoredSnapshot> snapshots = store.Snapshots(seller);
    std::unordered_map<std::string, std::string> harvestDay;  // sid -> day, every snapshot
    std::vector<const StoredSnapshot*> complete;
    for (const StoredSnapshot& s : snapshots) {
        harvestDay.emplace(s.sid, DayOfStoredTime(s.added));
        if (IsCompleteSnapshot(s)) complete.push_back(&s);
    }

    std::vector<ReportStore::ItemInSnapshot> history;
    std::vector<StoredPartialItem> partial;
    if (itemId) {
        history = store.ItemHistory(seller, *itemId);
        partial = store.PartialIssuesOfItem(seller, *itemId);
    }
    const auto prices = [&](const std::string& sid) {
        if (!itemId) return PricesOf(store, sid);
        // An item not read in a snapshot has an issue other than partial there.
        for (const StoredIssue& issue : store.Issues(sid))
            if (issue.itemId == *itemId && issue.kind != IssueKind::Partial) return PriceList{};
        return PriceOfItem(history, partial, sid);
    };

    std::vector<Change> changes;
    PriceList before;
    for (std::size_t k = 0; k < complete.size(); ++k) {
        PriceList now = prices(complete[k]->sid);
        if (k > 0) ChangesBetween(before, now, k - 1, changes);
        before = std::move(now);
    }

    // Each item's changes in time order, so that a window stops short of the
    // item's neighbouring change.
    std::map<std::string, std::vector<std::size_t>> byItem;
    for (std::size_t c = 0; c < changes.size(); ++c) byItem[changes[c].itemId].push_back(c);

    std::vector<PriceEffectRow> rows(changes.size());
    for (const auto& [item, list] : byItem) {
        for (std::size_t n = 0; n < list.size(); ++n) {
            const Change& c = changes[list[n]];
            const std::string olderDay = DayOfStoredTime(complete[c.older]->added);
            const std::string newerDay = DayOfStoredTime(complete[c.newer]->added);
            std::string beforeFrom = AddDays(olderDay, -days);
            const std::string beforeTo = AddDays(olderDay, -1);
            const std::string afterFrom = AddDays(newerDay, 1);
            std::string afterTo = AddDays(newerDay, days);
            if (n > 0) {
                const std::string lastChange =
                    AddDays(DayOfStoredTime(complete[changes[list[n - 1]].newer]->added), 1);
                beforeFrom = std::max(beforeFrom, lastChange);
            }
            if (n + 1 < list.size()) {
                const std::string nextChange =
                    AddDays(DayOfStoredTime(complete[changes[list[n + 1]].older]->added), -1);
                afterTo = std::min(afterTo, nextChange);
            }
            // The days from a window before the first one are read too: their
            // complete rows tell which days of the window sold nothing.
            const std::vector<DaySalesRow> daysRead =
                store.ItemDaysIn(seller, item, AddDays(beforeFrom, -days), afterTo);
            const DayCount b = CountDays(daysRead, beforeFrom, beforeTo, harvestDay);
            const DayCount a = CountDays(daysRead, afterFrom, afterTo, harvestDay);

            PriceEffectRow& row = rows[list[n]];
            row.itemId = item;
            row.oldSid = complete[c.older]->sid;
            row.newSid = complete[c.newer]->sid;
            row.title = store.ItemTitle(row.newSid, item);
            row.changedBetween = complete[c.older]->added + " .. " + complete[c.newer]->added;
            row.priceOld = c.priceOld;
            row.priceNew = c.priceNew;
            if (c.priceOld != 0)
                row.pricePct = RoundTo2((c.priceNew - c.priceOld) / c.priceOld * 100.0);
            row.daysBefore = b.days;
            row.daysAfter = a.days;
            row.unitsPerDayBefore = PerDay(b);
            row.unitsPerDayAfter = PerDay(a);
            row.enoughData = b.days >= 2 && a.days >= 2;
            if (row.enoughData && b.units > 0) {
                const double perBefore = static_cast<double>(b.units) / static_cast<double>(b.days);
                const double perAfter = static_cast<double>(a.units) / static_cast<double>(a.days);
                row.unitsPct = RoundTo2((perAfter - perBefore) / perBefore * 100.0);
            }
        }
    }
    return rows;
}

}  // namespace vekt
