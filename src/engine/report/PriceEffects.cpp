#include "report/PriceEffects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string_view>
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

// The prices read of one snapshot's items, by ItemID: each item's lowest-ID
// row (its ID, ItemID and price).
using PriceList = std::vector<ReportStore::RowPrice>;

PriceList PricesOf(ReportStore& store, const std::string& sid) {
    PriceList prices = store.ItemPrices(sid);
    // Items not read (an issue other than partial) or whose price is a default
    // have no price here.
    std::unordered_map<std::string, bool> unread;
    for (const StoredIssue& issue : store.Issues(sid))
        if (issue.kind != IssueKind::Partial || DefaultFields(issue.detail).Has(ItemFigure::Price))
            unread[issue.itemId] = true;
    // One row per item, in place: the rows of an item stored twice come together.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < prices.size(); ++i) {
        ReportStore::RowPrice& row = prices[i];
        if (kept > 0 && prices[kept - 1].itemId == row.itemId) {
            if (row.id < prices[kept - 1].id) {
                prices[kept - 1].id = row.id;
                prices[kept - 1].price = row.price;
            }
            continue;
        }
        if (kept != i) prices[kept] = std::move(row);
        ++kept;
    }
    prices.resize(kept);
    if (!unread.empty())
        std::erase_if(prices,
                      [&](const ReportStore::RowPrice& p) { return unread.count(p.itemId) > 0; });
    return prices;
}

// The one item's price in each snapshot, from its history.
PriceList PriceOfItem(const std::vector<ReportStore::ItemInSnapshot>& history,
                      const std::vector<StoredPartialItem>& partial, const std::string& sid) {
    for (const StoredPartialItem& p : partial)
        if (p.sid == sid && DefaultFields(p.detail).Has(ItemFigure::Price)) return {};
    for (const auto& h : history)
        if (h.sid == sid) return {{h.item.ID, h.item.ItemID, h.item.Price}};
    return {};
}

struct Change {
    std::string itemId;
    std::size_t older = 0, newer = 0;  // places in the complete snapshots
    double priceOld = 0, priceNew = 0;
    std::int64_t newerRow = 0;  // the item's row in the newer snapshot, for its title
};

// The changes between two consecutive price lists (both by ItemID).
void ChangesBetween(const PriceList& a, const PriceList& b, std::size_t older,
                    std::vector<Change>& out) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].itemId < b[j].itemId) {
            ++i;
        } else if (b[j].itemId < a[i].itemId) {
            ++j;
        } else {
            if (!SamePrice(a[i].price, b[j].price))
                out.push_back({a[i].itemId, older, older + 1, a[i].price, b[j].price, b[j].id});
            ++i;
            ++j;
        }
    }
}

// A "YYYY-MM-DD" day as a number of days, none when it does not read: the
// windows count days by number, without formatting a date for each.
constexpr int kNoDay = std::numeric_limits<int>::min();
int DayNumber(std::string_view day) {
    if (day.size() < 10 || day[4] != '-' || day[7] != '-') return kNoDay;
    const auto digits = [&](std::size_t from, std::size_t n) {
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (day[i] < '0' || day[i] > '9') return -1;
            v = v * 10 + (day[i] - '0');
        }
        return v;
    };
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y < 0 || m < 1 || d < 1) return kNoDay;
    const std::chrono::year_month_day ymd{std::chrono::year{y},
                                          std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return kNoDay;
    return static_cast<int>(std::chrono::sys_days{ymd}.time_since_epoch().count());
}

// One ItemSales row as the windows count it.
struct SoldDay {
    int day = kNoDay;
    std::int64_t units = 0;
    bool complete = false;
    int reachedPast = kNoDay;  // the harvest day of the row's snapshot
};

// Complete days in [from, to] and their units: a complete row counts; a day
// without a row counts as 0 when a complete row of an earlier day came from a
// snapshot harvested after it (that harvest's list reached past the day).
struct DayCount {
    std::int64_t days = 0, units = 0;
};

DayCount CountDays(std::span<const SoldDay> rows, int from, int to) {
    DayCount count;
    if (from == kNoDay || to == kNoDay) return count;
    int reachedPast = kNoDay;  // the latest harvest day of a complete row so far
    std::size_t next = 0;
    for (int day = from; day <= to; ++day) {
        for (; next < rows.size() && rows[next].day < day; ++next)
            if (rows[next].complete) reachedPast = std::max(reachedPast, rows[next].reachedPast);
        if (next < rows.size() && rows[next].day == day) {
            if (rows[next].complete) {
                ++count.days;
                count.units += rows[next].units;
            }
        } else if (reachedPast != kNoDay && reachedPast > day) {
            ++count.days;
        }
    }
    return count;
}

std::optional<double> PerDay(const DayCount& c) {
    if (c.days == 0) return std::nullopt;
    return RoundTo2(static_cast<double>(c.units) / static_cast<double>(c.days));
}

// The complete snapshots a span's changes depend on: those harvested within
// K + 1 days of it (a neighbouring change there shortens a window), and one
// more on each side, the other half of a change whose half lies within.
std::vector<const StoredSnapshot*> NearSpan(const std::vector<const StoredSnapshot*>& complete,
                                            const PriceEffectSpan& span, int days) {
    const int from = DayNumber(DayOfStoredTime(span.fromAdded));
    const int to = DayNumber(DayOfStoredTime(span.toAdded));
    if (from == kNoDay || to == kNoDay) return complete;
    std::size_t first = complete.size(), last = 0;
    for (std::size_t k = 0; k < complete.size(); ++k) {
        const int day = DayNumber(DayOfStoredTime(complete[k]->added));
        if (day == kNoDay || (day >= from - days - 1 && day <= to + days + 1)) {
            first = std::min(first, k);
            last = k;
        }
    }
    if (first == complete.size()) return {};
    first = first > 0 ? first - 1 : 0;
    last = std::min(last + 1, complete.size() - 1);
    return {complete.begin() + static_cast<std::ptrdiff_t>(first),
            complete.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

}  // namespace

std::vector<PriceEffectRow> PriceEffects(ReportStore& store, const std::string& seller,
                                         const std::optional<std::string>& itemId, int days,
                                         const std::optional<PriceEffectSpan>& span) {
    days = std::max(days, 1);
    const std::vector<StoredSnapshot> snapshots = store.Snapshots(seller);
    std::unordered_map<std::string, int> harvestDay;  // sid -> day number, every snapshot
    std::vector<const StoredSnapshot*> complete;
    for (const StoredSnapshot& s : snapshots) {
        harvestDay.emplace(s.sid, DayNumber(DayOfStoredTime(s.added)));
        if (IsCompleteSnapshot(s)) complete.push_back(&s);
    }
    if (span) complete = NearSpan(complete, *span, days);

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
    struct Window {
        int beforeFrom = kNoDay, beforeTo = kNoDay, afterFrom = kNoDay, afterTo = kNoDay;
    };
    std::vector<Window> windows(changes.size());
    {
        std::map<std::string, std::vector<std::size_t>> byItem;
        for (std::size_t c = 0; c < changes.size(); ++c) byItem[changes[c].itemId].push_back(c);
        const auto dayOf = [&](std::size_t place) {
            return DayNumber(DayOfStoredTime(complete[place]->added));
        };
        for (const auto& [item, list] : byItem) {
            for (std::size_t n = 0; n < list.size(); ++n) {
                const Change& c = changes[list[n]];
                Window& w = windows[list[n]];
                const int olderDay = dayOf(c.older), newerDay = dayOf(c.newer);
                if (olderDay == kNoDay || newerDay == kNoDay) continue;  // no day: no window
                w.beforeFrom = olderDay - days;
                w.beforeTo = olderDay - 1;
                w.afterFrom = newerDay + 1;
                w.afterTo = newerDay + days;
                if (n > 0)
                    w.beforeFrom = std::max(w.beforeFrom, dayOf(changes[list[n - 1]].newer) + 1);
                if (n + 1 < list.size())
                    w.afterTo = std::min(w.afterTo, dayOf(changes[list[n + 1]].older) - 1);
            }
        }
    }

    // The days of every change at once, by item, so that the store reads its
    // index in order. The days from a window before the first one are read
    // too: their complete rows tell which days sold nothing.
    std::vector<std::size_t> byItem;  // the changes with a window, by item and time
    for (std::size_t c = 0; c < changes.size(); ++c)
        if (windows[c].beforeFrom != kNoDay) byItem.push_back(c);
    std::stable_sort(byItem.begin(), byItem.end(), [&](std::size_t a, std::size_t b) {
        return changes[a].itemId < changes[b].itemId;
    });
    std::vector<ItemDayRange> ranges;
    ranges.reserve(byItem.size());
    for (std::size_t c : byItem)
        ranges.push_back({changes[c].itemId,
                          AddDays(DayOfStoredTime(complete[changes[c].older]->added), -2 * days),
                          AddDays(DayOfStoredTime(complete[changes[c].newer]->added), days)});
    std::vector<SoldDay> daysRead;
    std::vector<std::pair<std::size_t, std::size_t>> daysOf(
        changes.size());  // [from, to) in daysRead
    {
        const std::vector<RangeDayRow> read = store.DaysInRanges(seller, ranges);
        daysRead.reserve(read.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            const RangeDayRow& d = read[k];
            const std::size_t c = byItem[d.range];
            if (daysOf[c].second == 0) daysOf[c] = {daysRead.size(), daysRead.size()};
            const auto sid = harvestDay.find(d.sid);
            daysRead.push_back({DayNumber(d.day), d.units, d.complete,
                                sid == harvestDay.end() ? kNoDay : sid->second});
            daysOf[c].second = daysRead.size();
        }
    }

    std::vector<std::int64_t> titleRows;
    titleRows.reserve(changes.size());
    for (const Change& change : changes) titleRows.push_back(change.newerRow);
    const std::unordered_map<std::int64_t, std::string> titles =
        store.TitlesOfRows(std::move(titleRows));

    std::vector<PriceEffectRow> rows(changes.size());
    for (std::size_t first = 0; first < changes.size();) {
        std::size_t end = first;
        while (end < changes.size() && changes[end].newer == changes[first].newer) ++end;
        const StoredSnapshot& older = *complete[changes[first].older];
        const StoredSnapshot& newer = *complete[changes[first].newer];
        for (std::size_t c = first; c < end; ++c) {
            const Change& change = changes[c];
            const Window& w = windows[c];
            const std::span<const SoldDay> itemDays(daysRead.data() + daysOf[c].first,
                                                    daysOf[c].second - daysOf[c].first);
            const DayCount b = CountDays(itemDays, w.beforeFrom, w.beforeTo);
            const DayCount a = CountDays(itemDays, w.afterFrom, w.afterTo);
            PriceEffectRow& row = rows[c];
            row.itemId = change.itemId;
            row.oldSid = older.sid;
            row.newSid = newer.sid;
            if (auto title = titles.find(change.newerRow); title != titles.end())
                row.title = title->second;
            row.changedBetween = older.added + " .. " + newer.added;
            row.priceOld = change.priceOld;
            row.priceNew = change.priceNew;
            if (change.priceOld != 0)
                row.pricePct =
                    RoundTo2((change.priceNew - change.priceOld) / change.priceOld * 100.0);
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
        first = end;
    }
    return rows;
}

}  // namespace vekt
